// The capture engine: the chosen elements walked, their files stored by workers
// through the destination, databases with their journals as one state, and the
// site-password exports sealed.
//
// Sections, in order (each opens with a "// --- ... ---" banner):
//   Texts and limits
//   Site-password exports attached in clear
//   Reading a source file
//   Lots, and databases grouped with their journals
//   The run: elements and their sources walked
//   Lots handed to workers
//   A database and its journals stored as one state
//   One file stored
//   Lots taken back in order
//   The password step: exports sealed
//   The end: manifest and control table; the run's state
//   Entry points

#include "capture/capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture/fichiers_reglages.hpp"
#include "capture/mots_de_passe.hpp"
#include "capture/prelecture.hpp"
#include "commun/affichage.hpp"
#include "commun/arborescence.hpp"
#include "commun/atelier.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "commun/version.hpp"
#include "elements/catalogue.hpp"
#include "elements/export_mots_de_passe.hpp"
#include "modele/hachage_blocs.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

// --- Texts and limits --------------------------------------------------------

constexpr std::string_view marque_verrou = "VERROU:";
constexpr std::string_view texte_verrou =
    "fichier ouvert par un programme (fermez-le, ou cochez la copie par cliché)";
constexpr std::string_view texte_doublon =
    "non copié : un autre fichier de la capture est déjà enregistré sous ce nom";
constexpr std::string_view texte_non_copie = "non copié";
constexpr std::string_view texte_pas_un_fichier = "n'est pas un fichier";
constexpr std::string_view texte_modifie =
    "modifié pendant la copie (fermez le programme qui l'utilise, puis relancez la capture)";
// Copies of a file that another program writes meanwhile, before it is left out.
constexpr int copies_max = 3;
// Left to such a program between two copies, to finish what it writes.
constexpr auto pause_entre_copies = std::chrono::milliseconds(200);
constexpr std::string_view texte_export_clair = texte_export_non_copie;
constexpr std::string_view texte_groupe =
    "non copié : une base de données et ses journaux se copient ensemble, et {} ne l'a pas été";
// The files a database keeps beside it (SQLite's names): the database and they
// are one state, stored together or not at all.
constexpr std::array<std::string_view, 3> suffixes_journal{"-journal", "-wal", "-shm"};
constexpr std::string_view entete_sqlite{"SQLite format 3\0", 16};
constexpr std::string_view texte_sans_code = "code de protection requis pour les mots de passe des sites";
constexpr std::string_view texte_remplace = "le fichier joint a été remplacé depuis : ni chiffré ni effacé";
constexpr std::string_view texte_plus_un_export =
    "le fichier joint n'est plus un export de mots de passe : ni chiffré ni effacé";
constexpr std::size_t erreurs_max = 500;
constexpr std::size_t en_ligne_max = 500;

// A regular file where the path leads.
std::optional<struct stat> fichier_regulier(const std::filesystem::path& chemin) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

// --- Site-password exports attached in clear ---------------------------------

// One site-password export attached to the capture, as the capture found it at
// its start: `identite` is set when it is to be sealed, otherwise `refus` says why not.
struct ExportJoint {
    std::string navigateur;
    // How the texts name the browser.
    std::string libelle;
    std::filesystem::path fichier;
    std::optional<IdentiteFichier> identite;
    std::string refus;
};

// The site-password exports of the capture, known by their file rather than by
// a name: met under a second name, or through a link named as an element's
// source, it is the same file. They reach the migration folder only encrypted,
// by the password step, never among an element's files. A file that is no
// longer the one the user attached, or no export, is none of them: the walk
// judges it like any other file. A file is sealed for one browser only, the
// first it was attached to: a second seal would find it wiped.
class ExportsClairs {
public:
    explicit ExportsClairs(const OptionsCapture& options) {
        for (const auto& [navigateur, chemin] : options.fichiers_mots_de_passe) {
            ExportJoint joint{navigateur, libelle_navigateur(navigateur), chemin, std::nullopt, {}};
            auto examine = examiner_export(chemin);
            if (!examine) {
                joint.refus = examine.erreur() == texte_pas_un_export ? std::string(texte_plus_un_export)
                                                                      : examine.erreur();
            } else {
                joint.fichier = examine->fichier;
                const auto attendue = options.identites_exports.find(chemin);
                // Only a browser whose id may name the sealed file can take it first.
                const auto premier = std::find_if(joints_.begin(), joints_.end(), [&](const ExportJoint& j) {
                    return j.identite == examine->identite && verifier_relatif(j.navigateur).ok();
                });
                if (attendue != options.identites_exports.end() && attendue->second != examine->identite)
                    joint.refus = std::string(texte_remplace);
                else if (premier != joints_.end())
                    joint.refus = remplir("ce fichier est déjà joint pour {}", {premier->libelle});
                else
                    joint.identite = examine->identite;
            }
            joints_.push_back(std::move(joint));
        }
    }
    bool contient(IdentiteFichier identite) const {
        return std::any_of(joints_.begin(), joints_.end(), [&](const ExportJoint& j) { return j.identite == identite; });
    }
    const std::vector<ExportJoint>& joints() const { return joints_; }

private:
    std::vector<ExportJoint> joints_;
};

Resultat<std::string> lire_tout(int fd) {
    std::string contenu;
    // Sized once, so that no copy of the clear text is left behind in freed memory.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0)
        contenu.reserve(static_cast<std::size_t>(st.st_size) + 65536);
    LecteurDescripteur lecteur(fd);
    for (;;) {
        const std::size_t deja = contenu.size();
        contenu.resize(deja + 65536);
        auto lu = lecteur.lire(contenu.data() + deja, 65536);
        if (!lu) {
            sodium_memzero(contenu.data(), contenu.size());
            return echec(lu.erreur());
        }
        contenu.resize(deja + *lu);
        if (*lu == 0) break;
    }
    return contenu;
}

// --- Reading a source file ---------------------------------------------------

// What a source file was taken to be when its copy began: as the walk saw it,
// for a walked file, or as its open descriptor told. Its end must find it so.
struct EtatSource {
    std::uint64_t octets = 0;
    double date_modif = 0.0;
    timespec changement{};
    IdentiteFichier identite;

    static EtatSource de(const struct stat& st) {
        return {static_cast<std::uint64_t>(st.st_size), date_modif_de(st), st.st_ctim, identite_de(st)};
    }
    static EtatSource de(const EntreeArbre& entree) {
        return {entree.octets, entree.date_modif, entree.changement, entree.identite};
    }
    // `st`, the status of the open file now: still that regular file, unwritten.
    bool meme_etat(const struct stat& st) const {
        const EtatSource maintenant = de(st);
        return S_ISREG(st.st_mode) && identite == maintenant.identite && octets == maintenant.octets &&
               std::memcmp(&date_modif, &maintenant.date_modif, sizeof date_modif) == 0 &&
               changement.tv_sec == maintenant.changement.tv_sec && changement.tv_nsec == maintenant.changement.tv_nsec;
    }
};

// A source file read through its open descriptor. Its first block is read once,
// both to judge the file and to be stored: what was judged is exactly what is
// stored, and a small file costs one read. Its end is the size it had when its
// copy began, and there it must still be as it was then, or another program
// wrote it meanwhile: the read then fails (`modifie`) rather than end a copy
// that matches no state of the file. Only its descriptor's status is asked
// again, in place of the read that would find the end. A walked file starts
// from the walk's view of it, which that status then checks: the same file,
// still regular, unwritten since.
class LecteurFichier final : public LecteurSource {
public:
    LecteurFichier(int fd, const EtatSource& etat, bool anticiper, Droits droits, const ExportsClairs& exports)
        : fd_(fd), anticiper_(anticiper), exports_(exports), etat_(etat) {
        brut_.emplace(fd, anticiper, droits);
    }

    const EtatSource& etat() const { return etat_; }
    // Whether a read found the file written by someone else since the copy began.
    bool modifie() const { return modifie_; }
    // Bytes handed out since the copy began.
    std::uint64_t rendus() const { return rendus_; }

    // Reads the first block (enough of it to judge the file), and checks the end
    // already when the whole file is in it; the system's text on failure.
    Resultat<std::string_view> commencer() {
        premier_ = HachageBlocs::premier_tampon();
        const auto voulu = std::min<std::uint64_t>(etat_.octets, debut_export_mots_de_passe);
        std::size_t lus = 0;
        // Read once at least: a file that says it is empty may still hold bytes, or fail.
        do {
            auto lu = lire_fichier(premier_ + lus, taille_premier_bloc - lus);
            if (!lu) return echec(lu.erreur());
            if (*lu == 0) break;
            lus += *lu;
        } while (lus < voulu);
        taille_premier_ = lus;
        // Found empty, it was empty then: nothing in it can have changed.
        if (etat_.octets == 0) verifie_ = true;
        if (position_ == etat_.octets && !verifie_)
            if (auto fin = verifier_fin(); !fin) return echec(fin.erreur());
        return std::string_view(premier_, lus);
    }

    // Back to the start of the file, as it now is, for another copy.
    Statut recommencer() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return echec(texte_errno(errno));
        // Whatever now stands under the name walked.
        if (!S_ISREG(st.st_mode)) return echec(std::string(texte_pas_un_fichier));
        if (exports_.contient(identite_de(st))) return echec(std::string(texte_export_clair));
        if (::lseek(fd_, 0, SEEK_SET) != 0) return echec(texte_errno(errno));
        etat_ = EtatSource::de(st);
        brut_.emplace(fd_, anticiper_, brut_->droits());
        position_ = rendus_ = 0;
        remis_ = taille_premier_ = 0;
        verifie_ = modifie_ = false;
        return {};
    }

    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        if (remis_ < taille_premier_) {
            const std::size_t n = std::min(taille, taille_premier_ - remis_);
            // A folder destination asks for it right where it was read.
            if (tampon != premier_ + remis_) std::memmove(tampon, premier_ + remis_, n);
            remis_ += n;
            rendus_ += n;
            return n;
        }
        if (position_ == etat_.octets) {
            if (!verifie_)
                if (auto fin = verifier_fin(); !fin) return echec(fin.erreur());
            return std::size_t{0};
        }
        auto lu = lire_fichier(tampon, taille);
        if (lu) rendus_ += *lu;
        return lu;
    }
    Droits droits() const override { return brut_->droits(); }

private:
    // What the first read takes: a document whole, but only the start of a
    // large file, whose rest goes straight into the destination's blocks. It is
    // read into the block the folder destination then stores it from (the
    // copying thread's first hashing block), so that it costs no buffer of its
    // own nor a copy; the stream to the new PC copies it into its frame.
    static constexpr std::size_t taille_premier_bloc = 256 * 1024;
    static_assert(taille_premier_bloc <= HachageBlocs::bloc);

    std::string signaler_modifie() {
        modifie_ = true;
        return std::string(texte_modifie);
    }

    // One read; past the size the file had, or short of it, the file has changed.
    Resultat<std::size_t> lire_fichier(char* tampon, std::size_t taille) {
        auto lu = brut_->lire(tampon, taille);
        if (!lu) return lu;
        position_ += *lu;
        if (position_ > etat_.octets || (*lu == 0 && position_ < etat_.octets)) return echec(signaler_modifie());
        return lu;
    }

    Statut verifier_fin() {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return echec(texte_errno(errno));
        if (!etat_.meme_etat(st)) return echec(signaler_modifie());
        verifie_ = true;
        return {};
    }

    int fd_;
    bool anticiper_;
    const ExportsClairs& exports_;
    // The reads themselves, from where the copy began.
    std::optional<LecteurDescripteur> brut_;
    EtatSource etat_;
    std::uint64_t position_ = 0;  // read from the file
    std::uint64_t rendus_ = 0;    // handed out
    char* premier_ = nullptr;
    std::size_t taille_premier_ = 0, remis_ = 0;
    bool verifie_ = false, modifie_ = false;
};

// A source file, opened from its folder's descriptor. Without blocking, so that
// a pipe put in place of the file cannot hold the capture (a regular file reads
// the same either way). A walked file must still be the file the walk saw, never
// a link put in its place: its copy starts from the walk's view of it, which its
// end checks (`LecteurFichier`), so that no status is asked before it is read.
// A source named by its path is read where it leads, and checked once open,
// since an export may have been moved onto that name. `etat`, `mode`: what the
// file is taken to be, and its permission bits.
Resultat<Descripteur> ouvrir_source(const EntreeArbre& entree, const ExportsClairs& exports, EtatSource& etat,
                                    unsigned& mode) {
    const bool marche = entree.dossier != AT_FDCWD;
    const int drapeaux = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (marche ? O_NOFOLLOW : 0);
    const int fd = sans_interruption([&] { return ::openat(entree.dossier, entree.chemin_absolu.c_str(), drapeaux); });
    if (fd < 0) return echec(texte_errno(errno));
    Descripteur fichier(fd);
    if (marche) {
        etat = EtatSource::de(entree);
        mode = entree.mode;
        return fichier;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return echec(texte_errno(errno));
    if (!S_ISREG(st.st_mode)) return echec(std::string(texte_pas_un_fichier));
    if (exports.contient(identite_de(st))) return echec(std::string(texte_export_clair));
    etat = EtatSource::de(st);
    mode = st.st_mode & 07777;
    return fichier;
}

// --- Lots, and databases grouped with their journals -------------------------

// Files stored one after the other by one worker: the files of one folder, or
// one large file, with what came of each, taken back in list order.
struct Lot {
    std::vector<EntreeArbre> fichiers;
    // Per file: the journal line of a file refused before any copy (empty: to copy).
    std::vector<std::string> refus;
    // Per file: how many files, from it on, are stored as one (a database and its
    // journals), 0 for the files after the first; empty when every file is alone.
    std::vector<std::uint8_t> groupes;
    // The folder the files are opened from, kept open until the lot is taken back.
    std::shared_ptr<Descripteur> dossier;
    // Its permission bits (those of a new folder when the files are named by their path).
    unsigned mode_dossier = 0777;
    // Its place in the order lots are handed out, and its element's step.
    std::uint64_t rang = 0;
    std::shared_ptr<const std::string> etape;
    // Where its files lie on this PC, as the person is told: the source path,
    // followed by a file's relative path less its first `prefixe` bytes (none
    // when `prefixe` is npos: the source is the file).
    std::string racine;
    std::size_t prefixe = std::string::npos;

    struct Issue {
        std::optional<std::string> empreinte;  // stored, or found already stored
        std::uint64_t octets = 0;              // its size then
        std::string ligne;                     // journal line (not stored)
        bool export_laisse = false;            // a password export left where it is
    };
    // One per file handled, in order; the first `issues.size()` files.
    std::vector<Issue> issues;
    // The text that ends the run after the files handled (a destination failure, a cancel).
    std::optional<std::string> arret;
};

// Where the files of a lot lie on this PC (see `Lot`).
struct Origine {
    std::string racine;
    std::size_t prefixe = std::string::npos;
};

// The files of one folder put in the order they are stored, as units stored as
// one: a database followed by the journal files beside it, or one file. Each
// unit is (first index, count).
std::vector<std::pair<std::size_t, std::size_t>> regrouper(std::vector<EntreeArbre>& fichiers) {
    const auto nom = [](const EntreeArbre& f) -> const std::string& { return f.chemin_absolu.native(); };
    const auto suffixe_de = [](std::string_view n) -> std::optional<std::size_t> {
        for (std::size_t s = 0; s < suffixes_journal.size(); ++s)
            if (n.size() > suffixes_journal[s].size() && n.ends_with(suffixes_journal[s])) return s;
        return std::nullopt;
    };
    std::vector<std::pair<std::size_t, std::size_t>> unites;
    const bool journaux = std::any_of(fichiers.begin(), fichiers.end(), [&](const EntreeArbre& f) {
        return f.dossier != AT_FDCWD && suffixe_de(nom(f));
    });
    if (!journaux) {
        for (std::size_t i = 0; i < fichiers.size(); ++i) unites.emplace_back(i, 1);
        return unites;
    }
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < fichiers.size(); ++i) index.emplace(nom(fichiers[i]), i);
    // Per database, its journals by suffix; per journal, its database.
    std::vector<std::array<std::size_t, 3>> membres(fichiers.size(), {SIZE_MAX, SIZE_MAX, SIZE_MAX});
    std::vector<std::size_t> tete(fichiers.size(), SIZE_MAX);
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        const std::string& n = nom(fichiers[i]);
        const auto s = suffixe_de(n);
        if (!s) continue;
        const auto base = index.find(std::string_view(n).substr(0, n.size() - suffixes_journal[*s].size()));
        if (base == index.end()) continue;
        membres[base->second][*s] = i;
        tete[i] = base->second;
    }
    std::vector<EntreeArbre> ordonnes;
    ordonnes.reserve(fichiers.size());
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        // A journal goes with its database, unless that one is itself a journal's name.
        if (tete[i] != SIZE_MAX && tete[tete[i]] == SIZE_MAX) continue;
        const std::size_t debut = ordonnes.size();
        ordonnes.push_back(std::move(fichiers[i]));
        if (tete[i] == SIZE_MAX)
            for (const std::size_t m : membres[i])
                if (m != SIZE_MAX) ordonnes.push_back(std::move(fichiers[m]));
        unites.emplace_back(debut, ordonnes.size() - debut);
    }
    fichiers = std::move(ordonnes);
    return unites;
}

// Files from this size on are a worker's task on their own, so that two of them
// are copied side by side rather than one after the other with their folder.
constexpr std::uint64_t gros_fichier = HachageBlocs::seuil_parallele;
// Tasks handed out ahead of the one taken back: enough to keep every worker busy
// behind a large file, few enough that open folders and file lists stay bounded.
constexpr std::size_t lots_par_ouvrier = 16;

// --- The run: elements and their sources walked ------------------------------

// The state of one run; each method's error ends the run with its text.
class Capture {
public:
    Capture(const OptionsCapture& options, Destination& destination, Progression& progression,
            const std::filesystem::path& travail)
        : options_(options),
          destination_(destination),
          progression_(progression),
          travail_(travail),
          exports_(options),
          atelier_(std::min(destination.ecritures_simultanees(), AtelierOrdonne::ouvriers_conseilles()),
                   lots_par_ouvrier * AtelierOrdonne::ouvriers_conseilles()) {}

    ResultatCapture executer() {
        if (auto debut = commencer(); !debut) return echec(debut.erreur());
        for (const Element& element : options_.elements)
            if (auto ok = capturer_element(element); !ok) return echec(ok.erreur());
        // The elements' counts are whole only once every file is back.
        if (!atelier_.attendre()) return echec(statut_.erreur());
        // However the workers finished, the files end on the last one of the list,
        // unless it belongs to an element before the one now named.
        if (!dernier_.empty() && etape_dernier_ == en_cours_.etape_courante())
            progression_.definir_detail(std::move(dernier_));
        if (auto ok = capturer_mots_de_passe(); !ok) return echec(ok.erreur());
        return terminer();
    }

private:
    bool annule() const { return progression_.annuler.load(); }

    Statut commencer() {
        manifeste_.app = "Brenvik Vodezevur";
        manifeste_.format = 2;
        manifeste_.version = std::string(version_programme);
        manifeste_.mode = options_.mode;
        manifeste_.date = date_locale("%Y-%m-%dT%H:%M:%S");
        manifeste_.pc = nom_ordinateur();
        manifeste_.profil = texte_chemin(options_.dossier_profil);
        manifeste_.utilisateur = nom_de_fichier(options_.dossier_profil);
        manifeste_.client = options_.client;
        manifeste_.tech = options_.technicien;
        manifeste_.nettoyage = options_.octets_liberes;
        manifeste_.vss = options_.cliche_windows;
        if (const auto code = code_de_scellement(options_)) {
            auto temoin = creer_temoin(*code);
            if (!temoin) return echec(temoin.erreur());
            manifeste_.temoin = std::move(*temoin);
        }
        return {};
    }

    Statut capturer_element(const Element& element) {
        if (annule()) return echec(std::string(texte_transfert_annule));
        en_cours_.etape(element.nom);

        // Counted as its files come back, while the next elements are walked.
        const std::size_t man = manifeste_.elements.size();
        mesures_.emplace_back();
        manifeste_.elements.push_back({element.id, element.cat, element.nom, 0, 0, element.note, element.origine, {}, {}});
        for (const auto& source : element.sources) manifeste_.elements[man].prefixes.push_back(source.stockage);

        std::vector<EntreeArbre> generes;
        if (element.special) {
            // The steps write into the work folder: what an earlier one left there
            // must have been stored first.
            if (!atelier_.attendre()) return statut_;
            auto produits = produire_fichiers_reglages(element, travail_, options_);
            if (!produits) {
                progression_.journaliser(remplir("{} : {}", {element.nom, produits.erreur()}));
            } else {
                for (auto& g : *produits) {
                    const auto [taille, date] = taille_et_date_modif(g.local);
                    generes.push_back({std::move(g.local), std::move(g.stockage), taille, date});
                }
            }
        }
        if (!generes.empty() && !confier(std::move(generes), nullptr, man)) return statut_;
        for (const auto& source : element.sources)
            if (auto ok = capturer_source(element, source, man); !ok) return ok;
        return {};
    }

    // A folder is stored as it is walked, folder by folder: the profile's file list
    // is never held whole, and each file is opened from its folder's descriptor,
    // never by a path that a folder swapped for a link could lead elsewhere.
    Statut capturer_source(const Element& element, const SourceElement& source, std::size_t man) {
        if (const auto st = fichier_regulier(source.chemin)) {
            const auto [taille, date] = taille_et_date_modif(source.chemin);
            mesures_[man].octets += taille;
            ++mesures_[man].fichiers;
            if (exports_.contient(identite_de(*st))) return {};
            if (!confier({{source.chemin, source.stockage, taille, date}}, nullptr, man, 0777,
                         {texte_chemin(source.chemin), std::string::npos}))
                return statut_;
            return {};
        }
        const int fd = ::open(source.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // A missing source is an element with nothing to store, not a failure.
            if (errno != ENOENT && errno != ENOTDIR)
                progression_.journaliser(remplir("{} : {}", {source.stockage, texte_errno(errno)}));
            return {};
        }
        const Descripteur racine(fd);
        const bool complet = parcourir_dossiers(
            racine.fd(), element.exclusions, &progression_.annuler,
            [&](const DossierVu& dossier, std::vector<EntreeArbre>& fichiers) {
                // The walk closes the folder once it has moved on; the lots keep their own.
                const int copie = ::fcntl(dossier.fd, F_DUPFD_CLOEXEC, 0);
                if (copie < 0) {
                    statut_ = echec(remplir("{} : {}", {source.stockage, texte_errno(errno)}));
                    return false;
                }
                auto ouvert = std::make_shared<Descripteur>(copie);
                const Origine origine{texte_chemin(source.chemin), source.stockage.size() + 1};
                for (const auto& f : fichiers) mesures_[man].octets += f.octets;
                mesures_[man].fichiers += fichiers.size();
                std::erase_if(fichiers, [&](const EntreeArbre& f) { return exports_.contient(f.identite); });
                const auto unites = regrouper(fichiers);
                const bool groupes = unites.size() < fichiers.size();
                std::vector<EntreeArbre> lot;
                std::vector<std::uint8_t> tailles;
                const auto remettre = [&] {
                    return confier(std::exchange(lot, {}), ouvert, man, dossier.mode, origine,
                                   std::exchange(tailles, {}));
                };
                for (const auto& [debut, nombre] : unites) {
                    std::uint64_t octets = 0;
                    for (std::size_t k = 0; k < nombre; ++k) octets += fichiers[debut + k].octets;
                    const bool gros = octets >= gros_fichier && atelier_.parallele();
                    if (gros && !lot.empty() && !remettre()) return false;
                    for (std::size_t k = 0; k < nombre; ++k) {
                        EntreeArbre& f = fichiers[debut + k];
                        f.relatif = source.stockage + "/" + f.relatif;
                        f.dossier = copie;
                        lot.push_back(std::move(f));
                        if (groupes) tailles.push_back(static_cast<std::uint8_t>(k == 0 ? nombre : 0));
                    }
                    if (gros && !remettre()) return false;
                }
                return lot.empty() || remettre();
            },
            [&](const std::string& relatif, const std::string& erreur) {
                // Said in its place among the files' lines.
                const std::string ligne =
                    remplir("{} : {}", {relatif.empty() ? source.stockage : source.stockage + "/" + relatif, erreur});
                if (!atelier_.attendre()) return;
                progression_.journaliser(ligne);
            });
        if (!statut_) return statut_;
        // A cancel stops the walk early: what was walked must not be recorded as
        // the element's whole content.
        if (!complet || annule()) return echec(std::string(texte_transfert_annule));
        return {};
    }

    // --- Lots handed to workers ----------------------------------------------

    // Hands one lot to a worker; false once the run has ended (`statut_` says why).
    // The names are claimed here, in list order: two names that differ only in
    // bytes that are not UTF-8 can become the same text, and the second must not
    // overwrite the first at the destination, whichever worker gets there first.
    bool confier(std::vector<EntreeArbre> fichiers, std::shared_ptr<Descripteur> dossier, std::size_t man,
                 unsigned mode_dossier = 0777, Origine origine = {}, std::vector<std::uint8_t> groupes = {}) {
        auto lot = std::make_shared<Lot>();
        lot->refus.resize(fichiers.size());
        std::uint64_t octets = 0;
        for (const auto& f : fichiers) octets += f.octets;
        prevoir(octets);
        for (std::size_t i = 0; i < fichiers.size(); ++i) {
            const std::string& relatif = fichiers[i].relatif;
            if (!controle_.reserver(relatif)) {
                lot->refus[i] = remplir("{} : {}", {relatif, texte_doublon});
                continue;
            }
            // A path the new PC would refuse must not end a transfer, and a folder
            // capture must hold the same files as a network one.
            if (auto recu = normaliser_chemin_recu(relatif); !recu)
                lot->refus[i] = remplir("{} ({})", {recu.erreur(), texte_non_copie});
        }
        lot->fichiers = std::move(fichiers);
        lot->groupes = std::move(groupes);
        lot->dossier = std::move(dossier);
        lot->mode_dossier = mode_dossier;
        lot->racine = std::move(origine.racine);
        lot->prefixe = origine.prefixe;
        lot->rang = rangs_++;
        lot->etape = en_cours_.etape_courante();
        return atelier_.soumettre([this, lot] { traiter(*lot); }, [this, lot, man] { return reprendre(*lot, man); });
    }

    // On a worker: stores the lot's files in order, each block of each read
    // between two looks at the cancel flag.
    void traiter(Lot& lot) {
        // One worker, one ordered stream: the next files are read ahead meanwhile.
        std::optional<Prelecture> prelecture;
        if (!atelier_.parallele() && lot.fichiers.size() > 1) prelecture.emplace(lot.fichiers);
        CopiesEnCours::Tache tache(en_cours_, lot.rang, lot.etape);
        lot.issues.reserve(lot.fichiers.size());
        for (std::size_t i = 0; i < lot.fichiers.size();) {
            if (prelecture) prelecture->avancer(i);
            if (annule()) {
                lot.arret = std::string(texte_transfert_annule);
                return;
            }
            const EntreeArbre& entree = lot.fichiers[i];
            tache.fichier(entree.relatif);
            const std::size_t nombre = lot.groupes.empty() ? 1 : std::max<std::size_t>(lot.groupes[i], 1);
            if (nombre > 1) {
                lot.issues.resize(i + nombre);
                if (auto arret = stocker_groupe(lot, i, nombre)) {
                    lot.issues.resize(i);
                    lot.arret = std::move(arret);
                    return;
                }
                i += nombre;
                continue;
            }
            auto& issue = lot.issues.emplace_back();
            if (!lot.refus[i].empty()) {
                issue.ligne = std::move(lot.refus[i]);
                ++i;
                continue;
            }
            auto arret = stocker(entree, lot.mode_dossier, issue, prelecture ? &*prelecture : nullptr);
            if (arret) {
                lot.issues.pop_back();
                lot.arret = std::move(arret);
                return;
            }
            ++i;
        }
    }

    // --- A database and its journals stored as one state ---------------------

    // What one copy of a group holds: per member, its source open, its copy in
    // the work folder, and what the source was when copied.
    struct Membre {
        Descripteur source;
        Descripteur copie;
        EtatSource etat;
        unsigned mode = 0;
    };
    enum class Photo { stable, modifiee, refusee };

    // A private file of the work folder, gone once closed.
    Resultat<Descripteur> copie_de_travail() {
        int travail = -1;
        {
            // Opened by the first group of the run, whichever worker holds it.
            const std::lock_guard garde(verrou_travail_);
            if (!travail_fd_.valide())
                travail_fd_ = Descripteur(::open(travail_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!travail_fd_.valide()) return echec(texte_errno(errno));
            travail = travail_fd_.fd();
        }
        int fd = ::openat(travail, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // A file system without unnamed files: a name, removed at once.
            const std::string nom = "groupe-" + std::to_string(copies_groupes_.fetch_add(1));
            fd = ::openat(travail, nom.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) ::unlinkat(travail, nom.c_str(), 0);
        }
        if (fd < 0) return echec(texte_errno(errno));
        return Descripteur(fd);
    }

    // Copies every member of the group into the work folder, then checks them
    // all again: `stable` when none changed meanwhile, nor did the journals
    // beside the database (none came, none went). `refusee` names the member
    // in `fautif` with its line in `ligne`.
    Photo photographier(const Lot& lot, std::size_t debut, std::size_t nombre, std::vector<Membre>& membres,
                        std::size_t& fautif, std::string& ligne, bool& export_laisse) {
        const int dossier = lot.fichiers[debut].dossier;
        std::unique_ptr<char[]> tampon(new char[taille_bloc]);
        membres.clear();
        membres.resize(nombre);
        const auto refuser = [&](std::size_t k, std::string_view texte) {
            fautif = k;
            ligne = ligne_non_copie(lot.fichiers[debut + k].relatif, texte);
            return Photo::refusee;
        };
        for (std::size_t k = 0; k < nombre; ++k) {
            const std::string& nom = lot.fichiers[debut + k].chemin_absolu.native();
            Membre& m = membres[k];
            m.source = Descripteur(sans_interruption([&] {
                return ::openat(dossier, nom.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
            }));
            // A journal gone since the walk: the database moved on.
            if (!m.source.valide()) return errno == ENOENT ? Photo::modifiee : refuser(k, texte_errno(errno));
            struct stat st {};
            if (::fstat(m.source.fd(), &st) != 0) return refuser(k, texte_errno(errno));
            if (!S_ISREG(st.st_mode)) return refuser(k, texte_pas_un_fichier);
            if (exports_.contient(identite_de(st))) return refuser(k, texte_export_clair);
            m.etat = EtatSource::de(st);
            m.mode = st.st_mode & 07777;
            auto copie = copie_de_travail();
            if (!copie) return refuser(k, remplir("copie de travail impossible : {}", {copie.erreur()}));
            m.copie = std::move(*copie);
            LecteurDescripteur lecteur(m.source.fd());
            std::uint64_t lus = 0;
            while (lus < m.etat.octets) {
                auto lu = lecteur.lire(tampon.get(),
                                       static_cast<std::size_t>(std::min<std::uint64_t>(taille_bloc, m.etat.octets - lus)));
                if (!lu) return refuser(k, lu.erreur().starts_with(marque_verrou) ? std::string(texte_verrou) : lu.erreur());
                if (*lu == 0) return Photo::modifiee;
                if (lus == 0 && entete_export_mots_de_passe(std::string_view(tampon.get(), *lu))) {
                    export_laisse = true;
                    return refuser(k, texte_export_clair);
                }
                if (!ecrire_tout(m.copie.fd(), tampon.get(), *lu))
                    return refuser(k, remplir("copie de travail impossible : {}", {texte_errno(errno)}));
                lus += *lu;
            }
        }
        // All together: each still as copied, under its own name, and no other journal.
        for (std::size_t k = 0; k < nombre; ++k) {
            struct stat st {}, nomme {};
            const std::string& nom = lot.fichiers[debut + k].chemin_absolu.native();
            if (::fstat(membres[k].source.fd(), &st) != 0 || !membres[k].etat.meme_etat(st) ||
                ::fstatat(dossier, nom.c_str(), &nomme, AT_SYMLINK_NOFOLLOW) != 0 ||
                identite_de(nomme) != membres[k].etat.identite)
                return Photo::modifiee;
        }
        for (const auto& journal : journaux_absents(lot, debut, nombre)) {
            struct stat st {};
            if (::fstatat(dossier, journal.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                return Photo::modifiee;
        }
        return Photo::stable;
    }

    // The journals the group's database does not have, each named as `nom`
    // names a file of the lot: its raw name, or its stored path.
    template <typename Nom>
    static std::vector<std::string> journaux_manquants(const Lot& lot, std::size_t debut, std::size_t nombre,
                                                       Nom nom) {
        std::vector<std::string> absents;
        for (const auto suffixe : suffixes_journal) {
            std::string journal = nom(lot.fichiers[debut]) + std::string(suffixe);
            bool present = false;
            for (std::size_t k = 1; k < nombre; ++k) present |= nom(lot.fichiers[debut + k]) == journal;
            if (!present) absents.push_back(std::move(journal));
        }
        return absents;
    }
    static std::vector<std::string> journaux_absents(const Lot& lot, std::size_t debut, std::size_t nombre) {
        return journaux_manquants(lot, debut, nombre,
                                  [](const EntreeArbre& f) -> const std::string& { return f.chemin_absolu.native(); });
    }
    static std::vector<std::string> journaux_stockes_absents(const Lot& lot, std::size_t debut, std::size_t nombre) {
        return journaux_manquants(lot, debut, nombre, [](const EntreeArbre& f) -> const std::string& { return f.relatif; });
    }

    // A database and the journals beside it, on a worker: stored as one state or
    // not at all, on either road. Already stored whole, it is kept; copied while
    // a program writes it, it is copied again as it then stands, or left out
    // together. The text that ends the run, if any.
    std::optional<std::string> stocker_groupe(Lot& lot, std::size_t debut, std::size_t nombre) {
        const auto entree = [&](std::size_t k) -> const EntreeArbre& { return lot.fichiers[debut + k]; };
        const auto issue = [&](std::size_t k) -> Lot::Issue& { return lot.issues[debut + k]; };
        // Every member but `fautif` is left out for it.
        const auto tous_laisses = [&](std::size_t fautif, std::string ligne) {
            for (std::size_t k = 0; k < nombre; ++k)
                issue(k).ligne = k == fautif ? ligne
                                             : ligne_non_copie(entree(k).relatif,
                                                               remplir(texte_groupe, {entree(fautif).relatif}));
        };
        // What an earlier capture stored of the group goes: it would lie beside another state.
        const auto retirer_tout = [&] {
            for (std::size_t k = 0; k < nombre; ++k) destination_.retirer(entree(k).relatif);
            for (const auto& r : journaux_stockes_absents(lot, debut, nombre)) destination_.retirer(r);
        };
        for (std::size_t k = 0; k < nombre; ++k)
            if (!lot.refus[debut + k].empty()) {
                tous_laisses(k, std::move(lot.refus[debut + k]));
                return std::nullopt;
            }

        std::vector<std::optional<std::string>> deja(nombre);
        bool tous_deja = true;
        for (std::size_t k = 0; k < nombre && tous_deja; ++k)
            tous_deja = (deja[k] = destination_.empreinte_existante(entree(k).relatif, entree(k).octets,
                                                                    entree(k).date_modif))
                            .has_value();
        if (tous_deja) {
            for (std::size_t k = 0; k < nombre; ++k) {
                if (!annule()) progression_.fait.fetch_add(entree(k).octets);
                issue(k).empreinte = std::move(deja[k]);
                issue(k).octets = entree(k).octets;
            }
            for (const auto& r : journaux_stockes_absents(lot, debut, nombre)) destination_.retirer(r);
            return std::nullopt;
        }

        std::vector<Membre> membres;
        for (int copie = 1;; ++copie) {
            std::size_t fautif = 0;
            std::string ligne;
            bool export_laisse = false;
            const Photo photo = photographier(lot, debut, nombre, membres, fautif, ligne, export_laisse);
            if (photo == Photo::refusee) {
                tous_laisses(fautif, std::move(ligne));
                issue(fautif).export_laisse = export_laisse;
                retirer_tout();
                return std::nullopt;
            }
            if (photo == Photo::stable) break;
            if (copie == copies_max) {
                for (std::size_t k = 0; k < nombre; ++k)
                    issue(k).ligne = ligne_non_copie(entree(k).relatif, texte_modifie);
                retirer_tout();
                return std::nullopt;
            }
            std::this_thread::sleep_for(pause_entre_copies);
            if (annule()) return std::string(texte_transfert_annule);
        }

        // The copies no longer move: sent as the sources were, together.
        std::uint64_t envoyes = 0;
        for (std::size_t k = 0; k < nombre; ++k) {
            Membre& m = membres[k];
            if (m.etat.octets > entree(k).octets) prevoir(m.etat.octets - entree(k).octets);
            if (::lseek(m.copie.fd(), 0, SEEK_SET) != 0) {
                tous_laisses(k, ligne_non_copie(entree(k).relatif, texte_errno(errno)));
                progression_.fait.fetch_sub(envoyes);
                retirer_tout();
                return std::nullopt;
            }
            LecteurDescripteur lecteur(m.copie.fd(), m.etat.octets > taille_bloc, Droits::depuis(m.mode, lot.mode_dossier));
            auto resultat =
                destination_.envoyer_fichier(entree(k).relatif, lecteur, m.etat.date_modif, m.etat.octets, progression_);
            if (auto* hash = std::get_if<std::string>(&resultat)) {
                issue(k).empreinte = std::move(*hash);
                issue(k).octets = m.etat.octets;
                envoyes += m.etat.octets;
                continue;
            }
            const auto& erreur = std::get<ErreurTransfert>(resultat);
            if (erreur.genre == ErreurTransfert::Genre::Fatale) return erreur.texte;
            if (erreur.genre == ErreurTransfert::Genre::Annule) return std::string(texte_transfert_annule);
            // The work copy itself failed: nothing of the group is kept.
            tous_laisses(k, ligne_non_copie(entree(k).relatif, erreur.texte));
            for (std::size_t j = 0; j < k; ++j) issue(j).empreinte.reset();
            progression_.fait.fetch_sub(envoyes);
            retirer_tout();
            return std::nullopt;
        }
        for (const auto& r : journaux_stockes_absents(lot, debut, nombre)) destination_.retirer(r);
        return std::nullopt;
    }

    // --- One file stored -----------------------------------------------------

    // What the capture is to store grew by `octets`: the total it is measured
    // against grows with it, so that what is done never passes it.
    void prevoir(std::uint64_t octets) {
        const std::uint64_t prevu = prevu_.fetch_add(octets) + octets;
        std::uint64_t total = progression_.total.load();
        while (total < prevu && !progression_.total.compare_exchange_weak(total, prevu)) {
        }
    }

    // One file; the text that ends the run, if any.
    std::optional<std::string> stocker(const EntreeArbre& entree, unsigned mode_dossier, Lot::Issue& issue,
                                       Prelecture* prelecture) {
        auto empreinte = destination_.empreinte_existante(entree.relatif, entree.octets, entree.date_modif);
        if (prelecture) prelecture->signaler_reprise(empreinte.has_value());
        if (empreinte) {
            if (!annule()) progression_.fait.fetch_add(entree.octets);
            issue.empreinte = std::move(empreinte);
            issue.octets = entree.octets;
            return std::nullopt;
        }

        EtatSource etat;
        unsigned mode = 0;
        auto ouvert = ouvrir_source(entree, exports_, etat, mode);
        if (!ouvert) {
            issue.ligne = ligne_non_copie(entree.relatif, ouvert.erreur());
            return std::nullopt;
        }
        const int fd = ouvert->fd();
        // Grown since it was measured (a file named by its path is measured apart).
        if (etat.octets > entree.octets) prevoir(etat.octets - entree.octets);
        const bool long_fichier = etat.octets > taille_bloc;
        if (long_fichier) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        LecteurFichier lecteur(fd, etat, long_fichier, Droits::depuis(mode, mode_dossier), exports_);
        // Another program writing the file (a mailbox, a document being saved)
        // is given a moment, and the file is copied again as it then stands.
        for (int copie = 1;; ++copie) {
            auto arret = copier(entree.relatif, lecteur, issue);
            if (arret || issue.empreinte) return arret;
            // What was counted of a copy thrown away is not done.
            progression_.fait.fetch_sub(lecteur.rendus());
            if (!lecteur.modifie()) return std::nullopt;
            if (copie == copies_max) {
                issue.ligne = ligne_non_copie(entree.relatif, texte_modifie);
                return std::nullopt;
            }
            std::this_thread::sleep_for(pause_entre_copies);
            if (annule()) return std::string(texte_transfert_annule);
            if (auto debut = lecteur.recommencer(); !debut) {
                issue.ligne = ligne_source_illisible(entree.relatif, debut.erreur());
                return std::nullopt;
            }
        }
    }

    // One copy of the open file from its start; the text that ends the run, if
    // any. A copy the file changed under stores nothing and leaves the reader
    // `modifie`.
    std::optional<std::string> copier(const std::string& relatif, LecteurFichier& lecteur, Lot::Issue& issue) {
        // Judged before its first byte is written or sent: a password export the
        // user did not attach stays where it is, under any name.
        auto debut = lecteur.commencer();
        if (!debut) {
            if (!lecteur.modifie()) issue.ligne = ligne_source_illisible(relatif, debut.erreur());
            return std::nullopt;
        }
        if (entete_export_mots_de_passe(*debut)) {
            issue.ligne = ligne_non_copie(relatif, texte_export_clair);
            issue.export_laisse = true;
            return std::nullopt;
        }
        const bool base_de_donnees = debut->starts_with(entete_sqlite);
        const EtatSource& etat = lecteur.etat();
        auto resultat = destination_.envoyer_fichier(relatif, lecteur, etat.date_modif, etat.octets, progression_);

        if (auto* hash = std::get_if<std::string>(&resultat)) {
            issue.empreinte = std::move(*hash);
            issue.octets = etat.octets;
            // A database stored alone: journals an earlier capture stored beside
            // it belong to another state of it.
            if (base_de_donnees)
                for (const auto suffixe : suffixes_journal) destination_.retirer(relatif + std::string(suffixe));
            return std::nullopt;
        }
        const auto& erreur = std::get<ErreurTransfert>(resultat);
        switch (erreur.genre) {
            case ErreurTransfert::Genre::Source:
                if (!lecteur.modifie()) issue.ligne = ligne_source_illisible(relatif, erreur.texte);
                return std::nullopt;
            case ErreurTransfert::Genre::Fatale: return erreur.texte;
            case ErreurTransfert::Genre::Annule: break;
        }
        return std::string(texte_transfert_annule);
    }

    static std::string ligne_non_copie(const std::string& relatif, std::string_view raison) {
        while (raison.starts_with(marque_verrou)) raison.remove_prefix(marque_verrou.size());
        return remplir("{} : {}", {relatif, raison});
    }
    static std::string ligne_source_illisible(const std::string& relatif, const std::string& erreur) {
        return ligne_non_copie(relatif, erreur.starts_with(marque_verrou) ? texte_verrou : erreur);
    }

    // --- Lots taken back in order --------------------------------------------

    // On the run's thread, in list order: what the lot's files came to.
    bool reprendre(Lot& lot, std::size_t e) {
        ManElement& man = manifeste_.elements[e];
        if (!lot.issues.empty()) {
            dernier_ = lot.fichiers[lot.issues.size() - 1].relatif;
            etape_dernier_ = lot.etape;
        }
        for (std::size_t i = 0; i < lot.issues.size(); ++i) {
            EntreeArbre& entree = lot.fichiers[i];
            auto& issue = lot.issues[i];
            if (!issue.ligne.empty()) progression_.journaliser(std::move(issue.ligne));
            if (issue.export_laisse)
                bilan_.laisses.push_back(lot.prefixe == std::string::npos || entree.relatif.size() < lot.prefixe
                                             ? lot.racine
                                             : lot.racine + "/" + entree.relatif.substr(lot.prefixe));
            if (!issue.empreinte) continue;
            controle_.ajouter(std::move(entree.relatif), *issue.empreinte);
            ++man.fichiers;
            man.taille += issue.octets;
        }
        if (!lot.arret) return true;
        statut_ = echec(std::move(*lot.arret));
        return false;
    }

    // --- The password step: exports sealed -----------------------------------

    Statut capturer_mots_de_passe() {
        const auto code = code_de_scellement(options_);
        // The attached exports that stay in clear where they are.
        std::vector<const ExportJoint*> laisses;
        for (const ExportJoint& joint : exports_.joints()) {
            const std::string& id = joint.navigateur;
            // An export left out of the files and not sealed stays in clear where it is.
            const auto laisser = [&](std::string_view raison) {
                progression_.journaliser(remplir("Mots de passe {} : {}", {joint.libelle, raison}));
                if (joint.identite) laisses.push_back(&joint);
            };
            if (!code) {
                // Said, so that nobody looks for them on the new PC.
                laisser(texte_sans_code);
                continue;
            }
            en_cours_.etape(remplir("Mots de passe — {}", {joint.libelle}));
            // The id names the stored file: it must not lead out of the folder.
            if (auto sur = verifier_relatif(id); !sur) {
                laisser(sur.erreur());
                continue;
            }
            if (!joint.identite) {
                laisser(joint.refus);
                continue;
            }
            if (auto ok = sceller(joint, *code, laisses); !ok) return ok;
        }
        // Once every seal is done: the person is sent to look only for files still there.
        for (const ExportJoint* joint : laisses)
            if (export_encore_la(joint->fichier, *joint->identite))
                bilan_.laisses.push_back(texte_chemin(joint->fichier));
        return {};
    }

    // One export that was found to be one at the start: read, checked again and
    // wiped through the same descriptor, so that only the very file attached,
    // still an export, is sealed and destroyed. Not read, it goes to `laisses`.
    Statut sceller(const ExportJoint& joint, const std::string& code, std::vector<const ExportJoint*>& laisses) {
        const std::string& id = joint.navigateur;
        const auto journaliser = [&](std::string_view raison) {
            progression_.journaliser(remplir("Mots de passe {} : {}", {joint.libelle, raison}));
        };
        // Not read: it stays where it is, in clear.
        const auto laisser = [&](std::string_view raison) {
            journaliser(raison);
            laisses.push_back(&joint);
        };
        const std::filesystem::path parent = joint.fichier.parent_path();
        const std::string nom = joint.fichier.filename().native();
        const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dossier.valide()) {
            laisser(texte_errno(errno));
            return {};
        }
        const bool effacer = options_.effacer_exports_clairs;
        const int drapeaux = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const auto ouvrir = [&](int acces) {
            return sans_interruption([&] { return ::openat(dossier.fd(), nom.c_str(), acces | drapeaux); });
        };
        int fd = ouvrir(effacer ? O_RDWR : O_RDONLY);
        // A file the user may read but not write is still sealed; it then stays, and the sentence says so.
        if (fd < 0 && effacer && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = ouvrir(O_RDONLY);
        if (fd < 0) {
            laisser(texte_errno(errno));
            return {};
        }
        const Descripteur fichier(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || identite_de(st) != *joint.identite) {
            journaliser(texte_remplace);
            return {};
        }
        if (const int f = ::fcntl(fd, F_GETFL); f >= 0) ::fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
        auto clair = lire_tout(fd);
        if (!clair) {
            laisser(clair.erreur());
            return {};
        }
        if (!entete_export_mots_de_passe(*clair)) {
            sodium_memzero(clair->data(), clair->size());
            journaliser(texte_plus_un_export);
            return {};
        }
        auto chiffre = chiffrer(code, *clair);
        sodium_memzero(clair->data(), clair->size());
        if (!chiffre) return echec(chiffre.erreur());
        if (auto ok = destination_.ecrire_contenu(remplir("secrets/motsdepasse/{}.csv.chiffre", {id}), *chiffre); !ok)
            return ok;
        manifeste_.mots_de_passe.push_back(id);

        const std::string& quoi = joint.libelle;
        const std::string lieu = lieu_export(options_.dossier_profil, parent);
        const bool ecrit = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
        const Effacement efface =
            effacer && ecrit ? effacer_fichier_secret_ouvert(dossier.fd(), nom, fd) : Effacement{};
        // Unlinking alone would leave the passwords in the freed blocks.
        if (!effacer)
            bilan_.scelles.push_back(
                remplir("{} : le fichier est chiffré dans la migration ; il n'est pas effacé {}.", {quoi, lieu}));
        else if (efface.issue == Effacement::Issue::efface) {
            // The zeros went to new blocks there: the sentence promises no more than the wipe did.
            const auto systeme = systeme_a_copies(dossier.fd());
            bilan_.scelles.push_back(
                remplir(systeme ? "{} : le fichier est chiffré dans la migration et effacé {} ; le système de "
                                  "fichiers ({}) peut en garder des copies antérieures."
                                : "{} : le fichier est chiffré dans la migration et effacé {}.",
                        {quoi, lieu, systeme.value_or("")}));
        }
        else if (efface.issue == Effacement::Issue::autres_noms)
            // Its other names are someone's files: they keep it, and the sentence says so.
            bilan_.scelles.push_back(remplir(
                "{} : le fichier est chiffré dans la migration et retiré {}, mais il n'est pas effacé : il garde {} "
                "autre(s) nom(s) sur le disque, où les mots de passe restent en clair.",
                {quoi, lieu, std::to_string(efface.autres_noms)}));
        else
            bilan_.scelles.push_back(remplir(
                "{} : le fichier est chiffré dans la migration, mais n'a pas pu être effacé {} : à effacer à la main.",
                {quoi, lieu}));
        return {};
    }

    // --- The end: manifest and control table; the run's state ----------------

    ResultatCapture terminer() {
        // A file met under two elements (a folder and one of its subfolders) is listed once.
        std::vector<std::string> laisses;
        for (auto& chemin : bilan_.laisses)
            if (std::find(laisses.begin(), laisses.end(), chemin) == laisses.end())
                laisses.push_back(std::move(chemin));
        bilan_.laisses = std::move(laisses);
        manifeste_.erreurs = progression_.premieres_lignes(erreurs_max);
        if (auto ok = destination_.ecrire_contenu("controle.json", controle_.texte()); !ok)
            return echec(ok.erreur());
        if (auto ok = destination_.ecrire_contenu("manifest.json", texte_manifeste(manifeste_)); !ok)
            return echec(ok.erreur());
        auto abimes = destination_.terminer();
        if (!abimes) return echec(abimes.erreur());
        return RapportCapture{std::move(manifeste_), std::move(*abimes), 0, std::move(mesures_), std::move(bilan_)};
    }

    const OptionsCapture& options_;
    Destination& destination_;
    Progression& progression_;
    const std::filesystem::path& travail_;
    const ExportsClairs exports_;
    Manifeste manifeste_;
    // Every relative path handed out, stored or not, is taken in it at once, so
    // that a later namesake is not stored; only the stored ones get their hash.
    TableControle controle_;
    std::vector<Mesure> mesures_;
    BilanExports bilan_;
    // Why the run ended, set by the lot taken back that ended it.
    Statut statut_;
    // What the workers are copying now, for the step and the detail.
    CopiesEnCours en_cours_{progression_};
    std::uint64_t rangs_ = 0;
    // What the files handed out so far measured, and more when they grew.
    std::atomic<std::uint64_t> prevu_{0};
    // The work folder, for the copies of databases; opened at the first.
    std::mutex verrou_travail_;
    Descripteur travail_fd_;
    std::atomic<std::uint64_t> copies_groupes_{0};
    // The last file of the lots taken back so far, and the step of its element.
    std::string dernier_;
    std::shared_ptr<const std::string> etape_dernier_;
    // Last: its workers stop before what they use goes.
    AtelierOrdonne atelier_;
};

}  // namespace

// --- Entry points ------------------------------------------------------------

std::optional<std::string> code_de_scellement(const OptionsCapture& options) {
    return code_ou_rien(options.code);
}

ResultatCapture capturer_selection(const OptionsCapture& options, Destination& destination, Progression& progression,
                                   const std::filesystem::path& travail) {
    return Capture(options, destination, progression, travail).executer();
}

}  // namespace bv
