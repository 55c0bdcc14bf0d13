/*
 * Asks the desktop for a file or folder and reads the disk for the chooser drawn in the window.
 * `choisir_par_le_bureau` first calls the XDG portal's FileChooser over the session D-Bus, then
 * zenity. Each returns a two-level optional: an empty outer value means "try the next way", and an
 * empty inner value means the user chose nothing. Both poll `annule` while they wait. The drawn
 * chooser calls `examiner_chemin`, `dossier_d_ouverture`, `disques_montes`, `creer_dossier_nomme`
 * and `chemin_saisi`. The portal's answer and typed text both pass through `chemin_depuis_uri`.
 */
#include "ui/selecteur.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// `code` starts at 2, so a signal whose code cannot be read counts as the dialog ending some other
// way, and the next way is tried.
struct Reponse {
    bool recue = false;
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

// Reads the Response signal: a u code, then an a{sv} of results. Only "uris" (an array of strings)
// is kept, and every other value is skipped. `recue` is set before any read, so even a malformed
// signal ends the wait. Returning 0 lets the bus carry on.
int sur_reponse(sd_bus_message* m, void* donnees, sd_bus_error*) {
    auto* reponse = static_cast<Reponse*>(donnees);
    reponse->recue = true;
    if (sd_bus_message_read(m, "u", &reponse->code) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    // A key that cannot be read stops the loop; the URIs read so far are kept.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* cle = nullptr;
        if (sd_bus_message_read(m, "s", &cle) < 0) break;
        if (std::string_view(cle) == "uris" && sd_bus_message_enter_container(m, 'v', "as") > 0) {
            char** liste = nullptr;
            // `sd_bus_message_read_strv` allocates the list and each string; each is copied, then
            // freed.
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

// Closes and releases the connection on every return path of `par_portail`.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};

using ReponseBureau = std::optional<std::optional<std::filesystem::path>>;
// The user closed the chooser without choosing.
const std::optional<std::filesystem::path> aucun_choix;

// nullopt: no portal answered (try the next way); a value: the user's answer.
ReponseBureau par_portail(const DemandeChoix& demande, const std::atomic<bool>& annule) {
    const std::string_view titre = demande.titre, nom_filtre = demande.nom_filtre;
    const std::vector<std::string>& motifs = demande.motifs;
    const bool dossier = demande.dossier;
    const std::filesystem::path& depart = demande.depart;
    Bus b;
    if (sd_bus_open_user(&b.bus) < 0) return std::nullopt;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(b.bus, &unique) < 0) return std::nullopt;
    // A unique name such as ":1.42" becomes "1_42": the leading ':' is dropped and dots become
    // underscores, giving the sender part of the request path the portal builds from
    // `handle_token`.
    std::string expediteur(unique + 1);
    for (char& c : expediteur)
        if (c == '.') c = '_';
    const std::string jeton = "bv" + hex_aleatoire(8);
    const std::string chemin = "/org/freedesktop/portal/desktop/request/" + expediteur + "/" + jeton;

    Reponse reponse;
    sd_bus_slot* abonnement = nullptr;
    // The match is added before the call, so a Response sent as soon as the portal answers is not
    // missed.
    if (sd_bus_match_signal(b.bus, &abonnement, "org.freedesktop.portal.Desktop", chemin.c_str(),
                            "org.freedesktop.portal.Request", "Response", sur_reponse, &reponse) < 0)
        return std::nullopt;
    // Declared after `b`, so the slot is released before the bus is closed.
    std::unique_ptr<sd_bus_slot, decltype(&sd_bus_slot_unref)> garde_abonnement(abonnement, sd_bus_slot_unref);

    sd_bus_message* appel = nullptr;
    if (sd_bus_message_new_method_call(b.bus, &appel, "org.freedesktop.portal.Desktop",
                                       "/org/freedesktop/portal/desktop", "org.freedesktop.portal.FileChooser",
                                       "OpenFile") < 0)
        return std::nullopt;
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> garde_appel(appel, sd_bus_message_unref);
    const std::string titre_texte(titre);
    // Parent window identifier left empty, then the title. Each later step runs only while `r` is
    // non-negative, so the first error is the one kept.
    int r = sd_bus_message_append(appel, "ss", "", titre_texte.c_str());
    r = r < 0 ? r : sd_bus_message_open_container(appel, 'a', "{sv}");
    r = r < 0 ? r : sd_bus_message_append(appel, "{sv}", "handle_token", "s", jeton.c_str());
    r = r < 0 ? r : sd_bus_message_append(appel, "{sv}", "modal", "b", 1);
    if (dossier) r = r < 0 ? r : sd_bus_message_append(appel, "{sv}", "directory", "b", 1);
    if (!dossier && !motifs.empty()) {
        // One filter of glob patterns (kind 0).
        const std::string nom(nom_filtre);
        // Builds `filters` as one (name, [(0, glob)…]) entry. The five closes below undo, in
        // reverse, the inner array, the struct, the outer array, the variant and the dict entry.
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'e', "sv");
        r = r < 0 ? r : sd_bus_message_append(appel, "s", "filters");
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'v', "a(sa(us))");
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'a', "(sa(us))");
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'r', "sa(us)");
        r = r < 0 ? r : sd_bus_message_append(appel, "s", nom.c_str());
        r = r < 0 ? r : sd_bus_message_open_container(appel, 'a', "(us)");
        for (const auto& motif : motifs) r = r < 0 ? r : sd_bus_message_append(appel, "(us)", 0u, motif.c_str());
        r = r < 0 ? r : sd_bus_message_close_container(appel);
        r = r < 0 ? r : sd_bus_message_close_container(appel);
        r = r < 0 ? r : sd_bus_message_close_container(appel);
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
    // Closes the a{sv} of options opened above.
    r = r < 0 ? r : sd_bus_message_close_container(appel);
    if (r < 0) return std::nullopt;

    sd_bus_error erreur = SD_BUS_ERROR_NULL;
    sd_bus_message* retour = nullptr;
    // The timeout is in microseconds: 30 s for the portal to acknowledge the request, not for the
    // user to choose.
    r = sd_bus_call(b.bus, appel, 30 * 1000000ull, &erreur, &retour);
    sd_bus_error_free(&erreur);
    std::string requete = chemin;
    if (retour) {
        // Older portals answer on a path of their own choosing.
        const char* poignee = nullptr;
        // The handle the portal returns replaces the predicted path, so `Close` reaches the
        // request it actually made.
        if (sd_bus_message_read(retour, "o", &poignee) >= 0 && poignee) requete = poignee;
        sd_bus_message_unref(retour);
    }
    // Checked only after `retour` is released, so the reply is freed on failure as well.
    if (r < 0) return std::nullopt;

    // The answer comes as a signal once the user has chosen; closing the window
    // closes the portal's dialog.
    while (!reponse.recue) {
        if (annule) {
            sd_bus_call_method(b.bus, "org.freedesktop.portal.Desktop", requete.c_str(),
                               "org.freedesktop.portal.Request", "Close", nullptr, nullptr, "");
            return aucun_choix;
        }
        // A positive result means more may be queued, so processing repeats without waiting.
        // Otherwise the wait lasts at most 100 ms, so `annule` is checked about ten times a
        // second.
        r = sd_bus_process(b.bus, nullptr);
        if (r < 0) return aucun_choix;
        if (r > 0) continue;
        if (sd_bus_wait(b.bus, 100000) < 0) return aucun_choix;
    }
    // 1: the user cancelled; 2: the dialog ended some other way, as when the
    // portal has no chooser to show.
    if (reponse.code == 2) return std::nullopt;
    // A success code that carries no URI counts as a cancel.
    if (reponse.code != 0 || reponse.uris.empty()) return aucun_choix;
    return chemin_depuis_uri(reponse.uris.front());
}

// Returns nullopt when zenity is absent or does not start, so the caller falls back to the drawn
// chooser.
ReponseBureau par_zenity(const DemandeChoix& demande, const std::atomic<bool>& annule) {
    if (!programme_present("zenity")) return std::nullopt;
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--title=" + demande.titre};
    if (demande.dossier) arguments.push_back("--directory");
    // The trailing slash makes zenity read the start as a folder to open.
    if (!demande.depart.empty()) arguments.push_back("--filename=" + texte_chemin(demande.depart) + "/");
    if (!demande.dossier && !demande.motifs.empty()) {
        // Zenity's filter syntax is the name, a bar, then space-separated globs, e.g. "Fichier CSV
        // | *.csv".
        std::string filtre = demande.nom_filtre + " |";
        for (const auto& motif : demande.motifs) filtre += " " + motif;
        arguments.push_back("--file-filter=" + filtre);
    }
    ProcessusEnfant::Options options;
    // Zenity's messages on stderr are discarded.
    options.erreur = ProcessusEnfant::Flux::Nul;
    auto enfant = ProcessusEnfant::lancer(arguments, options);
    if (!enfant.demarre()) return std::nullopt;
    std::string sortie;
    // Closing the window closes zenity (the child is killed with its object).
    if (!lire_sortie(enfant.fd_sortie(), {.drapeau = &annule}, [&](std::string_view morceau) {
            sortie.append(morceau);
            return true;
        }))
        return aucun_choix;
    const int code = ProcessusEnfant::code_de_sortie(enfant.attendre());
    // 0: a choice; 1: cancelled; anything else (no display, a crash) is no answer.
    if (code == 1) return aucun_choix;
    if (code != 0) return std::nullopt;
    while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == '\r')) sortie.pop_back();
    if (sortie.empty()) return aucun_choix;
    return std::optional<std::filesystem::path>{std::filesystem::path(sortie)};
}

}  // namespace

std::optional<std::filesystem::path> chemin_depuis_uri(std::string_view uri) {
    constexpr std::string_view prefixe = "file://";
    if (!uri.starts_with(prefixe)) return std::nullopt;
    uri.remove_prefix(prefixe.size());
    // "file://host/path": only the local host is ours.
    const auto barre = uri.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    const std::string_view hote = uri.substr(0, barre);
    if (!hote.empty() && hote != "localhost") return std::nullopt;
    uri.remove_prefix(barre);
    std::string chemin;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // An escape needs two characters after '%'. A malformed one such as "%zz", or a '%' near
        // the end, is copied as it is.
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

std::optional<std::optional<std::filesystem::path>> choisir_par_le_bureau(const DemandeChoix& demande,
                                                                         const std::atomic<bool>& annule) {
    if (auto r = par_portail(demande, annule)) return *r;
    // A cancel that arrives while the portal was failing does not start zenity.
    if (annule) return aucun_choix;
    return par_zenity(demande, annule);
}

// `fs::status` follows links, so a link to a folder is listed as that folder.
Examen examiner_chemin(const std::filesystem::path& chemin, const DemandeChoix& demande, bool caches) {
    namespace fs = std::filesystem;
    Examen examen;
    examen.chemin = chemin;
    std::error_code ec;
    const fs::file_status etat = fs::status(chemin, ec);
    if (ec) {
        examen.erreur = texte_errno(ec.value());
        return examen;
    }
    // For a folder choice, a regular file falls through to the ENOTDIR error below.
    if (fs::is_regular_file(etat) && !demande.dossier) {
        examen.genre = Examen::Genre::Fichier;
        return examen;
    }
    if (!fs::is_directory(etat)) {
        examen.erreur = texte_errno(ENOTDIR);
        return examen;
    }
    fs::directory_iterator it(chemin, ec);
    if (ec) {
        examen.erreur = texte_errno(ec.value());
        return examen;
    }
    // An error while reading stops the listing. The entries read until then are still returned as
    // a folder.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string nom = p.filename().string();
        if (nom.empty() || (nom.front() == '.' && !caches)) continue;
        std::error_code e;
        // Links are followed, as a person expects of a shortcut to a folder.
        const bool est_dossier = it->is_directory(e);
        if (!est_dossier) {
            // Entries that are neither folders nor regular files (sockets, devices, dangling
            // links) are never offered. FNM_CASEFOLD lets "*.csv" match "DATA.CSV".
            if (demande.dossier || !it->is_regular_file(e)) continue;
            if (!demande.motifs.empty() &&
                std::none_of(demande.motifs.begin(), demande.motifs.end(), [&](const std::string& motif) {
                    return ::fnmatch(motif.c_str(), nom.c_str(), FNM_CASEFOLD) == 0;
                }))
                continue;
        }
        examen.entrees.push_back({utf8_avec_remplacement(nom), p, est_dossier});
    }
    std::sort(examen.entrees.begin(), examen.entrees.end(), [](const EntreeChoix& a, const EntreeChoix& b) {
        // Names are compared in lowercase first, and ties fall back to raw bytes, so "a" and "A"
        // still get a fixed order.
        if (a.dossier != b.dossier) return a.dossier;
        const std::string ma = en_minuscules(a.nom), mb = en_minuscules(b.nom);
        return ma != mb ? ma < mb : a.nom < b.nom;
    });
    examen.genre = Examen::Genre::Dossier;
    return examen;
}

std::filesystem::path dossier_d_ouverture(const std::filesystem::path& depart) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error from `absolute` leaves `maison` empty, and the final fallback below is then "/".
    const fs::path maison = fs::absolute(dossier_maison(), ec).lexically_normal();
    // The page may hand over what the person typed in its field: read as the
    // chooser's own field reads it, never from the program's working folder.
    if (!sans_blancs(depart.native()).empty()) {
        // Walks upward to the nearest existing folder: "/home/ana/absent/sous" tries
        // "/home/ana/absent", then "/home/ana".
        for (fs::path p = chemin_saisi(depart.native(), maison); !p.empty(); p = p.parent_path()) {
            if (fs::is_directory(p, ec)) return p;
            // The parent of "/" is "/" itself, so the walk stops at the root.
            if (p == p.parent_path()) break;
        }
    }
    if (fs::is_directory(maison, ec)) return maison;
    return "/";
}

RacinesDisques racines_disques_du_systeme() {
    RacinesDisques racines;
    // The desktop names the folder after the account, whatever USER says.
    std::string nom;
    // Room for the passwd strings; a failed lookup leaves `nom` empty and no volume roots.
    std::vector<char> tampon(16384);
    passwd entree{};
    passwd* trouvee = nullptr;
    if (::getpwuid_r(::geteuid(), &entree, tampon.data(), tampon.size(), &trouvee) == 0 && trouvee &&
        trouvee->pw_name)
        nom = trouvee->pw_name;
    // A name with '/' or equal to "." or ".." could leave /media once joined, so such a name adds
    // no volume roots.
    if (!nom.empty() && nom.find('/') == std::string::npos && nom != "." && nom != "..")
        racines.volumes = {std::filesystem::path("/media") / nom, std::filesystem::path("/run/media") / nom};
    racines.montages = {"/mnt"};
    return racines;
}

std::vector<EntreeChoix> disques_montes(const RacinesDisques& racines) {
    namespace fs = std::filesystem;
    std::vector<EntreeChoix> disques;
    // A folder request with no title, patterns or start, and hidden entries left out, so only
    // visible subfolders of each root are listed.
    const DemandeChoix dossiers{"", true, {}, {}, {}};
    for (const auto& racine : racines.volumes) {
        const Examen examen = examiner_chemin(racine, dossiers);
        for (const auto& entree : examen.entrees) disques.push_back(entree);
    }
    for (const auto& racine : racines.montages) {
        std::error_code ec;
        // Empty, it is only the folder the system ships; anything in it is a disk or its mount points.
        if (fs::is_directory(racine, ec) && !fs::is_empty(racine, ec) && !ec)
            disques.push_back({utf8_avec_remplacement(racine.string()), racine, true});
    }
    return disques;
}

Resultat<std::filesystem::path> creer_dossier_nomme(const std::filesystem::path& parent, std::string_view nom) {
    const std::string propre = sans_blancs(nom);
    // Exactly one path component is accepted. A name with '/', a NUL, or one that is "." or ".."
    // after its blanks are trimmed is rejected with a message naming it.
    if (propre.empty() || propre == "." || propre == ".." || propre.find('/') != std::string::npos ||
        propre.find('\0') != std::string::npos)
        return echec(remplir("Nom de dossier impossible : « {} ».", {utf8_avec_remplacement(propre)}));
    const std::filesystem::path chemin = parent / propre;
    // Made through the folder shown, and its owner's.
    const Descripteur dossier(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dossier.valide())
        return echec(remplir("Impossible de créer {} : {}", {texte_chemin(chemin), texte_errno(errno)}));
    // Created through the parent's descriptor, so the name is resolved inside the folder that was
    // opened.
    if (auto fait = creer_dossier_dans(dossier.fd(), propre, 0777); !fait)
        return echec(remplir("Impossible de créer {} : {}", {texte_chemin(chemin), fait.erreur()}));
    return chemin;
}

std::filesystem::path chemin_saisi(std::string_view texte, const std::filesystem::path& courant) {
    namespace fs = std::filesystem;
    const std::string propre = sans_blancs(texte);
    fs::path chemin;
    if (auto local = chemin_depuis_uri(propre))
        chemin = *local;
    else if (propre == "~" || propre.starts_with("~/"))
        chemin = dossier_maison() / std::string_view(propre).substr(std::min<std::size_t>(2, propre.size()));
    else
        chemin = propre;
    // Example: " docs/../x " with `courant` "/home/ana" becomes "/home/ana/docs/../x", which is
    // normalised to "/home/ana/x".
    if (chemin.is_relative()) chemin = courant / chemin;
    // "/home/ana/" and "/home/ana" are the same folder.
    return normalise_sans_barre_finale(chemin);
}

}  // namespace bv
