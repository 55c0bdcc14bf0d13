#include "restauration/anterieure.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/hacheur.hpp"
#include "commun/ouverture_sure.hpp"
#include "restauration/copie.hpp"

namespace bv {

namespace {

namespace fs = std::filesystem;

// In the user namespace: the person's own folders take it, whoever runs the
// restore; on an NTFS disk it is kept as a stream of the folder.
constexpr const char* attribut = "user.brenvik-vodezevur.restauration";

// The record of the migration restored at that place: another migration, or the
// same one restored elsewhere (a copy of the folder), finds no record of its own.
std::string valeur(std::string_view migration, const fs::path& dossier, EtatRestauration etat) {
    Hacheur h;
    h.ajouter(migration);
    h.ajouter("\0", 1);
    h.ajouter(normalise_sans_barre_finale(dossier.lexically_normal()).native());
    return h.hex() + (etat == EtatRestauration::Complete ? ":complete" : ":commencee");
}

}  // namespace

std::optional<std::string> identite_migration(const fs::path& dossier) {
    Hacheur h;
    bool lu = false;
    for (const char* nom : {"manifest.json", "controle.json"}) {
        const auto contenu = lire_fichier_sous(dossier, nom);
        // Each part its length first: no two pairs of files give the same bytes.
        const std::uint64_t n = contenu ? contenu->size() + 1 : 0;
        h.ajouter(&n, sizeof n);
        if (contenu) h.ajouter(*contenu);
        lu = lu || contenu.ok();
    }
    if (lu) return h.hex();
    // Without either, the folder itself, as long as it stays the same folder.
    const Descripteur ouvert(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!ouvert.valide() || ::fstat(ouvert.fd(), &st) != 0) return std::nullopt;
    const std::uint64_t identite[] = {st.st_dev, st.st_ino};
    h.ajouter(identite, sizeof identite);
    return h.hex();
}

std::optional<EtatRestauration> etat_restauration(const ContexteCopie& contexte, std::string_view migration,
                                                  const fs::path& dossier) {
    const Descripteur ouvert = dossier_en_place(contexte, dossier);
    if (!ouvert.valide()) return std::nullopt;
    char lu[128];
    const ssize_t n = ::fgetxattr(ouvert.fd(), attribut, lu, sizeof lu);
    if (n <= 0) return std::nullopt;
    const std::string_view texte(lu, static_cast<std::size_t>(n));
    for (const auto etat : {EtatRestauration::Commencee, EtatRestauration::Complete})
        if (texte == valeur(migration, dossier, etat)) return etat;
    return std::nullopt;
}

void noter_restauration(ContexteCopie& contexte, std::string_view migration, const fs::path& dossier,
                        EtatRestauration etat) {
    const auto ouvert = contexte.dossier_ecriture(dossier);
    if (!ouvert) return;
    const std::string texte = valeur(migration, dossier, etat);
    (void)::fsetxattr(*ouvert, attribut, texte.data(), texte.size(), 0);
}

std::optional<DejaRestaure> deja_restaure(const ContexteCopie& contexte, std::string_view migration,
                                          const std::vector<std::string>& stockages, const fs::path& dossier,
                                          const std::function<bool(std::string_view relatif)>& liste) {
    const auto etat = etat_restauration(contexte, migration, dossier);
    if (!etat) return std::nullopt;
    DejaRestaure d{.etat = *etat};
    const auto vus = stockes_en_place(contexte, stockages, dossier);
    if (!vus) {
        d.rien_a_ecrire = true;
        return d;
    }
    const bool complete = *etat == EtatRestauration::Complete;
    for (const auto& vu : *vus) {
        const bool laisse = complete || vu.present;
        if (laisse) d.laisses.insert(vu.cle);
        if (liste(vu.relatif) && (!laisse || vu.inchange)) d.listes = true;
    }
    return d;
}

}  // namespace bv
