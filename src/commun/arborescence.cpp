#include "arborescence.hpp"

#include "chemins.hpp"
#include "ecriture_sure.hpp"
#include "ouverture_sure.hpp"
#include "systeme.hpp"
#include "texte.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bv {

namespace {

// Folders kept open along the path being walked; those further up are closed and
// opened again on the way back, so that a tree thousands of folders deep needs
// no more descriptors than a shallow one.
constexpr std::size_t dossiers_ouverts = 16;

class Exclusions {
public:
    explicit Exclusions(const std::vector<std::string>& noms) {
        for (const auto& nom : noms) {
            std::string min = en_minuscules(nom);
            suffixes_.push_back("/" + min);
            noms_.push_back(std::move(min));
        }
    }

    bool vide() const { return noms_.empty(); }

    bool nom_exclu(const std::string& nom_min) const {
        for (const auto& n : noms_)
            if (n == nom_min) return true;
        return false;
    }

    bool dossier_exclu(const std::string& relatif_min) const {
        for (std::size_t i = 0; i < noms_.size(); ++i)
            if (relatif_min == noms_[i] || relatif_min.ends_with(suffixes_[i])) return true;
        return false;
    }

private:
    std::vector<std::string> noms_;
    std::vector<std::string> suffixes_;
};

std::string joindre_texte(const std::string& parent, const std::string& nom) {
    return parent.empty() ? nom : parent + "/" + nom;
}

struct SousDossier {
    std::string brut;
    std::string nom;
    std::string nom_min;  // only when there are exclusions
};

// One folder of the path being walked, with its subfolders still to walk. Its
// path is the walk's current path cut at its lengths: each folder holds its own
// name only, so that memory grows with the depth, not with its square.
struct Cadre {
    Descripteur fd;
    IdentiteFichier identite;
    unsigned mode = 0;
    std::string segment;  // its raw name in its parent
    std::size_t fin_brut = 0;
    std::size_t fin_relatif = 0;
    std::size_t fin_relatif_min = 0;
    // Last listed first, as a stack of pending folders would take them.
    std::vector<SousDossier> restants;
};

// The raw, text and lower-cased text paths of the folder being walked.
struct CheminCourant {
    std::string brut;
    std::string relatif;
    std::string relatif_min;

    void descendre(Cadre& cadre, const SousDossier& sous, bool minuscules) {
        ajouter(brut, sous.brut);
        ajouter(relatif, sous.nom);
        if (minuscules) ajouter(relatif_min, sous.nom_min);
        cadre.fin_brut = brut.size();
        cadre.fin_relatif = relatif.size();
        cadre.fin_relatif_min = relatif_min.size();
    }
    void revenir(const Cadre& cadre) {
        brut.resize(cadre.fin_brut);
        relatif.resize(cadre.fin_relatif);
        relatif_min.resize(cadre.fin_relatif_min);
    }

private:
    static void ajouter(std::string& chemin, const std::string& nom) {
        if (!chemin.empty()) chemin.push_back('/');
        chemin.append(nom);
    }
};

class Parcours {
public:
    Parcours(const std::vector<std::string>& exclusions, const std::atomic<bool>* annuler,
             const RappelFichiers& fichiers, const RappelIllisible& illisible, bool mesurer = true)
        : exclus_(exclusions), annuler_(annuler), rappel_(fichiers), illisible_(illisible), mesurer_(mesurer) {}

    bool executer(int racine) {
        if (annule()) return false;
        Cadre premier;
        const int fd = ::fcntl(racine, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            signaler("", errno);
            return true;
        }
        premier.fd = Descripteur(fd);
        if (!lister(premier)) return false;
        pile_.push_back(std::move(premier));

        while (!pile_.empty()) {
            if (pile_.back().restants.empty()) {
                if (pile_.back().fd.valide()) {
                    quitte_ = std::move(pile_.back().fd);
                    profondeur_quittee_ = pile_.size() - 1;
                }
                pile_.pop_back();
                if (!pile_.empty()) chemin_.revenir(pile_.back());
                continue;
            }
            if (annule()) return false;
            if (!pile_.back().fd.valide() && !rouvrir()) continue;
            Cadre& haut = pile_.back();
            SousDossier sous = std::move(haut.restants.back());
            haut.restants.pop_back();

            Cadre cadre;
            chemin_.descendre(cadre, sous, !exclus_.vide());
            cadre.segment = std::move(sous.brut);
            const int f = sans_interruption([&] {
                return ::openat(haut.fd.fd(), cadre.segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
            if (f < 0) {
                signaler(chemin_.relatif, errno);
                chemin_.revenir(haut);
                continue;
            }
            cadre.fd = Descripteur(f);
            if (!lister(cadre)) return false;
            pile_.push_back(std::move(cadre));
            if (pile_.size() > dossiers_ouverts + 1) pile_[pile_.size() - 1 - dossiers_ouverts].fd = Descripteur();
        }
        return true;
    }

private:
    bool annule() const { return annuler_ && annuler_->load(std::memory_order_relaxed); }

    void signaler(const std::string& relatif, int erreur) {
        // Gone since it was listed: nothing is missing.
        if (erreur == ENOENT || !illisible_) return;
        illisible_(relatif, texte_errno(erreur));
    }

    // The folder of the top of the stack, closed since it was listed, reached
    // again up through ".." from the folder last left below it when that one is
    // open; it must be the folder that was listed.
    bool remonter(std::size_t ouvert) {
        const std::size_t haut = pile_.size() - 1;
        // Only when fewer folders away than the nearest open one above.
        if (!quitte_.valide() || profondeur_quittee_ <= haut || profondeur_quittee_ - haut >= haut - ouvert)
            return false;
        Descripteur courant;
        int fd = quitte_.fd();
        for (std::size_t i = profondeur_quittee_; i > haut; --i) {
            const int f = sans_interruption([&] { return ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
            if (f < 0) return false;
            courant = Descripteur(f);
            fd = f;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || identite_de(st) != pile_[haut].identite) return false;
        pile_[haut].fd = std::move(courant);
        return true;
    }

    // Opens again the folders of the path that were closed: up from the folder
    // last left, or down from the nearest open folder closing those far above
    // on the way, whichever is fewer folders away; each must still be the
    // folder that was listed.
    bool rouvrir() {
        std::size_t ouvert = pile_.size() - 1;
        while (!pile_[ouvert].fd.valide()) --ouvert;
        if (remonter(ouvert)) return true;
        for (std::size_t k = ouvert + 1; k < pile_.size(); ++k) {
            Cadre& cadre = pile_[k];
            const int f = ::openat(pile_[k - 1].fd.fd(), cadre.segment.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            int erreur = f < 0 ? errno : 0;
            Descripteur fd(f);
            struct stat st {};
            if (f >= 0 && (::fstat(f, &st) != 0 || identite_de(st) != cadre.identite)) erreur = ESTALE;
            if (erreur != 0) {
                signaler(chemin_.relatif.substr(0, cadre.fin_relatif), erreur);
                pile_.resize(k);
                chemin_.revenir(pile_.back());
                return false;
            }
            cadre.fd = std::move(fd);
            if (k > dossiers_ouverts) pile_[k - dossiers_ouverts].fd = Descripteur();
        }
        return true;
    }

    // Hands over the files of the folder and keeps its subfolders; the current
    // path is the folder's.
    bool lister(Cadre& cadre) {
        const int fd = cadre.fd.fd();
        struct stat st_dossier {};
        if (::fstat(fd, &st_dossier) == 0) {
            cadre.identite = identite_de(st_dossier);
            cadre.mode = st_dossier.st_mode & 07777;
        }
        // Listed through the descriptor itself: a second opening could meet another folder.
        LectureDossier liste(fd);
        std::vector<EntreeArbre> fichiers;
        for (;;) {
            errno = 0;
            const dirent64* e = liste.suivante();
            if (!e) {
                if (errno != 0) signaler(chemin_.relatif, errno);
                break;
            }
            const char* brut = e->d_name;
            if (std::strcmp(brut, ".") == 0 || std::strcmp(brut, "..") == 0) continue;
            struct stat st {};
            if (!mesurer_ && e->d_type == DT_REG)
                st.st_mode = S_IFREG;
            else if (::fstatat(fd, brut, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const bool est_dossier = S_ISDIR(st.st_mode);
            if (!est_dossier && !S_ISREG(st.st_mode)) continue;
            // A file this program was writing when it was cut is nobody's data.
            if (!est_dossier && est_temporaire(brut)) continue;

            std::string nom = utf8_avec_remplacement(brut);
            std::string nom_min;
            if (!exclus_.vide()) {
                nom_min = en_minuscules(nom);
                if (exclus_.nom_exclu(nom_min)) continue;
                if (est_dossier && exclus_.dossier_exclu(joindre_texte(chemin_.relatif_min, nom_min))) continue;
            }
            if (est_dossier) {
                cadre.restants.push_back({brut, std::move(nom), std::move(nom_min)});
            } else {
                std::string relatif = joindre_texte(chemin_.relatif, nom);
                fichiers.push_back({brut, std::move(relatif), static_cast<std::uint64_t>(st.st_size),
                                    date_modif_de(st), false, static_cast<std::uint16_t>(st.st_mode & 07777), fd,
                                    identite_de(st), st.st_ctim});
            }
        }
        if (fichiers.empty()) return true;
        return rappel_(DossierVu{fd, chemin_.brut, chemin_.relatif, cadre.mode}, fichiers);
    }

    const Exclusions exclus_;
    const std::atomic<bool>* annuler_;
    const RappelFichiers& rappel_;
    const RappelIllisible& illisible_;
    const bool mesurer_;
    std::vector<Cadre> pile_;
    CheminCourant chemin_;
    // The last folder left on the way up while still open, and its place in the stack.
    Descripteur quitte_;
    std::size_t profondeur_quittee_ = 0;
};

}  // namespace

bool parcourir_dossiers(int racine, const std::vector<std::string>& exclusions, const std::atomic<bool>* annuler,
                        const RappelFichiers& fichiers, const RappelIllisible& illisible, bool mesurer) {
    return Parcours(exclusions, annuler, fichiers, illisible, mesurer).executer(racine);
}

std::vector<EntreeArbre> parcourir_arborescence(const std::filesystem::path& racine,
                                                const std::vector<std::string>& exclusions,
                                                const std::atomic<bool>* annuler) {
    std::vector<EntreeArbre> resultat;
    if (annuler && annuler->load(std::memory_order_relaxed)) return resultat;
    const int fd = ::open(racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return resultat;
    const Descripteur dossier(fd);
    std::string prefixe = racine.native();
    if (prefixe.empty() || prefixe.back() != '/') prefixe.push_back('/');
    parcourir_dossiers(fd, exclusions, annuler, [&](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
        const std::string base = vu.brut.empty() ? prefixe : prefixe + vu.brut + "/";
        for (auto& f : fichiers) {
            f.chemin_absolu = base + f.chemin_absolu.native();
            f.dossier = AT_FDCWD;
            resultat.push_back(std::move(f));
        }
        return true;
    });
    return resultat;
}

}  // namespace bv
