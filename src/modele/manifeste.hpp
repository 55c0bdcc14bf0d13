#pragma once
// The model of a migration folder: manifest.json, which describes it, and
// controle.json, the hash (modele/empreinte.hpp) of each file it stores.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <array>
#include <map>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/json_strict.hpp"
#include "commun/resultat.hpp"

namespace bv {

// Fields in file key order.
struct ManElement {
    std::string id;
    std::string cat;
    std::string nom;
    std::uint64_t fichiers = 0;
    std::uint64_t taille = 0;
    std::string note;
    std::optional<std::string> origine;
    // (registry key, .reg file inside the migration folder)
    std::vector<std::pair<std::string, std::string>> registre;
    // Storage path of each source, in source order.
    std::vector<std::string> prefixes;

    bool operator==(const ManElement&) const = default;
};

// Fields in file key order.
struct Manifeste {
    std::string app;
    std::uint32_t format = 0;
    std::string version;
    std::string mode;
    std::string date;
    std::string pc;
    std::string profil;
    std::string utilisateur;
    std::string client;
    std::string tech;
    std::vector<ManElement> elements;
    std::vector<std::string> erreurs;
    nlohmann::json nettoyage;  // null when absent
    std::optional<std::string> temoin;
    std::vector<std::string> mots_de_passe;
    bool vss = false;
    std::vector<std::string> en_ligne;
    std::uint64_t nb_en_ligne = 0;

    bool operator==(const Manifeste&) const = default;
};

// Relative path inside the migration folder → BLAKE3 hash (64 lower-case hex
// digits), ordered by key in byte order.
using Controle = std::map<std::string, std::string>;

// Pretty JSON texts as stored (two-space indent, no final line feed). Texts that
// are not UTF-8 are written with U+FFFD in place of the bad bytes.
std::string texte_manifeste(const Manifeste& manifeste);
std::string texte_controle(const Controle& controle);

// The control table while a capture fills it: each hash kept as its 32 bytes and
// no order kept until the end, so that a profile of a hundred thousand files
// stays small in memory.
class TableControle {
public:
    bool contient(const std::string& cle) const {
        const auto e = entrees_.find(cle);
        return e != entrees_.end() && e->second.enregistree;
    }
    // `empreinte` as 64 hex digits; any other text is kept as all zeros.
    void ajouter(std::string cle, std::string_view empreinte);
    // Takes a key before its hash is known, so that a namesake met meanwhile is
    // seen; false when the key was taken already. A key never given its hash is
    // left out of the text.
    bool reserver(std::string cle);
    std::size_t size() const { return enregistrees_; }
    // The text `texte_controle` gives for the same entries.
    std::string texte() const;

private:
    struct Entree {
        std::array<unsigned char, 32> octets{};
        bool enregistree = false;
    };
    std::unordered_map<std::string, Entree> entrees_;
    std::size_t enregistrees_ = 0;
};

// controle.json as a restore reads it: every key in one block of text and each
// hash as its 32 bytes, sorted by key, so that a profile of a hundred thousand
// files takes a few MiB rather than tens. Read-only once read.
class ControleLu {
public:
    // The hash listed for `cle` as 64 hex digits; an empty text when the listed
    // value is not such a hash (it then matches no content); nothing when unlisted.
    std::optional<std::string> empreinte(std::string_view cle) const;
    bool contient(std::string_view cle) const { return trouver(cle) != nullptr; }
    // Keys equal to `stockage` or below `stockage` + "/".
    std::uint64_t nombre_sous(std::string_view stockage) const;
    std::size_t size() const { return entrees_.size(); }
    // Drops the keys `garder` refuses.
    template <class F>
    void filtrer(F&& garder) {
        std::erase_if(entrees_, [&](const Entree& e) { return !garder(cle(e)); });
    }
    // `f(key, hash)` for each key in key order, the hash as `empreinte` gives it.
    template <class F>
    void pour_chaque(F&& f) const {
        for (const Entree& e : entrees_) f(cle(e), texte_empreinte(e));
    }
    // `f(key)` for each key in key order: no hash written out for it.
    template <class F>
    void pour_chaque_cle(F&& f) const {
        for (const Entree& e : entrees_) f(cle(e));
    }

    friend Statut lire_strict(LecteurJson& l, ControleLu& c);

private:
    struct Entree {
        std::uint32_t debut = 0;
        std::uint32_t longueur = 0;
        std::array<unsigned char, 32> empreinte{};
        bool valide = false;
    };
    std::string_view cle(const Entree& e) const { return std::string_view(cles_).substr(e.debut, e.longueur); }
    const Entree* trouver(std::string_view cle) const;
    static std::string texte_empreinte(const Entree& e);

    std::string cles_;
    std::vector<Entree> entrees_;
};

// Kept in a folder received over the network from the start of its transfer
// until the transfer has ended whole: what it holds is not a whole migration,
// whatever manifest may be there. It tells why it was left.
inline constexpr std::string_view nom_reception_interrompue = "reception-interrompue.txt";
inline constexpr std::string_view texte_reception_interrompue =
    "Ce dossier est incomplet : sa réception depuis l'ancien PC a été interrompue (la raison est dans "
    "reception-interrompue.txt). Recommence l'envoi depuis l'ancien PC.";
// The folder holds that mark (whatever its kind: a link is not followed).
bool reception_interrompue(const std::filesystem::path& dossier);

// <dossier>/manifest.json, or `texte_reception_interrompue`, "Ce dossier ne
// contient pas de migration complète (manifest.json absent)." / "manifest.json
// illisible : {}".
Resultat<Manifeste> lire_manifeste(const std::filesystem::path& dossier);
// The JSON text of an `elements` array.
Resultat<std::vector<ManElement>> lire_man_element(std::string_view texte);
// <dossier>/controle.json, never through a link; keys that are not safe
// relative paths are dropped. Nothing when it is missing, not UTF-8 or not a
// table of texts: then nothing can be checked.
std::optional<ControleLu> lire_controle(const std::filesystem::path& dossier);

// Strict readers (see json_strict.hpp), for records that embed these.
Statut lire_strict(LecteurJson& l, ManElement& e);
Statut lire_strict(LecteurJson& l, Manifeste& m);

}  // namespace bv
