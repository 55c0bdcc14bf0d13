#pragma once
// Where a capture writes its output: a folder on a disk, or the stream to the new PC.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"
#include "commun/systeme.hpp"
#include "modele/hachage_blocs.hpp"

namespace bv {

struct ErreurTransfert {
    enum class Genre { Source, Fatale, Annule };
    Genre genre;
    std::string texte;  // empty for Annule

    static ErreurTransfert source(std::string texte) { return {Genre::Source, std::move(texte)}; }
    static ErreurTransfert fatale(std::string texte) { return {Genre::Fatale, std::move(texte)}; }
    static ErreurTransfert annule() { return {Genre::Annule, {}}; }
};

// "Source(\"...\")", "Fatale(\"...\")" or "Annule".
std::string texte_erreur_transfert(const ErreurTransfert& erreur);

// The hash of the stored bytes, or why they could not be stored.
using ResultatEnvoi = std::variant<std::string, ErreurTransfert>;

// A byte source read from its current position to its end.
class LecteurSource {
public:
    virtual ~LecteurSource() = default;
    // Bytes read into `tampon` (0 at the end), or the system's error text.
    virtual Resultat<std::size_t> lire(char* tampon, std::size_t taille) = 0;
    // What the stored copy and its folder may be created with, after the source
    // file and its folder.
    virtual Droits droits() const { return {}; }
};

// Reads an open file descriptor (not owned).
class LecteurDescripteur final : public LecteurSource {
public:
    // With `anticiper`, a large file is read ahead by windows (LectureAnticipee).
    explicit LecteurDescripteur(int fd, bool anticiper = false, Droits droits = {}) : fd_(fd), droits_(droits) {
        if (anticiper) anticipee_.emplace(fd);
    }
    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override;
    Droits droits() const override { return droits_; }

private:
    int fd_;
    Droits droits_;
    std::optional<LectureAnticipee> anticipee_;
    std::uint64_t lus_ = 0;
};

// Files stored as one (a database and the journals beside it): each member is
// written or sent aside, under no name the folder shows, and all of them take
// their names together once their sources were found unchanged together, or
// none of them does. Dropped without `garder`, nothing of it stays.
class GroupeDestination {
public:
    virtual ~GroupeDestination() = default;
    // One member, as `Destination::envoyer_fichier` stores a file (its blocks
    // added to `fait`), but kept aside.
    virtual ResultatEnvoi envoyer(std::string_view relatif, LecteurSource& source, double date_modif,
                                  std::uint64_t taille, Progression& progression) = 0;
    // Every member sent takes its name, the database's last (see
    // `poser_groupe`); an error ends the capture, none of them named.
    virtual Statut garder() = 0;
    // Nothing of the members sent stays, and what they added to `fait` is
    // taken back: they are sent again, or left out.
    virtual void abandonner(Progression& progression) = 0;
};

class Destination {
public:
    virtual ~Destination() = default;
    // Stores one file read in blocks of at most 1 MiB; reads `annuler` before the
    // first block and after each, and adds each block to `fait` unless cancelled.
    virtual ResultatEnvoi envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                          std::uint64_t taille, Progression& progression) = 0;
    virtual Statut ecrire_contenu(std::string_view relatif, std::string_view contenu) = 0;
    // Last call of a successful capture: the files the other side found damaged.
    virtual Resultat<std::vector<std::string>> terminer() = 0;
    // The hash of an identical file already stored (same size, time within 2 s).
    virtual std::optional<std::string> empreinte_existante(std::string_view relatif, std::uint64_t taille,
                                                           double date_modif) = 0;
    // How many files `envoyer_fichier` and `empreinte_existante` may take at
    // once, from as many threads; 1 for a destination that is one ordered stream.
    virtual unsigned ecritures_simultanees() const { return 1; }
    // Removes what an earlier capture stored under `relatif`, when this one must
    // not leave it there (a journal beside a database that no longer has it).
    // Nothing is ever resumed from a stream, so there it does nothing.
    virtual void retirer(std::string_view relatif) { (void)relatif; }
    // A group whose members this destination keeps aside until they are
    // checked; nothing when it cannot (a new PC of an earlier build, which
    // writes each file as it comes): the capture then stores a copy of the
    // group it made and checked itself.
    virtual std::unique_ptr<GroupeDestination> commencer_groupe() { return nullptr; }
};

inline constexpr std::size_t taille_bloc = HachageBlocs::bloc;

// Every folder below the root is opened without following a link, and every file
// is created afresh under a temporary name in its own folder: a link planted in a
// folder being resumed can never send a write elsewhere. Files may be stored from
// several threads at once, each with its own open folders. The root is made
// readable by its owner only, and what only its owner could read at the source
// stays so (the secrets always).
class DestinationDossier final : public Destination {
public:
    explicit DestinationDossier(std::filesystem::path racine) : racine_(std::move(racine)) {}

    ResultatEnvoi envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                  std::uint64_t taille, Progression& progression) override;
    // "manifest.json", the mark that the folder is whole, is written once the
    // folder is flushed (see `terminer`), and its own name flushed after it: a
    // power cut never leaves a folder that says it is whole and is not.
    Statut ecrire_contenu(std::string_view relatif, std::string_view contenu) override;
    // Flushes the whole file system of the folder: a disk unplugged after success
    // must hold what the capture reported. A capture resumed in the folder first
    // removes what an earlier run, cut in the middle of a file, left being written.
    Resultat<std::vector<std::string>> terminer() override;
    std::optional<std::string> empreinte_existante(std::string_view relatif, std::uint64_t taille,
                                                   double date_modif) override;
    unsigned ecritures_simultanees() const override { return 8; }
    void retirer(std::string_view relatif) override;
    // Each member under a temporary name beside its target, renamed in place by `garder`.
    std::unique_ptr<GroupeDestination> commencer_groupe() override;

    const std::filesystem::path& racine() const { return racine_; }

    // One file written under a temporary name beside its target, not yet
    // given its name: its folder, its name there, and what it added to `fait`.
    // Removed when dropped unless renamed.
    struct Partiel {
        // Its folder, held open only when its name waits for other files (a
        // group's member): the thread's view of the tree moves on meanwhile. A
        // file named at once is named in that view, which costs no descriptor.
        Descripteur dossier;
        std::unique_ptr<FichierTemporaire> fichier;
        std::string nom;
        std::uint64_t comptes = 0;
    };
    ResultatEnvoi ecrire_a_part(std::string_view relatif, LecteurSource& source, double date_modif,
                                std::uint64_t taille, Progression& progression, Partiel& partiel,
                                bool garder_dossier);

private:
    static constexpr std::string_view nom_manifeste = "manifest.json";

    // The calling thread's own view of the root, created and opened at first use.
    Resultat<DossierEcriture*> arbre();
    // What `terminer` does: the leftovers of a cut run removed, then the folder's
    // file system flushed.
    Statut vider();

    std::filesystem::path racine_;
    std::mutex verrou_;
    std::unique_ptr<EcrituresParFil> fils_;
    // The root held nothing when first opened: no file can be there to resume.
    std::atomic<bool> vierge_{false};
    // Otherwise, the folders found there.
    DossiersRencontres rencontres_;
    // The manifest is in place and on the disk, with all before it.
    bool publie_ = false;
};

}  // namespace bv
