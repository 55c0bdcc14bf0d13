#include "restauration/anterieure.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/hacheur.hpp"
#include "commun/ouverture_sure.hpp"
#include "restauration/copie.hpp"

namespace bv {

namespace {

namespace fs = std::filesystem;

// In the user namespace: the person's own folders take it, whoever runs the
// restore; on an NTFS disk it is kept as a stream of the folder.
constexpr const char* attribut = "user.brenvik-vodezevur.restauration";
// No record of ours is longer: a hash and a state.
constexpr std::size_t longueur_max = 128;

// The record of the migration restored at that place: another migration, or the
// same one restored elsewhere (a copy of the folder), finds no record of its own.
std::string valeur(std::string_view migration, const fs::path& dossier, EtatRestauration etat) {
    Hacheur h;
    h.ajouter(migration);
    h.ajouter("\0", 1);
    h.ajouter(normalise_sans_barre_finale(dossier.lexically_normal()).native());
    return h.hex() + (etat == EtatRestauration::Complete ? ":complete" : ":commencee");
}

// The record on the open folder, as an attribute.
std::optional<std::string> lire_attribut(int dossier) {
    char lu[longueur_max];
    const ssize_t n = ::fgetxattr(dossier, attribut, lu, sizeof lu);
    if (n <= 0) return std::nullopt;
    return std::string(lu, static_cast<std::size_t>(n));
}

// The record as our file in the open folder: a regular file of a record's
// size at most, never reached through a link, read whole.
std::optional<std::string> lire_trace(int dossier) {
    const Descripteur fichier(sans_interruption([&] {
        return ::openat(dossier, std::string(nom_trace_restauration).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat st {};
    if (!fichier.valide() || ::fstat(fichier.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > static_cast<off_t>(longueur_max))
        return std::nullopt;
    char lu[longueur_max + 1];
    const ssize_t n = sans_interruption([&] { return ::pread(fichier.fd(), lu, sizeof lu, 0); });
    if (n != st.st_size) return std::nullopt;
    return std::string(lu, static_cast<std::size_t>(n));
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
    for (const auto& texte : {lire_attribut(ouvert.fd()), lire_trace(ouvert.fd())}) {
        if (!texte) continue;
        for (const auto etat : {EtatRestauration::Commencee, EtatRestauration::Complete})
            if (*texte == valeur(migration, dossier, etat)) return etat;
    }
    return std::nullopt;
}

bool noter_restauration(ContexteCopie& contexte, std::string_view migration, const fs::path& dossier,
                        EtatRestauration etat) {
    const auto ouvert = contexte.dossier_ecriture(dossier);
    if (!ouvert) return false;
    const std::string texte = valeur(migration, dossier, etat);
    const bool attribut_ecrit = ::fsetxattr(*ouvert, attribut, texte.data(), texte.size(), 0) == 0;
    // A file of the record written on a disk that kept no attribute then (a
    // disk mounted otherwise since) says the same, not an older state.
    struct stat st {};
    const std::string nom(nom_trace_restauration);
    if (attribut_ecrit && ::fstatat(*ouvert, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    return ecrire_dans(*ouvert, nom, texte, 0, contexte.proprietaire()).ok() || attribut_ecrit;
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
    const bool windows = contexte.hors_demarrage == SystemeCible::Windows;
    const auto cle_nom = [&](std::string_view relatif) { return windows ? nom_windows(relatif) : std::string(relatif); };
    std::set<std::string> relatifs;
    for (const auto& vu : *vus) relatifs.insert(cle_nom(vu.relatif));
    // A database stored with a journal beside it (or such a journal).
    const auto en_groupe = [&](const std::string& relatif) {
        if (const auto base = base_du_journal(relatif, windows); base && relatifs.contains(cle_nom(*base))) return true;
        return std::any_of(suffixes_journal.begin(), suffixes_journal.end(),
                           [&](std::string_view s) { return relatifs.contains(cle_nom(relatif + std::string(s))); });
    };
    // Of a run that was cut, what stands unchanged is what it wrote, and a list
    // standing is one it rewrote; anything else standing at a stored file's
    // name is the person's (one the cut run never wrote, made since by their
    // own program), kept: the stored file goes beside it, as on a first run.
    for (const auto& vu : *vus) {
        const bool laisse = complete || (vu.present && (vu.inchange || liste(vu.relatif)) && !en_groupe(vu.relatif));
        if (laisse) d.laisses.insert(vu.cle);
        if (liste(vu.relatif) && (!laisse || vu.inchange)) d.listes = true;
    }
    return d;
}

}  // namespace bv
