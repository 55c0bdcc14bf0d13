#include "ecriture_sure.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <system_error>

#include "chemins.hpp"
#include "configuration.hpp"
#include "hacheur.hpp"
#include "systeme.hpp"
#include "texte.hpp"

namespace bv {

namespace {

// Folders of the current path kept open: enough for the next file's folder to
// be near, few enough for several writers beside the walker.
constexpr std::size_t maillons_ouverts = 8;

// What a temporary name adds to the name it stands for: ".", then "." and the
// digits before the suffix.
constexpr std::size_t chiffres_alea = 16;
constexpr std::size_t chiffres_controle = 16;
constexpr std::size_t habillage = 2 + chiffres_alea + chiffres_controle + suffixe_temporaire.size();
constexpr std::string_view contexte_temporaire = "Brenvik Vodezevur : fichier en cours d'écriture";

enum class LectureCle { Lue, Absente, Refusee };

// Only a key that no one but the running user could have read is one; run as
// the administrator in someone else's folder, the key it gave them there.
LectureCle lire_cle(int dossier, CleTemporaires& cle) {
    const std::string nom(nom_cle_temporaires);
    const int fd = sans_interruption(
        [&] { return ::openat(dossier, nom.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) return errno == ENOENT ? LectureCle::Absente : LectureCle::Refusee;
    const Descripteur fichier(fd);
    struct stat st {};
    const auto personne = proprietaire_a_donner(dossier);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != ::geteuid() && !(personne && st.st_uid == personne->uid)) || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(cle.size()))
        return LectureCle::Refusee;
    std::size_t lus = 0;
    while (lus < cle.size()) {
        const ssize_t n = sans_interruption([&] { return ::read(fd, cle.data() + lus, cle.size() - lus); });
        if (n <= 0) return LectureCle::Refusee;
        lus += static_cast<std::size_t>(n);
    }
    return LectureCle::Lue;
}

// Writes a new key aside, then gives it the key's name unless one stands there
// already (another process may have made one meanwhile). False when nothing
// could be written.
bool creer_cle(int dossier) {
    const std::string nom(nom_cle_temporaires);
    const std::string provisoire = remplir(".{}.{}", {nom, hex_aleatoire(8)});
    const int fd = sans_interruption([&] {
        return ::openat(dossier, provisoire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0) return false;
    Descripteur fichier(fd);
    if (donner(fd, proprietaire_a_donner(dossier)) != 0) {
        ::unlinkat(dossier, provisoire.c_str(), 0);
        return false;
    }
    CleTemporaires cle;
    randombytes_buf(cle.data(), cle.size());
    bool ecrite = ecrire_tout(fd, reinterpret_cast<const char*>(cle.data()), cle.size()) && ::fsync(fd) == 0;
    sodium_memzero(cle.data(), cle.size());
    ecrite = fichier.fermer() == 0 && ecrite;
    if (ecrite) {
        int r = ::renameat2(dossier, provisoire.c_str(), dossier, nom.c_str(), RENAME_NOREPLACE);
        // A file system without the flag: a second name never replaces anything either.
        if (r != 0 && (errno == EINVAL || errno == ENOSYS))
            r = ::linkat(dossier, provisoire.c_str(), dossier, nom.c_str(), 0);
        ecrite = r == 0 || errno == EEXIST;
    }
    ::unlinkat(dossier, provisoire.c_str(), 0);
    return ecrite;
}

// The installation's key, read once; failing that, one of this process alone.
const CleTemporaires& cle_du_processus() {
    static const CleTemporaires cle = [] {
        if (const auto config = ouvrir_dossier_config())
            if (auto lue = cle_temporaires(config->fd())) return *lue;
        CleTemporaires propre;
        randombytes_buf(propre.data(), propre.size());
        return propre;
    }();
    return cle;
}

std::string controle_temporaire(std::string_view base, std::string_view alea) {
    Hacheur h(cle_du_processus());
    h.ajouter(contexte_temporaire);
    h.ajouter("\0", 1);
    h.ajouter(base);
    h.ajouter(alea);
    return h.hex().substr(0, chiffres_controle);
}

std::string alea_hex() {
    thread_local std::mt19937_64 moteur = [] {
        std::random_device source;
        std::seed_seq graine{source(), source(), source(), source()};
        return std::mt19937_64(graine);
    }();
    static constexpr char chiffres[] = "0123456789abcdef";
    std::uint64_t v = moteur();
    std::string texte(chiffres_alea, '0');
    for (std::size_t i = 0; i < chiffres_alea; ++i, v >>= 4) texte[i] = chiffres[v & 15];
    return texte;
}

bool hex_minuscule(std::string_view texte) {
    return std::all_of(texte.begin(), texte.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// With `meme_montage`, a disk mounted on the folder is not entered (EXDEV).
int ouvrir_dossier(int parent, const std::string& segment, bool meme_montage) {
    return sans_interruption([&] {
        if (meme_montage) {
            open_how comment{};
            comment.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            comment.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            return static_cast<int>(::syscall(SYS_openat2, parent, segment.c_str(), &comment, sizeof comment));
        }
        return ::openat(parent, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
}

// The open folder lists `nom` under that very name. Where names may hold "~", a
// file system of Windows also finds a folder by its short name ("APPDAT~1" for
// "AppData"): another folder than the name says, whose checks it would pass.
bool liste_sous_ce_nom(int dossier, const std::string& nom) {
    if (nom.find('~') == std::string::npos) return true;
    // Listed through a description of its own: other threads may list the same folder.
    auto flux = lister_dossier(Descripteur(::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!flux.valide()) return false;
    while (const dirent* e = flux.suivante())
        if (nom == e->d_name) return true;
    return false;
}

}  // namespace

std::string nom_temporaire(std::string_view nom) {
    std::string_view base = nom;
    if (base.size() > NAME_MAX - habillage) {
        base = base.substr(0, NAME_MAX - habillage);
        // Not in the middle of a character, for whoever lists the folder meanwhile.
        std::size_t fin = base.size();
        while (fin > 0 && (static_cast<unsigned char>(nom[fin]) & 0xC0) == 0x80) --fin;
        base = base.substr(0, fin);
    }
    const std::string alea = alea_hex();
    std::string texte;
    texte.reserve(base.size() + habillage);
    texte.append(".").append(base).append(".").append(alea).append(controle_temporaire(base, alea));
    texte.append(suffixe_temporaire);
    return texte;
}

std::optional<CleTemporaires> cle_temporaires(const std::filesystem::path& dossier) {
    // The folder itself is the user's (XDG_CONFIG_HOME) and may be a link.
    const int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const Descripteur config(fd);
    return cle_temporaires(config.fd());
}

std::optional<CleTemporaires> cle_temporaires(int dossier) {
    CleTemporaires cle;
    for (int essai = 0; essai < 2; ++essai) {
        switch (lire_cle(dossier, cle)) {
            case LectureCle::Lue: return cle;
            case LectureCle::Refusee: return std::nullopt;
            case LectureCle::Absente:
                if (!creer_cle(dossier)) return std::nullopt;
                break;
        }
    }
    return std::nullopt;
}

bool est_temporaire(std::string_view nom) {
    if (nom.size() < habillage || nom.front() != '.' || !nom.ends_with(suffixe_temporaire)) return false;
    const std::size_t debut = nom.size() - suffixe_temporaire.size() - chiffres_alea - chiffres_controle;
    if (nom[debut - 1] != '.') return false;
    const std::string_view alea = nom.substr(debut, chiffres_alea);
    const std::string_view controle = nom.substr(debut + chiffres_alea, chiffres_controle);
    if (!hex_minuscule(alea) || !hex_minuscule(controle)) return false;
    return controle_temporaire(nom.substr(1, debut - 2), alea) == controle;
}

std::optional<Proprietaire> proprietaire_a_donner(int dossier) {
    struct stat st {};
    if (::geteuid() != 0 || ::fstat(dossier, &st) != 0) return std::nullopt;
    return don_pour(st, ::geteuid(), ::getegid()).a_qui;
}

Don don_pour(const struct stat& dossier, uid_t euid, gid_t egid) {
    if (euid != 0 || (dossier.st_uid == euid && dossier.st_gid == egid)) return {};
    return {Proprietaire{dossier.st_uid, dossier.st_gid}};
}

int donner(int fd, const std::optional<Proprietaire>& proprietaire) {
    if (!proprietaire || ::fchown(fd, proprietaire->uid, proprietaire->gid) == 0) return 0;
    const int e = errno;
    return e == EPERM || e == ENOSYS || e == EOPNOTSUPP ? 0 : e;
}

Resultat<Descripteur> creer_dossier_dans(int dossier, const std::string& nom, unsigned mode,
                                         const std::optional<Proprietaire>& proprietaire) {
    if (::mkdirat(dossier, nom.c_str(), mode) != 0) return echec(texte_errno(errno));
    Descripteur fait(::openat(dossier, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fait.valide()) return echec(texte_errno(errno));
    struct stat st {};
    if (::fstat(fait.fd(), &st) != 0) return echec(texte_errno(errno));
    // Only the folder this process made is given: one put in its place meanwhile is someone else's.
    if (st.st_uid == ::geteuid())
        if (const int e = donner(fait.fd(), proprietaire ? proprietaire : proprietaire_a_donner(dossier)); e != 0)
            return echec(texte_errno(e));
    return fait;
}

Resultat<Descripteur> creer_dossiers(const std::filesystem::path& chemin, unsigned mode,
                                     const std::optional<Proprietaire>& proprietaire) {
    if (chemin.empty()) return echec(texte_errno(ENOENT));
    std::vector<std::string> noms;
    for (const auto& partie : chemin.relative_path()) noms.push_back(partie.string());
    while (!noms.empty() && noms.back().empty()) noms.pop_back();
    // Folders already there are only gone through: searching them is enough, as
    // for any path.
    constexpr int traverser = O_PATH | O_DIRECTORY | O_CLOEXEC;
    Descripteur courant(::open(chemin.is_absolute() ? "/" : ".", traverser));
    if (!courant.valide()) return echec(texte_errno(errno));
    for (std::size_t i = 0; i < noms.size(); ++i) {
        const std::string& nom = noms[i];
        Descripteur suivant(::openat(courant.fd(), nom.c_str(), traverser));
        if (!suivant.valide() && errno == ENOENT) {
            auto fait = creer_dossier_dans(courant.fd(), nom, i + 1 == noms.size() ? mode : 0777, proprietaire);
            if (!fait) {
                // Made meanwhile by someone else: theirs, taken as it is.
                suivant = Descripteur(::openat(courant.fd(), nom.c_str(), traverser));
                if (!suivant.valide()) return echec(fait.erreur());
            } else {
                suivant = std::move(*fait);
            }
        }
        if (!suivant.valide()) return echec(texte_errno(errno));
        courant = std::move(suivant);
    }
    return courant;
}

Statut creer_dossier_prive(const std::filesystem::path& chemin) {
    auto fait = creer_dossiers(chemin, 0700);
    if (!fait) return echec(fait.erreur());
    return {};
}

DossiersRencontres::DossiersRencontres() { ::clock_gettime(CLOCK_REALTIME_COARSE, &debut_); }

void DossiersRencontres::existant(std::string_view parent) {
    const std::lock_guard garde(verrou_);
    if (!existants_.contains(parent)) existants_.emplace(parent);
}

void DossiersRencontres::cree(std::string_view parent) {
    const std::lock_guard garde(verrou_);
    if (!crees_.contains(parent)) crees_.emplace(parent);
}

void DossiersRencontres::fait_ici(IdentiteFichier identite) {
    const std::lock_guard garde(verrou_);
    faits_ici_.insert(identite);
}

std::unique_lock<std::mutex> DossiersRencontres::creations() { return std::unique_lock(creations_); }

bool DossiersRencontres::est_fait_ici(IdentiteFichier identite) {
    const std::lock_guard garde(verrou_);
    return faits_ici_.contains(identite);
}

void DossiersRencontres::retirer_restes(DossierEcriture& racine) {
    std::vector<std::string> a_voir;
    {
        const std::lock_guard garde(verrou_);
        for (const auto& parent : existants_)
            if (!crees_.contains(parent)) a_voir.push_back(parent);
    }
    for (const auto& parent : a_voir) {
        auto dossier = racine.dossier(parent, false);
        if (!dossier) continue;
        for (const auto& nom : noms_du_dossier(*dossier)) {
            if (!est_temporaire(nom)) continue;
            struct stat st {};
            if (::fstatat(*dossier, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            const bool avant = st.st_mtim.tv_sec < debut_.tv_sec ||
                               (st.st_mtim.tv_sec == debut_.tv_sec && st.st_mtim.tv_nsec < debut_.tv_nsec);
            if (avant) ::unlinkat(*dossier, nom.c_str(), 0);
        }
    }
}

std::pair<std::string_view, std::string_view> separer_parent(std::string_view relatif) {
    const auto barre = relatif.rfind('/');
    if (barre == std::string_view::npos) return {{}, relatif};
    return {relatif.substr(0, barre), relatif.substr(barre + 1)};
}

Resultat<DossierEcriture> DossierEcriture::ouvrir(const std::filesystem::path& racine) {
    const int fd = ::open(racine.empty() ? "." : racine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
    DossierEcriture ouvert{Descripteur(fd)};
    ouvert.donner_a(proprietaire_a_donner(fd));
    return ouvert;
}

void DossierEcriture::noter(std::string_view parent, bool cree) {
    if (cree)
        rencontres_->cree(parent);
    else
        rencontres_->existant(parent);
}

// Opens again the folder at `jusqua` of the chain from the open one at `depuis`
// below it, through "..": each folder met must be the one met on the way down,
// else (moved meanwhile) false and nothing changes.
bool DossierEcriture::remonter(std::size_t depuis, std::size_t jusqua) {
    Descripteur courant;
    int fd = chaine_[depuis].fd.fd();
    for (std::size_t i = depuis; i-- > jusqua;) {
        const int f = sans_interruption([&] { return ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        Descripteur au_dessus(f);
        struct stat st {};
        if (f < 0 || ::fstat(f, &st) != 0 || identite_de(st) != chaine_[i].identite) return false;
        courant = std::move(au_dessus);
        fd = courant.fd();
    }
    chaine_[jusqua].fd = std::move(courant);
    return true;
}

Don DossierEcriture::don_de(const struct stat& st) {
    if (!moi_) moi_ = std::pair{::geteuid(), ::getegid()};
    return don_pour(st, moi_->first, moi_->second);
}

Don DossierEcriture::a_donner() {
    const bool racine = dernier_ == 0 || dernier_ > chaine_.size();
    if (racine && !don_racine_) {
        struct stat st {};
        don_racine_ = ::fstat(racine_.fd(), &st) == 0 ? don_de(st) : Don{};
    }
    return racine ? *don_racine_ : chaine_[dernier_ - 1].don;
}

Resultat<int> DossierEcriture::dossier(std::string_view parent, bool creer, unsigned mode) {
    refus_ouvert_ = -1;
    dernier_fait_ = false;
    dernier_ = 0;
    if (parent.empty()) {
        if (rencontres_ && !std::exchange(racine_notee_, true)) noter(parent, false);
        return racine_.fd();
    }
    // The first folder of the chain judged not to be written into, and why.
    const auto refus_de_chaine = [&](std::size_t jusqua) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < jusqua && i < chaine_.size(); ++i)
            if (chaine_[i].refus) return i;
        return std::nullopt;
    };
    std::vector<std::string_view> segments;
    for (std::size_t debut = 0;;) {
        const auto fin = parent.find('/', debut);
        segments.push_back(parent.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    const auto chemin_jusqua = [&](std::size_t n) {
        std::string texte;
        for (std::size_t i = 0; i <= n; ++i) texte.append(i ? "/" : "").append(segments[i]);
        return utf8_avec_remplacement(texte);
    };
    const auto refuser = [&](const RefusDossier& refus, std::size_t i) {
        return echec(refus.debut + chemin_jusqua(i) + refus.fin);
    };
    if (!chaine_.empty() && parent == chemin_chaine_ && chaine_.back().fd.valide()) {
        if (const auto r = refus_de_chaine(chaine_.size())) {
            refus_ouvert_ = chaine_.back().fd.fd();
            return refuser(*chaine_[*r].refus, *r);
        }
        dernier_fait_ = chaine_.back().fait;
        dernier_ = chaine_.size();
        return chaine_.back().fd.fd();
    }

    // Keep the folders shared with the last path; open the rest from the deepest
    // one still open.
    std::size_t communs = 0;
    while (communs < segments.size() && communs < chaine_.size() && chaine_[communs].segment == segments[communs])
        ++communs;
    chemin_chaine_.clear();
    std::size_t depart = communs;
    if (communs > 0 && !chaine_[communs - 1].fd.valide()) {
        // Closed since: reached again up from the deepest folder still open,
        // or down from the nearest one above, whichever is fewer folders away.
        std::size_t dessous = chaine_.size() - 1;
        while (dessous >= communs && !chaine_[dessous].fd.valide()) --dessous;
        std::size_t dessus = communs - 1;
        while (dessus > 0 && !chaine_[dessus - 1].fd.valide()) --dessus;
        const bool par_dessous = dessous >= communs && dessous - (communs - 1) < communs - dessus;
        if (!par_dessous || !remonter(dessous, communs - 1)) depart = dessus;
    }
    chaine_.resize(communs);

    // Below a refused folder nothing is made: what is there is only opened.
    std::optional<std::size_t> refuse = refus_de_chaine(depart);
    for (std::size_t i = depart; i < segments.size(); ++i) {
        const std::string segment(segments[i]);
        if (segment.empty() || segment == "." || segment == "..") {
            chaine_.resize(std::min(chaine_.size(), i));
            return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(parent)}));
        }
        const int au_dessus = i == 0 ? racine_.fd() : chaine_[i - 1].fd.fd();
        // Where folders are judged, one is made and known as made at once: another
        // thread finding it in between would take it for one already there.
        std::unique_lock<std::mutex> creations;
        const bool juges = juge_ && rencontres_;
        int fd = ouvrir_dossier(au_dessus, segment, meme_montage_);
        bool cree = false;
        // Where threads share a tree given to someone, a folder is made and given
        // at once: another thread finding it in between would take it for the
        // administrator's own, and keep for itself what it puts there.
        std::unique_lock<std::mutex> don_en_cours;
        if (fd < 0 && errno == ENOENT && creer && !refuse) {
            if (juges) creations = rencontres_->creations();
            if (dons_partages_ && proprietaire_) don_en_cours = std::unique_lock(*dons_partages_);
            if (::mkdirat(au_dessus, segment.c_str(), i + 1 == segments.size() ? mode : 0777) == 0)
                cree = true;
            else if (errno != EEXIST) {
                const int e = errno;
                chaine_.resize(std::min(chaine_.size(), i));
                return echec(texte_errno(e));
            }
            fd = ouvrir_dossier(au_dessus, segment, meme_montage_);
        }
        if (fd < 0) {
            const int e = errno;
            chaine_.resize(std::min(chaine_.size(), i));
            if ((e == ELOOP || e == ENOTDIR) && est_lien(au_dessus, segment.c_str()))
                return echec(std::string(debut_lien_refuse) + chemin_jusqua(i));
            if (e == EXDEV) return echec(std::string(debut_montage_refuse) + chemin_jusqua(i));
            if (refuse) return refuser(*chaine_[*refuse].refus, *refuse);
            return echec(texte_errno(e));
        }
        Descripteur ouvert(fd);
        struct stat st {};
        bool vu = ::fstat(fd, &st) == 0;
        int erreur_stat = errno;
        // Only the folder this process made is given: one put in its place meanwhile is someone else's.
        if (cree && vu && proprietaire_ && st.st_uid == ::geteuid()) {
            if (const int e = donner(fd, proprietaire_); e != 0) {
                chaine_.resize(std::min(chaine_.size(), i));
                return echec(remplir("{} : {}", {chemin_jusqua(i), texte_errno(e)}));
            }
            vu = ::fstat(fd, &st) == 0;
            erreur_stat = errno;
        }
        if (don_en_cours) don_en_cours.unlock();
        // Found still the administrator's in a tree given to someone: perhaps one
        // another thread is giving now. Once it has, it is seen as it is.
        if (!cree && vu && dons_partages_ && proprietaire_ && !don_de(st).a_qui) {
            const std::lock_guard attendre(*dons_partages_);
            vu = ::fstat(fd, &st) == 0;
            erreur_stat = errno;
        }
        // Made by this run, here or by another thread: it holds only what this run put there.
        bool fait_ici = cree;
        if (rencontres_ && vu && cree) rencontres_->fait_ici(identite_de(st));
        if (rencontres_ && vu && !cree) fait_ici = rencontres_->est_fait_ici(identite_de(st));
        if (juges && vu && !fait_ici && !creations) {
            // Another thread may have just made it and not noted it yet: once it has
            // let go, it is known.
            creations = rencontres_->creations();
            fait_ici = rencontres_->est_fait_ici(identite_de(st));
        }
        if (creations) creations.unlock();
        std::optional<RefusDossier> refus;
        if (juge_) {
            if (!vu) {
                chaine_.resize(std::min(chaine_.size(), i));
                return echec(texte_errno(erreur_stat));
            }
            const Rencontre rencontre = i < chaine_.size() ? Rencontre::Rouvert
                                        : fait_ici         ? Rencontre::Fait
                                                           : Rencontre::Trouve;
            refus = juge_(fd, st, segment, rencontre);
            if (refus && !refus->consultable) {
                chaine_.resize(std::min(chaine_.size(), i));
                return refuser(*refus, i);
            }
        }
        if (!fait_ici && !liste_sous_ce_nom(au_dessus, segment)) {
            chaine_.resize(std::min(chaine_.size(), i));
            return echec(std::string(debut_nom_court_refuse) + chemin_jusqua(i));
        }
        // Opened again: made by this run or not, judged or not, as when first met.
        const Don don = vu ? don_de(st) : Don{};
        if (i < chaine_.size()) {
            chaine_[i].fd = std::move(ouvert);
            chaine_[i].identite = identite_de(st);
            chaine_[i].don = don;
        } else {
            chaine_.push_back({segment, std::move(ouvert), cree, fait_ici, identite_de(st), std::move(refus), don});
        }
        if (!refuse && chaine_[i].refus) refuse = i;
        // Those far above are closed on the way down, not once at the bottom.
        if (i >= maillons_ouverts) chaine_[i - maillons_ouverts].fd = Descripteur();
    }
    chemin_chaine_ = std::string(parent);
    // Made by this run, on this thread or another one on its way further down: it
    // holds nothing a cut run left.
    if (rencontres_) noter(parent, chaine_.back().cree || chaine_.back().fait);
    if (refuse) {
        refus_ouvert_ = chaine_.back().fd.fd();
        return refuser(*chaine_[*refuse].refus, *refuse);
    }
    dernier_fait_ = chaine_.back().fait;
    dernier_ = chaine_.size();
    return chaine_.back().fd.fd();
}

EcrituresParFil::EcrituresParFil(int racine, DossiersRencontres* rencontres, bool meme_montage, JugeDossier juge,
                                 std::optional<Proprietaire> proprietaire)
    : racine_(::fcntl(racine, F_DUPFD_CLOEXEC, 0)),
      erreur_(racine_.valide() ? 0 : errno),
      rencontres_(rencontres),
      meme_montage_(meme_montage),
      juge_(std::move(juge)),
      proprietaire_(proprietaire ? proprietaire : proprietaire_a_donner(racine)) {}

Resultat<DossierEcriture*> EcrituresParFil::du_fil() {
    const std::lock_guard garde(verrou_);
    auto& propre = fils_[std::this_thread::get_id()];
    if (!propre) {
        const int fd = racine_.valide() ? ::fcntl(racine_.fd(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) return echec(texte_errno(racine_.valide() ? errno : erreur_));
        propre = std::make_unique<DossierEcriture>(Descripteur(fd));
        if (meme_montage_) propre->rester_sur_son_montage();
        propre->juger_avec(juge_);
        propre->donner_a(proprietaire_);
        propre->partager_dons(&dons_);
        propre->noter_dans(rencontres_);
    }
    return propre.get();
}

FichierTemporaire::FichierTemporaire(int dossier, std::string nom, unsigned mode,
                                     const std::optional<Proprietaire>& proprietaire)
    : FichierTemporaire(dossier, std::move(nom), mode, Don{proprietaire ? proprietaire : proprietaire_a_donner(dossier)}) {}

FichierTemporaire::FichierTemporaire(int dossier, std::string nom, unsigned mode, const Don& don) : dossier_(dossier) {
    // A name already taken is someone else's file: another name is drawn.
    int fd = -1;
    for (int essai = 0; essai < 16; ++essai) {
        temporaire_ = bv::nom_temporaire(nom);
        fd = ::openat(dossier_, temporaire_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        erreur_ = errno;
        fini_ = true;
    }
    fd_ = Descripteur(fd);
    // Made here and now (O_EXCL): it is this process's own to give.
    if (fd >= 0) {
        if (const int e = donner(fd, don.a_qui); e != 0) {
            abandonner();
            erreur_ = e;
        }
    }
}

int FichierTemporaire::renommer(const std::string& final, bool remplacer) {
    if (fini_) return EBADF;
    if (const int e = fermer(); e != 0) return e;
    int r;
    if (remplacer) {
        r = ::renameat(dossier_, temporaire_.c_str(), dossier_, final.c_str());
    } else {
        r = ::renameat2(dossier_, temporaire_.c_str(), dossier_, final.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: the check and the rename are then two steps.
            struct stat st {};
            if (::fstatat(dossier_, final.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
            r = ::renameat(dossier_, temporaire_.c_str(), dossier_, final.c_str());
        }
    }
    if (r != 0) return errno;
    fini_ = true;
    return 0;
}

int FichierTemporaire::abandonner() {
    if (fini_) return 0;
    fd_ = Descripteur();
    fini_ = true;
    return ::unlinkat(dossier_, temporaire_.c_str(), 0) == 0 ? 0 : errno;
}

Statut ecrire_dans(int dossier, std::string_view nom, std::string_view contenu, double date,
                   const std::optional<Proprietaire>& proprietaire) {
    const std::string n(nom);
    const auto echouer = [&](int e) { return echec(remplir("{} : {}", {utf8_avec_remplacement(n), texte_errno(e)})); };
    // A link put there after this look is replaced by the rename, never written through.
    if (est_lien(dossier, n.c_str())) return echec(std::string(debut_lien_refuse) + utf8_avec_remplacement(n));
    FichierTemporaire fichier(dossier, n, 0666, proprietaire);
    if (!fichier.ouvert()) return echouer(fichier.erreur());
    if (!ecrire_tout(fichier.fd(), contenu.data(), contenu.size())) return echouer(errno);
    if (date > 0) fixer_date_modif_fd(fichier.fd(), date);
    if (const int e = fichier.renommer(n, true); e != 0) return echouer(e);
    return {};
}

Statut ecrire_sous(const std::filesystem::path& racine, std::string_view relatif, std::string_view contenu,
                   double date, const std::optional<Proprietaire>& proprietaire) {
    auto ouverte = DossierEcriture::ouvrir(racine);
    if (!ouverte) return echec(ouverte.erreur());
    if (proprietaire) ouverte->donner_a(proprietaire);
    const auto [parent, nom] = separer_parent(relatif);
    if (nom.empty()) return echec(remplir("Chemin refusé : {}", {utf8_avec_remplacement(relatif)}));
    auto dossier = ouverte->dossier(parent);
    if (!dossier) return echec(dossier.erreur());
    return ecrire_dans(*dossier, nom, contenu, date, proprietaire);
}

}  // namespace bv
