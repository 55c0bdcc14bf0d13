#include "logiciels/inventaire.hpp"

#include <cstdlib>
#include <system_error>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"

namespace bv {

Statut lire_strict(LecteurJson& l, Paquet& p) {
    return lire_enregistrement(
        l, "Paquet", {champ("nom", p.nom), champ("id", p.id), champ("version", p.version), champ("source", p.source)});
}

Statut lire_strict(LecteurJson& l, LogicielRegistre& r) {
    return lire_enregistrement(
        l, "LogicielRegistre",
        {champ("nom", r.nom), champ("version", r.version), champ("editeur", r.editeur), champ("bruit", r.bruit)});
}

Statut lire_strict(LecteurJson& l, Inventaire& i) {
    return lire_enregistrement(l, "Inventaire",
                               {champ("winget", i.winget), champ("registre", i.registre), champ("manuels", i.manuels)});
}

Inventaire lire_inventaire_logiciels(const fs::path& dossier) {
    auto texte = lire_fichier_sous(dossier, "reglages/logiciels.json");
    if (!texte || !utf8_valide(*texte)) return {};
    LecteurJson sonde(*texte);
    if (sonde.suivant() == LecteurJson::Genre::objet) {
        auto inventaire = depuis_json_strict<Inventaire>(*texte);
        return inventaire ? std::move(inventaire).valeur() : Inventaire{};
    }
    // The older form: registry programs only; an entry that does not read is skipped.
    const auto valeur = nlohmann::json::parse(*texte, nullptr, false);
    if (valeur.is_discarded() || !valeur.is_array()) return {};
    Inventaire inventaire;
    for (const auto& element : valeur) {
        auto r = depuis_json_strict<LogicielRegistre>(element.dump());
        if (!r) continue;
        inventaire.registre.push_back(*r);
        if (!r->nom.empty()) inventaire.manuels.push_back(*r);
    }
    return inventaire;
}

std::optional<fs::path> trouver_winget() {
    std::error_code ec;
    if (const char* path = std::getenv("PATH")) {
        std::string_view reste(path);
        for (;;) {
            const auto deux_points = reste.find(':');
            const std::string_view dossier = reste.substr(0, deux_points);
            if (!dossier.empty()) {
                const fs::path candidat = fs::path(std::string(dossier)) / "winget.exe";
                if (fs::is_regular_file(candidat, ec)) return candidat;
            }
            if (deux_points == std::string_view::npos) break;
            reste.remove_prefix(deux_points + 1);
        }
    }
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {
        const fs::path candidat = joindre_chemin_windows(local, "Microsoft\\WindowsApps\\winget.exe");
        if (fs::exists(fs::symlink_status(candidat, ec))) return candidat;
    }
    return std::nullopt;
}

}  // namespace bv
