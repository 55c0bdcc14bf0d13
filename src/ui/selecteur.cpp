#include "ui/selecteur.hpp"

#include <systemd/sd-bus.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

struct Reponse {
    bool recue = false;
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

int sur_reponse(sd_bus_message* m, void* donnees, sd_bus_error*) {
    auto* reponse = static_cast<Reponse*>(donnees);
    reponse->recue = true;
    if (sd_bus_message_read(m, "u", &reponse->code) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* cle = nullptr;
        if (sd_bus_message_read(m, "s", &cle) < 0) break;
        if (std::string_view(cle) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
            char** liste = nullptr;
            if (sd_bus_message_read_strv(m, &liste) >= 0 && liste) {
                for (char** p = liste; *p; ++p) {
                    reponse->uris.emplace_back(*p);
                    free(*p);
                }
                free(liste);
            }
            sd_bus_message_exit_container(m);
        } else {
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    return 0;
}

struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

// nullopt: no portal answered (try the next way); a value: the user's answer.
std::optional<std::optional<std::filesystem::path>> par_portail(std::string_view titre, bool dossier,
                                                                std::string_view nom_filtre,
                                                                std::string_view extension,
                                                                const std::filesystem::path& depart) {
    Bus b;
    if (sd_bus_open_user(&b.bus) < 0) return std::nullopt;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(b.bus, &unique) < 0) return std::nullopt;
    std::string expediteur(unique + 1);
    for (char& c : expediteur)
        if (c == '.') c = '_';
    const std::string jeton = "bv" + hex_aleatoire(8);
    const std::string chemin = "/org/freedesktop/portal/desktop/request/" + expediteur + "/" + jeton;

    Reponse reponse;
    sd_bus_slot* abonnement = nullptr;
    if (sd_bus_match_signal(b.bus, &abonnement, "org.freedesktop.portal.Desktop", chemin.c_str(),
                            "org.freedesktop.portal.Request", "Response", sur_reponse, &reponse) < 0)
        return std::nullopt;
    std::unique_ptr<sd_bus_slot, decltype(&sd_bus_slot_unref)> garde_abonnement(abonnement, sd_bus_slot_unref);

    sd_bus_message* appel = nullptr;
    if (sd_bus_message_new_method_call(b.bus, &appel, "org.freedesktop.portal.Desktop",
                                       "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                                       "OpenFile") < 0)
        return std::nullopt;
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> garde_appel(appel, sd_bus_message_unref);
    const std::string titre_texte(titre);
    int r = sd_bus_message_append(appel, "ss", "", titre_texte.c_str());
    r = r < 0 ? r : sd_bus_message_open_container(appel, 'a', "{sv}");
    r = r < 0 ? r : sd_bus_message_append(appel, "{sv}", "handle_token", "s", jeton.c_str());
    r = r < 0 ? r : sd_bus_message_append(appel, "{sv}", "modal", "b", 1);
    if (dossier) r = r < 0 ? r : sd_bus_message_append(appel, "{sv}", "directory", "b", 1);
    if (!dossier && !extension.empty()) {
        const std::string nom(nom_filtre), motif = "*." + std::string(extension);
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'e', "sv");
        r = r < 0 ? r : sd_bus_message_append(appel, "s", "filters");
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'v', "a(sa(us))");
        r = r < 0 ? r : sd_bus_message_append(appel, "a(sa(us))", 1, nom.c_str(), 1, 0u, motif.c_str());
        r = r < 0 ? r : sd_bus_message_close_container(appel);
        r = r < 0 ? r : sd_bus_message_close_container(appel);
    }
    if (!depart.empty()) {
        const std::string octets = depart.string();
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'e', "sv");
        r = r < 0 ? r : sd_bus_message_append(appel, "s", "current_folder");
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'v', "ay");
        // The portal wants the folder's bytes with their final zero.
        r = r < 0 ? r : sd_bus_message_append_array(appel, 'y', octets.c_str(), octets.size() + 1);
        r = r < 0 ? r : sd_bus_message_close_container(appel);
        r = r < 0 ? r : sd_bus_message_close_container(appel);
    }
    r = r < 0 ? r : sd_bus_message_close_container(appel);
    if (r < 0) return std::nullopt;

    sd_bus_error erreur = SD_BUS_ERROR_NULL;
    sd_bus_message* retour = nullptr;
    r = sd_bus_call(b.bus, appel, 30 * 1000000ull, &erreur, &retour);
    sd_bus_error_free(&erreur);
    if (retour) sd_bus_message_unref(retour);
    if (r < 0) return std::nullopt;

    // The answer comes as a signal once the user has chosen.
    while (!reponse.recue) {
        r = sd_bus_process(b.bus, nullptr);
        if (r < 0) return std::optional<std::filesystem::path>{};
        if (r > 0) continue;
        if (sd_bus_wait(b.bus, UINT64_MAX) < 0) return std::optional<std::filesystem::path>{};
    }
    if (reponse.code != 0 || reponse.uris.empty()) return std::optional<std::filesystem::path>{};
    return chemin_depuis_uri(reponse.uris.front());
}

std::optional<std::optional<std::filesystem::path>> par_zenity(std::string_view titre, bool dossier,
                                                               std::string_view nom_filtre,
                                                               std::string_view extension,
                                                               const std::filesystem::path& depart) {
    if (!programme_present("zenity")) return std::nullopt;
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=" + std::string(titre)};
    if (dossier) arguments.push_back("--directory");
    if (!depart.empty()) arguments.push_back("--filename=" + texte_chemin(depart) + "/");
    if (!dossier && !extension.empty())
        arguments.push_back("--file-filter=" + std::string(nom_filtre) + " | *." + std::string(extension));
    ProcessusEnfant::Options options;
    options.erreur = ProcessusEnfant::Flux::Nul;
    auto enfant = ProcessusEnfant::lancer(arguments, options);
    if (!enfant.demarre()) return std::nullopt;
    std::string sortie = lire_tuyau(enfant.fd_sortie());
    const int etat = enfant.attendre();
    if (ProcessusEnfant::code_de_sortie(etat) != 0) return std::optional<std::filesystem::path>{};
    while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == '\r')) sortie.pop_back();
    if (sortie.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{std::filesystem::path(sortie)};
}

std::optional<std::filesystem::path> choisir(std::string_view titre, bool dossier, std::string_view nom_filtre,
                                             std::string_view extension, const std::filesystem::path& depart) {
    if (auto r = par_portail(titre, dossier, nom_filtre, extension, depart)) return *r;
    if (auto r = par_zenity(titre, dossier, nom_filtre, extension, depart)) return *r;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> chemin_depuis_uri(std::string_view uri) {
    constexpr std::string_view prefixe = "file://";
    if (!commence_par(uri, prefixe)) return std::nullopt;
    uri.remove_prefix(prefixe.size());
    // "file://host/path": only the local host is ours.
    const auto barre = uri.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    const std::string_view hote = uri.substr(0, barre);
    if (!hote.empty() && hote != "localhost") return std::nullopt;
    uri.remove_prefix(barre);
    std::string chemin;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            unsigned octet = 0;
            const char* fin = uri.data() + i + 3;
            if (const auto r = std::from_chars(uri.data() + i + 1, fin, octet, 16); r.ec == std::errc() && r.ptr == fin) {
                chemin += char(octet);
                i += 2;
                continue;
            }
        }
        chemin += uri[i];
    }
    return std::filesystem::path(chemin);
}

std::optional<std::filesystem::path> choisir_fichier(std::string_view titre, std::string_view nom_filtre,
                                                     std::string_view extension,
                                                     const std::filesystem::path& dossier_depart) {
    return choisir(titre, false, nom_filtre, extension, dossier_depart);
}

std::optional<std::filesystem::path> choisir_dossier(std::string_view titre,
                                                     const std::filesystem::path& dossier_depart) {
    return choisir(titre, true, {}, {}, dossier_depart);
}

}  // namespace bv
