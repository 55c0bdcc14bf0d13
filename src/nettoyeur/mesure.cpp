// The cleaner's measuring and deleting: trees walked one name at a time without
// following a link or entering another disk, the files an item may take, their
// sizes, and their deletion.
//
// Sections, in order (each opens with a "// --- ... ---" banner):
//   The walk of a tree
//   An item's files: owner, pattern and age
//   Sizes: free space, the system journal, paths
//   Collecting and measuring
//   Name patterns
//   Deleting

#include "nettoyeur/mesure.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_set>

#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/texte.hpp"
#include "nettoyeur/interne.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace {

// --- The walk of a tree ------------------------------------------------------

constexpr int ouverture_dossier = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Files with several names met so far: the later names count no bytes.
using DejaVus = std::unordered_set<IdentiteFichier>;
// Mounted folders that walks left alone, each counted once.
using Montes = std::unordered_set<IdentiteFichier>;

std::uint64_t octets_une_fois(const struct stat& s, DejaVus& vus) {
    if (s.st_nlink > 1 && !vus.insert(identite_de(s)).second) return 0;
    return static_cast<std::uint64_t>(s.st_size);
}

struct EntreeListe {
    std::string nom;
    unsigned char type;
};

// The names of a folder just opened, read straight from the descriptor (no
// directory stream to set up and tear down for each folder of a large cache).
std::vector<EntreeListe> lister_noms(int fd) {
    std::vector<EntreeListe> entrees;
    alignas(8) char tampon[32768];
    for (;;) {
        const ssize_t lus = ::getdents64(fd, tampon, sizeof tampon);
        if (lus <= 0) break;
        for (ssize_t position = 0; position < lus;) {
            const auto* e = reinterpret_cast<const dirent64*>(tampon + position);
            position += e->d_reclen;
            const std::string_view nom(e->d_name);
            if (nom == "." || nom == "..") continue;
            entrees.push_back({std::string(nom), e->d_type});
        }
    }
    return entrees;
}

// What a walk keeps of a folder, read before anything inside it changes.
struct EtatDossier {
    IdentiteFichier identite;
    uid_t proprietaire = 0;
    std::int64_t modif = 0;  // seconds since 1970
};

// A folder met below the root: false when it is no folder. `monte` tells a mount
// point, a bind mount of a folder of the same disk included (same device number).
bool lire_dossier(int parent, const char* nom, int drapeaux, EtatDossier& etat, bool& monte) {
    struct statx x {};
    if (::statx(parent, nom, drapeaux, STATX_TYPE | STATX_INO | STATX_UID | STATX_MTIME, &x) != 0 ||
        !S_ISDIR(x.stx_mode)) {
        return false;
    }
    etat.identite = {makedev(x.stx_dev_major, x.stx_dev_minor), x.stx_ino};
    etat.proprietaire = x.stx_uid;
    etat.modif = x.stx_mtime.tv_sec;
    monte = (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return true;
}

bool meme_dossier(const Descripteur& fd, const EtatDossier& etat) {
    struct stat s {};
    return fd.valide() && ::fstat(fd.fd(), &s) == 0 && identite_de(s) == etat.identite;
}

// What a folder allows this process to remove from it.
struct DroitsDossier {
    bool ecriture = true;
    bool collant = false;
    uid_t proprietaire = 0;
};

// A folder it may not write to (a root-owned folder, for a user) holds files it
// can never delete; a read-only mount may be made writable again, and is not one.
DroitsDossier droits_dossier(int fd) {
    DroitsDossier d;
    struct stat s {};
    if (::fstat(fd, &s) != 0) return d;
    d.collant = (s.st_mode & S_ISVTX) != 0;
    d.proprietaire = s.st_uid;
    d.ecriture = ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM);
    return d;
}

// In a sticky folder only the file's owner, the folder's owner or root may
// remove a name.
bool supprimable(const DroitsDossier& d, const struct stat& fichier) {
    const uid_t moi = ::geteuid();
    return d.ecriture && (!d.collant || moi == 0 || fichier.st_uid == moi || d.proprietaire == moi);
}

// Folders kept open along the path being walked; those further up are closed and
// opened again on the way back, so that a tree thousands of folders deep needs
// no more descriptors than a shallow one.
constexpr std::size_t dossiers_ouverts = 32;

// Walks the tree under an open folder depth first, with an explicit stack, never
// following a link and never leaving the root's disk: a folder mounted below it
// (another disk, or a folder bound there) is left alone and noted in `montes`.
// `fichier` receives each regular file (when `avec_fichiers`): the path of its
// folder relative to the root ("/"-separated raw names, empty at the top), its
// name and its metadata; for `ParCeProcessus`, only a file this process may
// delete. With `avec_liens` it receives each symbolic link too (its own
// metadata), so that the caller can tell what it left aside. `sortie` receives
// each folder below the root once its content was walked: its parent open, its
// name and what it was before. Top-level names beginning with "." are skipped
// when `sauter_masques`.
class Marche {
public:
    Marche(bool sauter_masques, bool avec_fichiers, Montes* montes,
           nettoyage::Suppression qui = nettoyage::Suppression::ParAdministrateur, bool avec_liens = false)
        : sauter_masques_(sauter_masques),
          avec_fichiers_(avec_fichiers),
          avec_liens_(avec_fichiers && avec_liens),
          montes_(montes),
          qui_(qui) {}

    template <class Fichier, class Sortie>
    void parcourir(Descripteur racine, Fichier&& fichier, Sortie&& sortie) {
        struct stat s {};
        if (!racine.valide() || ::fstat(racine.fd(), &s) != 0) return;
        // A temporary folder may hold the home folder: the walk never goes in.
        const auto proteges = nettoyage::identites_protegees();
        const dev_t appareil = s.st_dev;
        Cadre premier;
        premier.fd = std::move(racine);
        premier.etat.identite = identite_de(s);
        pile_.push_back(std::move(premier));
        lister(pile_.back(), true, fichier);
        while (!pile_.empty()) {
            if (pile_.back().restants.empty()) {
                if (pile_.size() == 1) break;
                Cadre fini = std::move(pile_.back());
                pile_.pop_back();
                relatif_.resize(fini.longueur);
                if (rouvrir(fini.fd)) sortie(pile_.back().fd.fd(), fini.nom, fini.etat);
                continue;
            }
            const int parent = pile_.back().fd.fd();
            std::string nom = std::move(pile_.back().restants.back());
            pile_.back().restants.pop_back();
            EtatDossier etat;
            bool monte = false;
            if (!lire_dossier(parent, nom.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, etat, monte)) continue;
            if (monte || etat.identite.appareil != appareil) {
                if (montes_) montes_->insert(etat.identite);
                continue;
            }
            if (std::find(proteges.begin(), proteges.end(), etat.identite) != proteges.end()) {
                continue;
            }
            Descripteur fd(::openat(parent, nom.c_str(), ouverture_dossier));
            // Swapped for another folder (or a mount) since it was read.
            if (!meme_dossier(fd, etat)) continue;
            Cadre cadre;
            cadre.fd = std::move(fd);
            cadre.etat = etat;
            cadre.longueur = relatif_.size();
            if (!relatif_.empty()) relatif_ += '/';
            relatif_ += nom;
            cadre.nom = std::move(nom);
            pile_.push_back(std::move(cadre));
            lister(pile_.back(), false, fichier);
            if (pile_.size() > dossiers_ouverts + 1) pile_[pile_.size() - 1 - dossiers_ouverts].fd = Descripteur();
        }
        pile_.clear();
        relatif_.clear();
    }

private:
    struct Cadre {
        Descripteur fd;  // closed while far above the current folder; the root's never is
        EtatDossier etat;
        std::string nom;            // raw name in its parent; empty for the root
        std::size_t longueur = 0;   // length of the relative path of its parent
        std::vector<std::string> restants;  // sub-folders still to walk
    };

    template <class Fichier>
    void lister(Cadre& cadre, bool haut, Fichier& fichier) {
        const int fd = cadre.fd.fd();
        const DroitsDossier droits =
            avec_fichiers_ && qui_ == nettoyage::Suppression::ParCeProcessus ? droits_dossier(fd) : DroitsDossier{};
        for (auto& e : lister_noms(fd)) {
            if (haut && sauter_masques_ && e.nom.front() == '.') continue;
            // The listing's type spares a metadata read for folders and links;
            // a folder is read again before it is entered.
            if (e.type == DT_DIR) {
                cadre.restants.push_back(std::move(e.nom));
                continue;
            }
            const bool voulu = (e.type == DT_REG && avec_fichiers_) || (e.type == DT_LNK && avec_liens_);
            if (e.type != DT_UNKNOWN && !voulu) continue;
            struct stat s {};
            if (::fstatat(fd, e.nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(s.st_mode)) {
                cadre.restants.push_back(std::move(e.nom));
            } else if (S_ISREG(s.st_mode) && avec_fichiers_ && supprimable(droits, s)) {
                fichier(relatif_, e.nom, s);
            } else if (S_ISLNK(s.st_mode) && avec_liens_) {
                fichier(relatif_, e.nom, s);
            }
        }
    }

    // Makes the folder back on top of the stack open again, when it was closed:
    // through ".." of the folder just left, else name by name from the nearest
    // open folder; each must still be the folder that was listed. When the way
    // back is lost, the folders that cannot be reached again are dropped and
    // false is returned.
    bool rouvrir(const Descripteur& enfant) {
        Cadre& haut = pile_.back();
        if (haut.fd.valide()) return true;
        Descripteur parent(::openat(enfant.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (meme_dossier(parent, haut.etat)) {
            haut.fd = std::move(parent);
            return true;
        }
        std::size_t ouvert = pile_.size() - 1;
        while (!pile_[ouvert].fd.valide()) --ouvert;
        for (std::size_t k = ouvert + 1; k < pile_.size(); ++k) {
            Descripteur fd(::openat(pile_[k - 1].fd.fd(), pile_[k].nom.c_str(), ouverture_dossier));
            if (!meme_dossier(fd, pile_[k].etat)) {
                relatif_.resize(pile_[k].longueur);
                pile_.resize(k);
                return false;
            }
            pile_[k].fd = std::move(fd);
        }
        for (std::size_t k = 1; k + dossiers_ouverts + 1 < pile_.size(); ++k) pile_[k].fd = Descripteur();
        return true;
    }

    const bool sauter_masques_;
    const bool avec_fichiers_;
    const bool avec_liens_;
    Montes* const montes_;
    const nettoyage::Suppression qui_;
    std::vector<Cadre> pile_;
    std::string relatif_;
};

template <class F>
void parcourir(Descripteur racine, bool sauter_masques, Montes* montes, nettoyage::Suppression qui, F&& fichier,
               bool avec_liens = false) {
    Marche(sauter_masques, true, montes, qui, avec_liens)
        .parcourir(std::move(racine), fichier, [](int, const std::string&, const EtatDossier&) {});
}

// --- An item's files: owner, pattern and age ---------------------------------

std::int64_t maintenant_secondes() {
    const std::time_t t = std::time(nullptr);
    return t < 0 ? 0 : static_cast<std::int64_t>(t);
}

// "Mine" is the real user's id; run as root, every owner's files are taken.
bool proprietaire_admis(bool seulement_miens, uid_t proprietaire) {
    return !seulement_miens || ::geteuid() == 0 || proprietaire == ::getuid();
}

// The regular files of one folder entry that an item may delete: owner, pattern
// and age rules applied. `fichier` receives the path relative to the folder and
// the metadata. `liens`, when given, counts the symbolic links below the folder
// that the same rules would have taken were they files: the walk leaves them.
template <class F>
void parcourir_dossier(const fs::path& dossier, std::uint64_t age_min, const std::optional<std::string>& motif,
                       bool seulement_miens, bool inclure_masques, Montes* montes, nettoyage::Suppression qui,
                       F&& fichier, std::uint64_t* liens = nullptr) {
    const std::int64_t maintenant = maintenant_secondes();
    const std::optional<std::string> motif_bas = motif ? std::optional(en_minuscules(*motif)) : std::nullopt;
    parcourir(
        Descripteur(::open(dossier.c_str(), ouverture_dossier)), !inclure_masques, montes, qui,
        [&](const std::string& sous, const std::string& nom, const struct stat& s) {
            if (!proprietaire_admis(seulement_miens, s.st_uid)) return;
            if (motif_bas && !motif_correspond(*motif_bas, en_minuscules(utf8_avec_remplacement(nom)))) return;
            if (age_min != 0) {
                const std::int64_t recent = std::max<std::int64_t>(s.st_mtim.tv_sec, s.st_ctim.tv_sec);
                const std::int64_t age = std::max<std::int64_t>(0, maintenant - recent);
                if (static_cast<std::uint64_t>(age) < age_min) return;
            }
            if (S_ISLNK(s.st_mode)) {
                ++*liens;
                return;
            }
            fichier(sous, nom, s);
        },
        liens != nullptr);
}

void collecter_sous(const fs::path& dossier, std::uint64_t age_min, const std::optional<std::string>& motif,
                    bool seulement_miens, bool inclure_masques, DejaVus& vus, Montes* montes,
                    nettoyage::Suppression qui, std::vector<FichierCollecte>& sortie, std::uint64_t* liens = nullptr) {
    const std::string base = dossier.string();
    parcourir_dossier(
        dossier, age_min, motif, seulement_miens, inclure_masques, montes, qui,
        [&](const std::string& sous, const std::string& nom, const struct stat& s) {
            const std::string relatif = sous.empty() ? nom : sous + "/" + nom;
            FichierCollecte f;
            f.chemin = fs::path(base + "/" + relatif);
            f.taille = octets_une_fois(s, vus);
            f.identite = identite_de(s);
            f.racine = dossier;
            f.relatif = relatif;
            sortie.push_back(std::move(f));
        },
        liens);
}

bool est_lien(const fs::path& chemin) {
    struct stat s {};
    return ::lstat(chemin.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

// The entries of an item in order: `seul` receives a single file that this
// process (for `ParCeProcessus`) may delete, with its metadata, and `dossier`
// each folder that may be emptied. A place that is a link is never followed
// and is noted in `liens`: a folder entry, a single file, or the folder of one
// (which stands for a single file's item folder).
template <class Seul, class Dossier>
void visiter_entrees(const std::vector<CheminArticle>& chemins, nettoyage::Suppression qui,
                     std::vector<fs::path>& liens, Seul&& seul, Dossier&& dossier) {
    const auto noter = [&](const fs::path& lien) {
        if (std::find(liens.begin(), liens.end(), lien) == liens.end()) liens.push_back(lien);
    };
    for (const auto& entree : chemins) {
        if (const auto* f = std::get_if<CheminArticle::Fichier>(&entree.valeur)) {
            const fs::path parent = f->chemin.parent_path().empty() ? fs::path(".") : f->chemin.parent_path();
            const fs::path nom = f->chemin.filename();
            if (nom.empty()) continue;
            Descripteur d(::open(parent.c_str(), ouverture_dossier));
            struct stat s {};
            if (!d.valide()) {
                if (est_lien(parent)) noter(parent);
            } else if (::fstatat(d.fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(s.st_mode)) noter(f->chemin);
                const bool permis = qui == nettoyage::Suppression::ParAdministrateur ||
                                    supprimable(droits_dossier(d.fd()), s);
                if (S_ISREG(s.st_mode) && permis) seul(*f, parent, s);
            }
        } else {
            const auto& d = std::get<CheminArticle::Dossier>(entree.valeur);
            if (suppression_permise(d.chemin)) dossier(d);
            else if (est_lien(d.chemin)) noter(d.chemin);
        }
    }
}

// Whether one entry's place lies inside (or is) another's: only then can one
// file be reached twice.
bool entrees_imbriquees(const std::vector<CheminArticle>& chemins) {
    std::vector<std::string> lieux;
    for (const auto& entree : chemins) {
        if (const auto* f = std::get_if<CheminArticle::Fichier>(&entree.valeur)) {
            lieux.push_back(chemin_canonique(f->chemin.parent_path()).string());
        } else {
            lieux.push_back(chemin_canonique(std::get<CheminArticle::Dossier>(entree.valeur).chemin).string());
        }
    }
    std::sort(lieux.begin(), lieux.end());
    for (std::size_t i = 0; i + 1 < lieux.size(); ++i) {
        for (std::size_t j = i + 1; j < lieux.size() && lieux[j].compare(0, lieux[i].size(), lieux[i]) == 0; ++j) {
            if (lieux[j].size() == lieux[i].size() || lieux[j][lieux[i].size()] == '/' || lieux[i] == "/") return true;
        }
    }
    return false;
}

std::vector<char32_t> points_de_code(std::string_view utf8) {
    std::vector<char32_t> points;
    const std::string valide = utf8_avec_remplacement(utf8);
    for (std::size_t i = 0; i < valide.size();) {
        const auto c = static_cast<unsigned char>(valide[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t p = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < valide.size(); ++k) p = (p << 6) | (static_cast<unsigned char>(valide[i + k]) & 0x3F);
        points.push_back(p);
        i += n;
    }
    return points;
}

}  // namespace

// --- Sizes: free space, the system journal, paths ----------------------------

std::uint64_t espace_libre(const std::vector<fs::path>& chemins) {
    std::vector<dev_t> vus;
    std::uint64_t total = 0;
    for (const auto& chemin : chemins) {
        struct stat s {};
        if (::stat(chemin.c_str(), &s) != 0) continue;
        if (std::find(vus.begin(), vus.end(), s.st_dev) != vus.end()) continue;
        vus.push_back(s.st_dev);
        struct statvfs v {};
        if (::statvfs(chemin.c_str(), &v) == 0) total += static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
    }
    return total;
}

std::optional<std::uint64_t> taille_apres_marqueur(std::string_view texte, std::string_view marqueur) {
    const auto position = texte.find(marqueur);
    if (position == std::string_view::npos) return std::nullopt;
    std::vector<std::u32string> mots;
    std::u32string mot;
    for (char32_t p : points_de_code(texte.substr(position + marqueur.size()))) {
        if (u_isUWhiteSpace(static_cast<UChar32>(p))) {
            if (!mot.empty()) mots.push_back(std::move(mot));
            mot.clear();
            if (mots.size() == 2) break;
        } else {
            mot += p;
        }
    }
    if (!mot.empty() && mots.size() < 2) mots.push_back(std::move(mot));
    if (mots.empty()) return std::nullopt;

    // The number: a comma is a decimal point; anything not wholly a number is 0.
    std::string nombre;
    for (char32_t p : mots[0]) {
        if (p >= 0x80) {
            nombre.clear();
            nombre += '?';
            break;
        }
        nombre += p == U',' ? '.' : static_cast<char>(p);
    }
    std::string_view chiffres(nombre);
    if (chiffres.size() > 1 && chiffres.front() == '+' && chiffres[1] != '-' && chiffres[1] != '+') chiffres.remove_prefix(1);
    double valeur = 0;
    const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
    if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) valeur = 0;

    std::u32string unite = mots.size() > 1 ? mots[1] : U"B";
    std::size_t longueur = 0;
    for (std::size_t i = 0; i < unite.size(); ++i) {
        if (u_isalpha(static_cast<UChar32>(unite[i]))) longueur = i + 1;
    }
    unite.resize(longueur);
    std::u32string majuscules;
    for (char32_t p : unite) majuscules += static_cast<char32_t>(u_toupper(static_cast<UChar32>(p)));
    for (std::size_t i; (i = majuscules.find(U"IB")) != std::u32string::npos;) majuscules.erase(i, 2);
    std::erase(majuscules, U'B');
    double multiplicateur = 1;
    if (majuscules.size() == 1) {
        switch (majuscules[0]) {
            case U'K': multiplicateur = 1024.0; break;
            case U'M': multiplicateur = 1048576.0; break;
            case U'G': multiplicateur = 1073741824.0; break;
            case U'T': multiplicateur = 1099511627776.0; break;
            default: break;
        }
    }
    const double octets = valeur * multiplicateur;
    if (std::isnan(octets) || octets <= 0) return 0;
    if (octets >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(octets);
}

std::uint64_t taille_journal(const std::atomic<bool>* annuler) {
    const std::uint64_t dossiers = taille_chemins({"/var/log/journal", "/run/log/journal"});
    // A journalctl that hangs (a journal on a dead disk) leaves the folders' size.
    const auto [code, sortie] = lancer_et_lire({"journalctl", "--disk-usage"}, 120, annuler);
    (void)code;
    const auto annonce = taille_apres_marqueur(sortie, "take up");
    return annonce && *annonce >= dossiers ? *annonce : dossiers;
}

std::uint64_t taille_chemins(const std::vector<fs::path>& chemins) {
    DejaVus vus;
    std::uint64_t total = 0;
    for (const auto& chemin : chemins) {
        // A measured root may be reached through a link; nothing below it is.
        parcourir(Descripteur(::open(chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), false, nullptr,
                  nettoyage::Suppression::ParAdministrateur,
                  [&](const std::string&, const std::string&, const struct stat& s) {
                      total += octets_une_fois(s, vus);
                  });
    }
    return total;
}

// --- Collecting and measuring ------------------------------------------------

std::vector<FichierCollecte> collecter_fichiers(const fs::path& dossier, std::uint64_t age_min,
                                                const std::optional<std::string>& motif, bool seulement_miens,
                                                bool inclure_masques) {
    DejaVus vus;
    std::vector<FichierCollecte> sortie;
    collecter_sous(dossier, age_min, motif, seulement_miens, inclure_masques, vus, nullptr,
                   nettoyage::Suppression::ParCeProcessus, sortie);
    return sortie;
}

std::vector<FichierCollecte> fichiers_a_supprimer(const std::vector<CheminArticle>& chemins) {
    return nettoyage::collecter(chemins).fichiers;
}

namespace nettoyage {

Collecte collecter(const std::vector<CheminArticle>& chemins, Suppression qui) {
    DejaVus vus;
    Montes montes;
    Collecte collecte;
    std::vector<FichierCollecte> trouves;
    visiter_entrees(
        chemins, qui, collecte.liens,
        [&](const CheminArticle::Fichier& f, const fs::path& parent, const struct stat& s) {
            FichierCollecte c;
            c.chemin = f.chemin;
            c.taille = octets_une_fois(s, vus);
            c.identite = identite_de(s);
            c.racine = parent;
            c.relatif = f.chemin.filename().string();
            trouves.push_back(std::move(c));
        },
        [&](const CheminArticle::Dossier& d) {
            collecter_sous(d.chemin, d.age_min, d.motif, d.seulement_miens, d.inclure_masques, vus, &montes, qui,
                           trouves, &collecte.liens_dessous);
        });
    collecte.montes = montes.size();
    // Only entries that nest can reach one path twice.
    if (chemins.size() < 2 || !entrees_imbriquees(chemins)) {
        collecte.fichiers = std::move(trouves);
        return collecte;
    }
    std::unordered_set<std::string> chemins_vus;
    for (auto& f : trouves) {
        if (chemins_vus.insert(f.chemin.string()).second) collecte.fichiers.push_back(std::move(f));
    }
    return collecte;
}

Mesure mesurer_fichiers(const std::vector<CheminArticle>& chemins, Suppression qui) {
    Mesure mesure;
    // Entries that nest may reach one path twice: only the list tells names apart.
    if (chemins.size() > 1 && entrees_imbriquees(chemins)) {
        auto collecte = collecter(chemins, qui);
        mesure.nombre = collecte.fichiers.size();
        for (const auto& f : collecte.fichiers) mesure.octets += f.taille;
        mesure.montes = collecte.montes;
        mesure.liens = std::move(collecte.liens);
        mesure.liens_dessous = collecte.liens_dessous;
        return mesure;
    }
    DejaVus vus;
    Montes montes;
    visiter_entrees(
        chemins, qui, mesure.liens,
        [&](const CheminArticle::Fichier&, const fs::path&, const struct stat& s) {
            ++mesure.nombre;
            mesure.octets += octets_une_fois(s, vus);
        },
        [&](const CheminArticle::Dossier& d) {
            parcourir_dossier(
                d.chemin, d.age_min, d.motif, d.seulement_miens, d.inclure_masques, &montes, qui,
                [&](const std::string&, const std::string&, const struct stat& s) {
                    ++mesure.nombre;
                    mesure.octets += octets_une_fois(s, vus);
                },
                &mesure.liens_dessous);
        });
    mesure.montes = montes.size();
    return mesure;
}

}  // namespace nettoyage

// --- Name patterns -----------------------------------------------------------

bool motif_correspond(std::string_view motif, std::string_view nom) {
    const auto m = points_de_code(motif);
    const auto n = points_de_code(nom);
    // Greedy matching with one resumption point per "*": the last star met takes
    // one more character each time the rest fails.
    std::size_t i = 0, j = 0;
    std::size_t etoile = std::string::npos, reprise = 0;
    while (j < n.size()) {
        if (i < m.size() && m[i] == U'*') {
            etoile = i++;
            reprise = j;
        } else if (i < m.size() && (m[i] == U'?' || m[i] == n[j])) {
            ++i;
            ++j;
        } else if (etoile != std::string::npos) {
            i = etoile + 1;
            j = ++reprise;
        } else {
            return false;
        }
    }
    while (i < m.size() && m[i] == U'*') ++i;
    return i == m.size();
}

// --- Deleting ----------------------------------------------------------------

void supprimer_dossiers_vides(const fs::path& dossier, std::uint64_t age_min, bool seulement_miens, uid_t uid,
                              std::int64_t maintenant) {
    nettoyage::supprimer_dossiers_vides_sauf(dossier, age_min, seulement_miens, uid, maintenant, false);
}

namespace nettoyage {

void supprimer_dossiers_vides_sauf(const fs::path& dossier, std::uint64_t age_min, bool seulement_miens, uid_t uid,
                                   std::int64_t maintenant, bool sauter_masques) {
    // Deepest first: a folder is judged once its own empty sub-folders are gone,
    // by its owner and age as they were before.
    Marche(sauter_masques, false, nullptr)
        .parcourir(Descripteur(::open(dossier.c_str(), ouverture_dossier)),
                   [](const std::string&, const std::string&, const struct stat&) {},
                   [&](int parent, const std::string& nom, const EtatDossier& e) {
                       if (seulement_miens && e.proprietaire != uid) return;
                       if (age_min != 0) {
                           const std::int64_t modif = e.modif < 0 ? 0 : e.modif;
                           const std::int64_t age = std::max<std::int64_t>(0, maintenant - modif);
                           if (static_cast<std::uint64_t>(age) < age_min) return;
                       }
                       ::unlinkat(parent, nom.c_str(), AT_REMOVEDIR);  // a folder that is not empty stays
                   });
}

BilanSuppression supprimer_fichiers(const std::vector<FichierCollecte>& fichiers, const std::atomic<bool>* annuler) {
    BilanSuppression bilan;
    // The folder of the previous file stays open: a walk lists a folder's files together.
    fs::path racine_ouverte;
    std::string dossier_ouvert;
    Descripteur dossier;
    int erreur_dossier = 0;
    bool premier = true;
    for (const auto& f : fichiers) {
        if (annuler && annuler->load()) break;
        const auto barre = f.relatif.rfind('/');
        const std::string sous = barre == std::string::npos ? std::string() : f.relatif.substr(0, barre);
        const std::string nom = barre == std::string::npos ? f.relatif : f.relatif.substr(barre + 1);
        if (premier || f.racine != racine_ouverte || sous != dossier_ouvert) {
            premier = false;
            racine_ouverte = f.racine;
            dossier_ouvert = sous;
            dossier = Descripteur(::open(f.racine.c_str(), ouverture_dossier));
            erreur_dossier = dossier.valide() ? 0 : errno;
            std::size_t debut = 0;
            while (dossier.valide() && debut < sous.size()) {
                auto fin = sous.find('/', debut);
                if (fin == std::string::npos) fin = sous.size();
                const std::string segment = sous.substr(debut, fin - debut);
                dossier = Descripteur(::openat(dossier.fd(), segment.c_str(), ouverture_dossier));
                if (!dossier.valide()) erreur_dossier = errno;
                debut = fin + 1;
            }
        }
        auto compter_supprime = [&] {
            ++bilan.supprimes;
            bilan.octets += f.taille;
        };
        if (!dossier.valide()) {
            // A folder that vanished took the file with it; one that turned into
            // a link (or anything else) is not followed, and the file stays.
            if (erreur_dossier == ENOENT) compter_supprime();
            else ++bilan.refuses;
            continue;
        }
        struct stat s {};
        if (::fstatat(dossier.fd(), nom.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) compter_supprime();
            else ++bilan.refuses;
            continue;
        }
        if (!S_ISREG(s.st_mode) || identite_de(s) != f.identite) {
            ++bilan.refuses;  // no longer the file that was collected
            continue;
        }
        if (::unlinkat(dossier.fd(), nom.c_str(), 0) == 0 || errno == ENOENT) {
            compter_supprime();
        } else if (errno == EBUSY || errno == ETXTBSY) {
            ++bilan.en_usage;
        } else {
            ++bilan.refuses;
        }
    }
    return bilan;
}

}  // namespace nettoyage

}  // namespace bv
