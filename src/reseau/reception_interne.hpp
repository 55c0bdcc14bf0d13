#pragma once
// Inner pieces of the reception shared by its sources: reception.cpp (pairing
// and the transfer) and reception_ecritures.cpp (the received files written
// beside the transfer, and the members of a group held aside). Everything else
// uses reception.hpp.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/progression.hpp"

namespace bv::recus {

// The text under `cle` of a JSON object, empty when there is none.
std::string texte_json(const nlohmann::json& valeur, std::string_view cle);

// Counts `octets` more received, in `fait` and in `recus`, every byte that came
// (`fait` gives back those of the files not kept). The total shown is never
// below `recus`, so that done never passes it (the old PC announces only what
// it measured): a figure of what came, whenever the bytes of a damaged file
// are taken back.
void compter_recus(Progression& progression, std::uint64_t& recus, std::uint64_t octets);

// A file at most this large is kept in memory until its trailer and written by
// one of the writers, while the next files arrive: small files cost system calls
// more than bytes. A larger one is written as it arrives, on the server thread,
// without a copy.
inline constexpr std::size_t seuil_en_memoire = 256 * 1024;

unsigned ecrivains_conseilles();

// Where a received file goes: its folder, open for as long as a write needs it
// (the server moves on to other folders meanwhile), and its name.
struct CibleEcriture {
    std::shared_ptr<const Descripteur> dossier;
    std::string nom;
    std::string cle;  // the normalised path: two writes to one name never overlap
    Droits droits;
    Don don;  // who the file is given to (see `DossierEcriture::a_donner`)
};

// How a received file ended: renamed to its name, discarded as damaged, or a
// failure that ends the transfer; and the bytes it came with.
struct Issue {
    bool abime = false;
    std::optional<std::string> erreur;
    std::string relatif;
    std::uint64_t octets = 0;
};

// The trailer says the file came whole, with the hash of what was received.
bool fin_valide(const nlohmann::json& fin, std::string_view empreinte);

// Once every byte is written: the final name when the trailer says complete and
// the hash matches, otherwise the temporary file is deleted.
Issue conclure_fichier(FichierTemporaire& partiel, const CibleEcriture& cible, std::string_view relatif,
                       const nlohmann::json& fin, std::string_view empreinte, double date_modif);

// A file received whole in memory, to be written by a writer.
struct Ecriture {
    std::uint64_t rang = 0;
    std::string relatif;
    CibleEcriture cible;
    std::string contenu;
    nlohmann::json fin;
    double date_modif = 0.0;
};

// Writers of received files. Outcomes are gathered in stream order, so that the
// damaged list and the end text are those of a transfer written file by file.
class Ecrivains {
public:
    explicit Ecrivains(unsigned nombre);
    ~Ecrivains();
    Ecrivains(const Ecrivains&) = delete;
    Ecrivains& operator=(const Ecrivains&) = delete;

    // Queues a write; waits while too much waits already, or while an earlier
    // write to the same name is under way.
    void confier(Ecriture ecriture);
    // Before the server writes a file itself under `cle`.
    void attendre_cible(const std::string& cle);
    // The outcome of a file the server wrote itself.
    void noter(std::uint64_t rang, Issue issue);
    // An empty buffer for the next file, from those already used when there are.
    std::string tampon();
    // Waits until every queued write is done.
    void attendre();

    // Takes the outcomes that follow those already taken, in order: the damaged
    // paths are added to `abimes` (what they came with taken back from `fait`:
    // nothing of them stays), the files put in place counted in `gardes`; the
    // first failure stops there and is returned. Copies of one file sent one
    // right after the other (the old PC found it changed while sending it, and
    // sent it again as it then stood) come to the outcome of the last of them.
    std::optional<std::string> recolter(std::vector<std::string>& abimes, std::uint64_t& gardes,
                                        std::atomic<std::uint64_t>& fait);

private:
    void boucle();

    std::mutex verrou_;
    std::condition_variable pour_ecrivains_;
    std::condition_variable pour_serveur_;
    std::deque<Ecriture> file_;
    std::size_t octets_ = 0;
    std::size_t en_cours_ = 0;
    std::unordered_set<std::string> cibles_;
    std::map<std::uint64_t, Issue> issues_;
    std::vector<std::string> reserve_;
    std::size_t octets_reserve_ = 0;
    std::uint64_t prochain_ = 0;
    // The outcome taken last was a damaged file (the last of `abimes`).
    bool precedent_abime_ = false;
    // Stream rank of the earliest write that failed so far.
    std::atomic<std::uint64_t> premier_echec_{std::numeric_limits<std::uint64_t>::max()};
    bool arret_ = false;
    std::vector<std::thread> fils_;
};

// The members of a group (a database and its journals, "groupe" in their
// "fichier"), each written whole under a temporary name and held there until
// "fin_groupe": they take their names together only when the old PC found its
// sources unchanged and every one of them came intact; otherwise none stays.
class GroupeRecu {
public:
    // A database and its three journals: a sender that holds more aside is no
    // sender of this program.
    static constexpr std::size_t membres_max = 4;

    bool vide() const { return membres_.empty(); }
    bool plein() const { return membres_.size() >= membres_max; }
    // One member, written to `partiel`: kept aside when `fin` says it came whole
    // with that hash, its time set; otherwise discarded. The text that ends the
    // transfer, if any.
    std::optional<std::string> ajouter(std::unique_ptr<FichierTemporaire> partiel, CibleEcriture cible,
                                       std::string relatif, const nlohmann::json& fin, std::string_view empreinte,
                                       double date_modif, std::uint64_t octets);
    // What the group came to, in member order, each outcome noted in `ecrivains`
    // from rank `rang` on: put in place when `garder` and each came intact; all
    // damaged when one did not; nothing at all when the old PC does not keep
    // it, what they came with then taken back from `fait`.
    std::optional<std::string> finir(bool garder, Ecrivains& ecrivains, std::uint64_t& rang,
                                     std::atomic<std::uint64_t>& fait);

private:
    struct Membre {
        // The folder first: the file is removed from it, when dropped, before it closes.
        CibleEcriture cible;
        std::unique_ptr<FichierTemporaire> partiel;
        std::string relatif;
        bool intact = false;
        std::uint64_t octets = 0;
    };
    std::vector<Membre> membres_;
};

}  // namespace bv::recus
