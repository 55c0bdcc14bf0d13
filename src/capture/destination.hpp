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
    Statut ecrire_contenu(std::string_view relatif, std::string_view contenu) override;
    // Flushes the whole file system of the folder: a disk unplugged after success
    // must hold what the capture reported. A capture resumed in the folder first
    // removes what an earlier run, cut in the middle of a file, left being written.
    Resultat<std::vector<std::string>> terminer() override;
    std::optional<std::string> empreinte_existante(std::string_view relatif, std::uint64_t taille,
                                                   double date_modif) override;
    unsigned ecritures_simultanees() const override { return 8; }
    void retirer(std::string_view relatif) override;

    const std::filesystem::path& racine() const { return racine_; }

private:
    // The calling thread's own view of the root, created and opened at first use.
    Resultat<DossierEcriture*> arbre();

    std::filesystem::path racine_;
    std::mutex verrou_;
    std::unique_ptr<EcrituresParFil> fils_;
    // The root held nothing when first opened: no file can be there to resume.
    std::atomic<bool> vierge_{false};
    // Otherwise, the folders found there.
    DossiersRencontres rencontres_;
};

}  // namespace bv
