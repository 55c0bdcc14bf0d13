#include "ui/reglages_interface.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "commun/configuration.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"

namespace bv {

ReglagesInterface charger_interface() {
    const auto config = ouvrir_dossier_config();
    if (!config) return nlohmann::json::object();
    // The person's own link is followed, as a file read by its name is.
    const Descripteur fichier(::openat(config->fd(), "interface.json", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fichier.valide() || ::fstat(fichier.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return nlohmann::json::object();
    const auto lu = lire_descripteur(fichier.fd());
    if (!lu) return nlohmann::json::object();
    const std::string& texte = *lu;
    // The reader of this file knows no byte-order mark: such a text is not JSON.
    if (texte.starts_with("\xEF\xBB\xBF")) return nlohmann::json::object();
    auto valeur = nlohmann::json::parse(texte, nullptr, false);
    if (valeur.is_discarded() || !valeur.is_object()) return nlohmann::json::object();
    return valeur;
}

void enregistrer_interface(const ReglagesInterface& reglages) {
    // Into the folder, never through a link, and the folder's owner's.
    if (const auto config = ouvrir_dossier_config())
        (void)ecrire_dans(config->fd(), "interface.json",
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
