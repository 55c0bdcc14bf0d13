#include "arborescence.hpp"

#include "texte.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace bv {

namespace {

struct DossierEnAttente {
    std::string absolu;
    std::string relatif;
    // Lower-cased relative path, kept only when there are exclusions to test.
    std::string relatif_min;
};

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
            if (relatif_min == noms_[i] || finit_par(relatif_min, suffixes_[i])) return true;
        return false;
    }

private:
    std::vector<std::string> noms_;
    std::vector<std::string> suffixes_;
};

double secondes_depuis_1970(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0.0;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::string joindre_texte(const std::string& parent, const std::string& nom) {
    return parent.empty() ? nom : parent + "/" + nom;
}

}  // namespace

std::vector<EntreeArbre> parcourir_arborescence(const std::filesystem::path& racine,
                                                const std::vector<std::string>& exclusions,
                                                const std::atomic<bool>* annuler) {
    const Exclusions exclus(exclusions);
    std::vector<EntreeArbre> resultat;
    std::vector<DossierEnAttente> pile;
    pile.push_back({racine.native(), "", ""});
    bool est_racine = true;

    while (!pile.empty()) {
        const DossierEnAttente dossier = std::move(pile.back());
        pile.pop_back();
        if (annuler && annuler->load(std::memory_order_relaxed)) break;

        // Below the root, a folder swapped for a link since it was seen must not be entered.
        const int options = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (est_racine ? 0 : O_NOFOLLOW);
        est_racine = false;
        const int fd = ::open(dossier.absolu.c_str(), options);
        if (fd < 0) continue;
        DIR* liste = ::fdopendir(fd);
        if (!liste) {
            ::close(fd);
            continue;
        }
        std::string prefixe = dossier.absolu;
        if (prefixe.empty() || prefixe.back() != '/') prefixe.push_back('/');

        while (const dirent* e = ::readdir(liste)) {
            const char* brut = e->d_name;
            if (std::strcmp(brut, ".") == 0 || std::strcmp(brut, "..") == 0) continue;
            struct stat st {};
            if (::fstatat(fd, brut, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const bool est_dossier = S_ISDIR(st.st_mode);
            if (!est_dossier && !S_ISREG(st.st_mode)) continue;

            const std::string nom = utf8_avec_remplacement(brut);
            std::string relatif_min;
            if (!exclus.vide()) {
                const std::string nom_min = en_minuscules(nom);
                if (exclus.nom_exclu(nom_min)) continue;
                if (est_dossier) {
                    relatif_min = joindre_texte(dossier.relatif_min, nom_min);
                    if (exclus.dossier_exclu(relatif_min)) continue;
                }
            }
            if (est_dossier) {
                pile.push_back({prefixe + brut, joindre_texte(dossier.relatif, nom), std::move(relatif_min)});
            } else {
                resultat.push_back({std::filesystem::path(prefixe + brut), joindre_texte(dossier.relatif, nom),
                                    static_cast<std::uint64_t>(st.st_size), secondes_depuis_1970(st), false});
            }
        }
        ::closedir(liste);
    }
    return resultat;
}

}  // namespace bv
