#include "capture/destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <system_error>

#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "modele/empreinte.hpp"
#include "modele/groupe_base.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv {

namespace {

constexpr std::uint64_t ecriture_anticipee = 8u << 20;

// The folder of a stored file, made when missing. The encrypted secrets and
// every folder of theirs are private, whatever their source was.
Resultat<int> dossier_stocke(DossierEcriture& arbre, std::string_view relatif, std::string_view parent,
                             Droits& droits) {
    if (relatif.starts_with("secrets/")) {
        droits = Droits::prives();
        if (auto secrets = arbre.dossier("secrets", true, droits.dossier); !secrets) return secrets;
    }
    return arbre.dossier(parent, true, droits.dossier);
}

}  // namespace

// The members of a group written beside their targets in the migration folder,
// renamed in place together.
class GroupeDossier final : public GroupeDestination {
public:
    explicit GroupeDossier(DestinationDossier& destination) : destination_(destination) {}

    ResultatEnvoi envoyer(std::string_view relatif, LecteurSource& source, double date_modif, std::uint64_t taille,
                          Progression& progression) override {
        auto& membre = membres_.emplace_back();
        membre.relatif = std::string(relatif);
        return destination_.ecrire_a_part(relatif, source, date_modif, taille, progression, membre.partiel, true);
    }

    // As every road puts a group in place (`poser_groupe`): what an earlier
    // capture stored under the members' names is another state of the
    // database, removed first; the database takes its name last.
    Statut garder() override {
        if (membres_.empty()) return {};
        const Membre& base = membres_.front();
        std::vector<MembreAPoser> poses;
        std::vector<std::string> autres;
        for (std::size_t i = 0; i < membres_.size(); ++i) {
            if (!membres_[i].partiel.fichier) continue;
            poses.push_back({membres_[i].partiel.fichier.get(), membres_[i].partiel.nom, i == 0});
            autres.push_back(membres_[i].partiel.nom);
        }
        const auto echec_pose = poser_groupe(base.partiel.dossier.fd(), poses, autres, true, false);
        if (!echec_pose) return {};
        const auto [parent, nom] = separer_parent(base.relatif);
        const std::string relatif = parent.empty() ? echec_pose->nom : std::string(parent) + "/" + echec_pose->nom;
        return echec(remplir("{} : {}", {relatif, texte_errno(echec_pose->erreur)}));
    }

    void abandonner(Progression& progression) override {
        for (const auto& membre : membres_) progression.fait.fetch_sub(membre.partiel.comptes);
        membres_.clear();
    }

private:
    struct Membre {
        std::string relatif;
        DestinationDossier::Partiel partiel;
    };
    DestinationDossier& destination_;
    std::vector<Membre> membres_;
};

std::string texte_erreur_transfert(const ErreurTransfert& erreur) {
    switch (erreur.genre) {
        case ErreurTransfert::Genre::Source: return "Source(" + litteral_debug(erreur.texte) + ")";
        case ErreurTransfert::Genre::Fatale: return "Fatale(" + litteral_debug(erreur.texte) + ")";
        case ErreurTransfert::Genre::Annule: break;
    }
    return "Annule";
}

Resultat<std::size_t> LecteurDescripteur::lire(char* tampon, std::size_t taille) {
    if (anticipee_) anticipee_->avant(lus_);
    ssize_t n = sans_interruption([&] { return ::read(fd_, tampon, taille); });
    // A file opened without blocking, should its file system honour that: a
    // regular file is then read blocking; anything else stays refused.
    if (n < 0 && errno == EAGAIN) {
        struct stat st {};
        const int drapeaux = ::fcntl(fd_, F_GETFL);
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && drapeaux >= 0 &&
            ::fcntl(fd_, F_SETFL, drapeaux & ~O_NONBLOCK) == 0)
            n = sans_interruption([&] { return ::read(fd_, tampon, taille); });
        else
            errno = EAGAIN;
    }
    if (n < 0) return echec(texte_errno(errno));
    lus_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
}

Resultat<DossierEcriture*> DestinationDossier::arbre() {
    {
        const std::lock_guard garde(verrou_);
        if (!fils_) {
            // The destination folder itself is the user's choice and may be reached through a link.
            (void)creer_dossier_prive(racine_);
            auto ouvert = DossierEcriture::ouvrir(racine_);
            if (!ouvert)
                return echec(remplir("Écriture impossible dans {} : {}", {texte_chemin(racine_), ouvert.erreur()}));
            vierge_ = noms_du_dossier(ouvert->racine()).empty();
            fils_ = std::make_unique<EcrituresParFil>(ouvert->racine(), vierge_ ? nullptr : &rencontres_);
        }
    }
    auto propre = fils_->du_fil();
    if (!propre) return echec(remplir("Écriture impossible dans {} : {}", {texte_chemin(racine_), propre.erreur()}));
    return *propre;
}

ResultatEnvoi DestinationDossier::ecrire_a_part(std::string_view relatif, LecteurSource& source, double date_modif,
                                                std::uint64_t taille, Progression& progression, Partiel& partiel,
                                                bool garder_dossier) {
    auto arbre = this->arbre();
    if (!arbre) return ErreurTransfert::fatale(arbre.erreur());
    const auto [parent, nom] = separer_parent(relatif);
    Droits droits = source.droits();
    auto dossier = dossier_stocke(**arbre, relatif, parent, droits);
    if (!dossier)
        return ErreurTransfert::fatale(remplir("Écriture impossible dans {} : {}",
                                               {texte_chemin(joindre_relatif(racine_, parent)), dossier.erreur()}));
    int ici = *dossier;
    if (garder_dossier) {
        partiel.dossier = Descripteur(::fcntl(ici, F_DUPFD_CLOEXEC, 0));
        if (!partiel.dossier.valide())
            return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)}));
        ici = partiel.dossier.fd();
    }
    partiel.nom = std::string(nom);
    // Created afresh beside its target, under a name nothing else stands under.
    partiel.fichier = std::make_unique<FichierTemporaire>(ici, partiel.nom, droits.fichier, (*arbre)->a_donner());
    FichierTemporaire& fichier = *partiel.fichier;
    if (!fichier.ouvert())
        return ErreurTransfert::fatale(
            remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(fichier.erreur())}));
    const int fd = fichier.fd();

    // The measured size only chooses how to hash; the file is read to its end.
    HachageBlocs hachage(taille);
    std::uint64_t ecrits = 0, lances = 0;
    if (progression.annuler.load()) return ErreurTransfert::annule();
    for (;;) {
        char* tampon = hachage.tampon_libre();
        auto lu = source.lire(tampon, taille_bloc);
        if (!lu) return ErreurTransfert::source(lu.erreur());
        if (*lu == 0) break;
        hachage.confier(*lu);
        if (!ecrire_tout(fd, tampon, *lu))
            return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(errno)}));
        if (progression.annuler.load()) return ErreurTransfert::annule();
        progression.fait.fetch_add(*lu);
        partiel.comptes += *lu;
        ecrits += *lu;
        // Starts writing to the disk now rather than leaving it all to the final
        // flush, so that the disk works while the next blocks are read and hashed.
        if (ecrits - lances >= ecriture_anticipee) {
            ::sync_file_range(fd, static_cast<off_t>(lances), static_cast<off_t>(ecrits - lances),
                              SYNC_FILE_RANGE_WRITE);
            lances = ecrits;
        }
    }
    // Set on the open file: the time survives the rename and costs no second open.
    fixer_date_modif_fd(fd, date_modif);
    if (const int e = fichier.fermer(); e != 0)
        return ErreurTransfert::fatale(remplir("Écriture impossible ({}) : {}", {relatif, texte_errno(e)}));
    return hachage.hex();
}

ResultatEnvoi DestinationDossier::envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                                  std::uint64_t taille, Progression& progression) {
    // Named right after it is written, before this thread asks for another folder.
    Partiel partiel;
    auto ecrit = ecrire_a_part(relatif, source, date_modif, taille, progression, partiel, false);
    if (std::holds_alternative<ErreurTransfert>(ecrit)) return ecrit;
    if (const int e = partiel.fichier->renommer(partiel.nom, true); e != 0)
        return ErreurTransfert::fatale(remplir("{} : {}", {relatif, texte_errno(e)}));
    return ecrit;
}

Statut DestinationDossier::ecrire_contenu(std::string_view relatif, std::string_view contenu) {
    auto arbre = this->arbre();
    if (!arbre) return echec(arbre.erreur());
    const auto [parent, nom] = separer_parent(relatif);
    Droits droits;
    auto dossier = dossier_stocke(**arbre, relatif, parent, droits);
    if (!dossier) return echec(dossier.erreur());
    // The mark that the folder is whole: published only once everything stored
    // before it is on the disk, then itself made durable, as a database commits.
    const bool marque = relatif == nom_manifeste;
    if (marque)
        if (auto vide = vider(); !vide) return vide;
    // Written aside then renamed, so a cut never leaves a half manifest that looks whole.
    FichierTemporaire partiel(*dossier, std::string(nom), droits.fichier, (*arbre)->a_donner());
    if (!partiel.ouvert()) return echec(remplir("{} : {}", {relatif, texte_errno(partiel.erreur())}));
    int erreur = ecrire_tout(partiel.fd(), contenu.data(), contenu.size()) ? 0 : errno;
    if (erreur == 0) erreur = partiel.fermer();
    if (erreur == 0) erreur = partiel.renommer(std::string(nom), true);
    if (erreur != 0) return echec(remplir("{} : {}", {relatif, texte_errno(erreur)}));
    if (marque) {
        if (::fsync(*dossier) != 0)
            return echec(remplir("Écriture impossible dans {} : {}", {texte_chemin(racine_), texte_errno(errno)}));
        publie_ = true;
    }
    return {};
}

Statut DestinationDossier::vider() {
    if (fils_ && !vierge_) {
        if (auto arbre = this->arbre()) rencontres_.retirer_restes(**arbre);
    }
    const Descripteur racine(::open(racine_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!racine.valide() || ::syncfs(racine.fd()) != 0)
        return echec(remplir("Écriture impossible dans {} : {}", {texte_chemin(racine_), texte_errno(errno)}));
    return {};
}

Resultat<std::vector<std::string>> DestinationDossier::terminer() {
    // Published whole, the folder is on the disk already.
    if (!publie_)
        if (auto vide = vider(); !vide) return echec(vide.erreur());
    return std::vector<std::string>{};
}

std::unique_ptr<GroupeDestination> DestinationDossier::commencer_groupe() {
    return std::make_unique<GroupeDossier>(*this);
}

void DestinationDossier::retirer(std::string_view relatif) {
    auto arbre = this->arbre();
    // A folder that held nothing holds nothing from an earlier capture.
    if (!arbre || vierge_) return;
    const auto [parent, nom] = separer_parent(relatif);
    auto dossier = (*arbre)->dossier(parent, false);
    if (!dossier) return;
    // The name itself: a link there goes, never what it leads to.
    (void)::unlinkat(*dossier, std::string(nom).c_str(), 0);
}

std::optional<std::string> DestinationDossier::empreinte_existante(std::string_view relatif, std::uint64_t taille,
                                                                   double date_modif) {
    auto arbre = this->arbre();
    // A first capture into an empty folder pays nothing for the resume test.
    if (!arbre || vierge_) return std::nullopt;
    const auto [parent, nom] = separer_parent(relatif);
    auto dossier = (*arbre)->dossier(parent, false);
    if (!dossier) return std::nullopt;
    // Only a regular file of the folder itself counts, never what a link leads to.
    auto fichier = ouvrir_sous_fd(*dossier, nom, Ouverture::Fichier);
    if (!fichier) return std::nullopt;
    struct stat st {};
    if (::fstat(fichier->fd(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != taille) return std::nullopt;
    const double date = st.st_mtim.tv_sec < 0 ? 0.0 : st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9;
    if (std::fabs(date - date_modif) >= 2.0) return std::nullopt;
    auto empreinte = empreinte_descripteur(fichier->fd());
    if (!empreinte) return std::nullopt;
    return std::move(*empreinte);
}

}  // namespace bv
