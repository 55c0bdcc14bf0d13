#include "ui/reglages_interface.hpp"

#include <fstream>
#include <sstream>

#include "commun/configuration.hpp"
#include "commun/ecriture_sure.hpp"

namespace bv {

ReglagesInterface charger_interface() {
    std::ifstream entree(dossier_config() / "interface.json", std::ios::binary);
    if (!entree) return nlohmann::json::object();
    std::stringstream tampon;
    tampon << entree.rdbuf();
    const std::string texte = tampon.str();
    // The reader of this file knows no byte-order mark: such a text is not JSON.
    if (texte.starts_with("\xEF\xBB\xBF")) return nlohmann::json::object();
    auto valeur = nlohmann::json::parse(texte, nullptr, false);
    if (valeur.is_discarded() || !valeur.is_object()) return nlohmann::json::object();
    return valeur;
}

void enregistrer_interface(const ReglagesInterface& reglages) {
    // Through the folder, never through a link, and the folder's owner's.
    (void)ecrire_sous(dossier_config(), "interface.json",
                      reglages.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string theme_enregistre(const ReglagesInterface& reglages) {
    if (reglages.is_object()) {
        const auto it = reglages.find("theme");
        if (it != reglages.end() && it->is_string()) {
            const auto& t = it->get_ref<const std::string&>();
            if (t == "auto" || t == "clair" || t == "sombre") return t;
        }
    }
    return "auto";
}

}  // namespace bv
