/*
 * Adds the old PC's Wi-Fi networks and network printers to this Linux PC, reading both from the
 * migration folder. Each Wi-Fi profile is read, turned into a ReseauWifi and added to
 * NetworkManager through libnm. The libnm calls are asynchronous but run on a private
 * GMainContext, and each is bounded in time. Printers from reglages/imprimantes.json with a usable
 * address become driverless IPP queues made by lpadmin, under a queue name that no other printer
 * holds. Both restores add to-do lines to the report for what must be set up by hand, and both
 * return the text of their report line.
 */
#include "vers_linux/reseaux.hpp"

#include <NetworkManager.h>
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "reglages/profil_wlan.hpp"
#include "reglages/utilitaires.hpp"
#include "reglages/wifi.hpp"
#include "restauration/rapport.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

// Appears only in to-do texts, as the place to look for a driver.
constexpr std::string_view base_pilotes = "openprinting.org";

// ---- NetworkManager through libnm, each call bounded in time ----

struct LibererClient {
    // Drops the client's reference when the Client goes away; a null Client never reaches this.
    void operator()(NMClient* c) const { g_object_unref(c); }
};
using Client = std::unique_ptr<NMClient, LibererClient>;

// A main context of our own for the calls of one restore, so that nothing here
// depends on (or disturbs) a loop of the window's thread.
class Contexte {
public:
    // Made the thread default, so the async calls started on this thread after construction
    // deliver their callbacks to this context; construct and destroy it on the same thread.
    Contexte() : contexte_(g_main_context_new()) { g_main_context_push_thread_default(contexte_); }
    ~Contexte() {
        g_main_context_pop_thread_default(contexte_);
        // Pending callbacks of cancelled calls still point at our state.
        while (g_main_context_pending(contexte_)) g_main_context_iteration(contexte_, FALSE);
        g_main_context_unref(contexte_);
    }
    Contexte(const Contexte&) = delete;
    Contexte& operator=(const Contexte&) = delete;

    // Runs the context until `fini` or the limit; on the limit, cancels and
    // waits for the call to report its cancellation.
    bool attendre(const bool& fini, GCancellable* annulation, unsigned secondes) {
        // The loop below wakes at most every 200 ms to check `fini` and the clock. For example,
        // with 20 s allowed the waits are 200 ms each, and the last one is shorter.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
        while (!fini) {
            const auto reste =
                std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
            if (reste.count() <= 0) break;
            GSource* reveil = g_timeout_source_new(static_cast<guint>(std::min<long long>(reste.count(), 200)));
            g_source_set_callback(
                reveil, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(reveil, contexte_);
            g_main_context_iteration(contexte_, TRUE);
            g_source_destroy(reveil);
            g_source_unref(reveil);
        }
        if (fini) return true;
        g_cancellable_cancel(annulation);
        while (!fini) g_main_context_iteration(contexte_, TRUE);
        return false;
    }
    // Dispatches what is already ready without blocking, so events queued after a call do not wait
    // for the next one.
    void traiter_en_attente() {
        while (g_main_context_pending(contexte_)) g_main_context_iteration(contexte_, FALSE);
    }

private:
    GMainContext* contexte_;
};

// Filled by a finish callback: `objet` holds a new reference on success, else it is null and
// `erreur` is set. The caller frees both.
struct Appel {
    bool fini = false;
    GObject* objet = nullptr;
    GError* erreur = nullptr;
};

// The GError's message, made valid UTF-8, or `sinon` when there is no error or message.
std::string texte_gerror(GError* e, std::string_view sinon) {
    return e && e->message ? utf8_avec_remplacement(e->message) : std::string(sinon);
}

Resultat<Client> connecter_networkmanager(Contexte& contexte) {
    Appel appel;
    GCancellable* annulation = g_cancellable_new();
    nm_client_new_async(
        annulation,
        +[](GObject*, GAsyncResult* r, gpointer d) {
            auto* a = static_cast<Appel*>(d);
            a->objet = reinterpret_cast<GObject*>(nm_client_new_finish(r, &a->erreur));
            a->fini = true;
        },
        &appel);
    // The result is not needed: after a timeout the cancelled call finishes with a null client and
    // an error, which the lines below turn into a failure.
    contexte.attendre(appel.fini, annulation, 20);
    g_object_unref(annulation);
    Client client(reinterpret_cast<NMClient*>(appel.objet));
    const std::string erreur = texte_gerror(appel.erreur, "NetworkManager absent");
    if (appel.erreur) g_error_free(appel.erreur);
    if (!client) return echec(erreur);
    // A client can be created while the daemon itself is not running, so this check is needed as
    // well.
    if (!nm_client_get_nm_running(client.get())) return echec("NetworkManager absent");
    return client;
}

// Only the connection's stored id is trimmed; `nom` is compared as given.
bool connexion_existe(NMClient* client, const std::string& nom) {
    const GPtrArray* connexions = nm_client_get_connections(client);
    for (guint i = 0; connexions && i < connexions->len; ++i) {
        const char* id = nm_connection_get_id(NM_CONNECTION(g_ptr_array_index(connexions, i)));
        if (id && sans_blancs(id) == nom) return true;
    }
    return false;
}

// Builds an unsaved connection named `r.nom`, with a fresh UUID, the raw SSID bytes,
// infrastructure mode and automatic IPv4 and IPv6. The connection takes over each added setting,
// and the caller owns the returned connection.
NMConnection* connexion_wifi(const ReseauWifi& r) {
    NMConnection* c = nm_simple_connection_new();
    char* uuid = nm_utils_uuid_generate();
    NMSetting* s = nm_setting_connection_new();
    g_object_set(s, NM_SETTING_CONNECTION_ID, r.nom.c_str(), NM_SETTING_CONNECTION_UUID, uuid,
                 NM_SETTING_CONNECTION_TYPE, NM_SETTING_WIRELESS_SETTING_NAME, NM_SETTING_CONNECTION_AUTOCONNECT,
                 r.auto_connexion ? TRUE : FALSE, nullptr);
    g_free(uuid);
    nm_connection_add_setting(c, s);

    NMSetting* w = nm_setting_wireless_new();
    GBytes* ssid = g_bytes_new(r.ssid.data(), r.ssid.size());
    g_object_set(w, NM_SETTING_WIRELESS_SSID, ssid, NM_SETTING_WIRELESS_MODE, NM_SETTING_WIRELESS_MODE_INFRA, nullptr);
    g_bytes_unref(ssid);
    nm_connection_add_setting(c, w);

    // An open network gets no security setting at all.
    if (!r.gestion.empty()) {
        NMSetting* sec = nm_setting_wireless_security_new();
        g_object_set(sec, NM_SETTING_WIRELESS_SECURITY_KEY_MGMT, r.gestion.c_str(), NM_SETTING_WIRELESS_SECURITY_PSK,
                     r.cle.c_str(), nullptr);
        nm_connection_add_setting(c, sec);
    }
    NMSetting* ip4 = nm_setting_ip4_config_new();
    g_object_set(ip4, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP4_CONFIG_METHOD_AUTO, nullptr);
    nm_connection_add_setting(c, ip4);
    NMSetting* ip6 = nm_setting_ip6_config_new();
    g_object_set(ip6, NM_SETTING_IP_CONFIG_METHOD, NM_SETTING_IP6_CONFIG_METHOD_AUTO, nullptr);
    nm_connection_add_setting(c, ip6);
    return c;
}

// Empty on success, else the reason.
std::string ajouter_connexion(Contexte& contexte, NMClient* client, const ReseauWifi& reseau) {
    // TRUE below asks NetworkManager to save the connection, so it outlives the session.
    NMConnection* connexion = connexion_wifi(reseau);
    Appel appel;
    GCancellable* annulation = g_cancellable_new();
    nm_client_add_connection_async(
        client, connexion, TRUE, annulation,
        +[](GObject* source, GAsyncResult* r, gpointer d) {
            auto* a = static_cast<Appel*>(d);
            a->objet = reinterpret_cast<GObject*>(nm_client_add_connection_finish(NM_CLIENT(source), r, &a->erreur));
            a->fini = true;
        },
        &appel);
    const bool a_temps = contexte.attendre(appel.fini, annulation, 60);
    g_object_unref(annulation);
    // The key stays in memory no longer than needed.
    if (NMSettingWirelessSecurity* sec = nm_connection_get_setting_wireless_security(connexion))
        g_object_set(sec, NM_SETTING_WIRELESS_SECURITY_PSK, nullptr, nullptr);
    g_object_unref(connexion);
    std::string raison;
    // There are three outcomes. On success the reason is empty. When the 60 s pass, it is "délai
    // dépassé". On any other failure, it is the GError's message, or "échec" when there is none.
    if (!appel.objet) raison = a_temps ? texte_gerror(appel.erreur, "échec") : "délai dépassé";
    if (appel.objet) g_object_unref(appel.objet);
    if (appel.erreur) g_error_free(appel.erreur);
    contexte.traiter_en_attente();
    return raison;
}

// ---- Printers ----

bool nom_hote(std::string_view h) {
    // The length check runs before a single trailing dot is dropped. Labels must be 1 to 63 ASCII
    // letters, digits or hyphens, and must not start or end with a hyphen. For example,
    // "imprimante.local." passes, while "a..b" fails on its empty label.
    if (h.empty() || h.size() > 253) return false;
    if (h.back() == '.') h.remove_suffix(1);
    std::size_t debut = 0;
    // `<=` lets the last label be read. For ".", the name becomes empty after the dot is dropped,
    // and it fails as one empty label.
    while (debut <= h.size()) {
        const auto fin = h.find('.', debut);
        const std::string_view etiquette = h.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        if (etiquette.empty() || etiquette.size() > 63 || etiquette.front() == '-' || etiquette.back() == '-')
            return false;
        for (const char c : etiquette)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return true;
}

// When lpstat fails, the list is empty and every name then looks free.
std::vector<std::string> files_existantes() {
    std::vector<std::string> noms;
    const auto r = lancer_avec_delai({"lpstat", "-e"}, 20);
    if (r.code != 0) return noms;
    for (const auto brute : lignes(r.sortie))
        if (std::string l = sans_blancs(brute); !l.empty()) noms.push_back(std::move(l));
    return noms;
}

// The queue name to use: the printer's own name, unless another printer
// already holds it (a queue with the same address is the same printer, added
// by an earlier restore).
std::string file_libre(const std::string& file, const std::string& uri) {
    const auto existantes = files_existantes();
    std::string candidat = file;
    // The base name is tried first, then "_2", "_3", and so on, each cut from `file` so that the
    // candidate stays within 60 characters. For example, "HP_Bureau", held by another address,
    // gives "HP_Bureau_2". A taken candidate is reused when lpstat -v shows that its device is
    // this `uri`.
    for (unsigned n = 2;; ++n) {
        if (std::find(existantes.begin(), existantes.end(), candidat) == existantes.end()) return candidat;
        const auto v = lancer_avec_delai({"lpstat", "-v", candidat}, 20);
        const std::string sortie = sans_blancs(v.sortie);
        if (v.code == 0 && sortie.ends_with(" " + uri)) return candidat;
        const std::string suffixe = std::string("_").append(std::to_string(n));
        candidat = file.substr(0, 60 - suffixe.size()) + suffixe;
    }
}

// Invalid JSON gives nothing, a single object gives a one-item list, and an array gives its items;
// the items are not checked to be objects here.
std::vector<nlohmann::json> lire_liste_imprimantes(const fs::path& dossier) {
    auto texte = lire_fichier_sous(dossier, "reglages/imprimantes.json");
    if (!texte) return {};
    auto json = nlohmann::json::parse(*texte, nullptr, false);
    if (json.is_discarded()) return {};
    if (json.is_array()) return std::vector<nlohmann::json>(json.begin(), json.end());
    if (json.is_object()) return {json};
    return {};
}

// Empty when `v` is not an object, or when the key is missing or not a string.
std::string texte_json(const nlohmann::json& v, const char* cle) {
    if (!v.is_object()) return {};
    const auto it = v.find(cle);
    return it != v.end() && it->is_string() ? utf8_avec_remplacement(it->get<std::string>()) : std::string();
}

// What a profile read whole asks of NetworkManager; nothing when it cannot be
// added as is (no name, enterprise network).
std::optional<ReseauWifi> reseau_du_profil(ProfilWlan profil) {
    // The guard wipes whatever `cle` still holds on every return path, including the early ones.
    std::optional<std::string> cle = std::move(profil.cle);
    struct Effacer {
        std::optional<std::string>& cle;
        ~Effacer() {
            if (cle) effacer_secret(*cle);
        }
    } effacer{cle};
    if (!profil.nom_reseau) return std::nullopt;
    ReseauWifi r;
    r.nom = std::move(*profil.nom_reseau);
    r.ssid = std::move(*profil.ssid);
    const std::string auth = en_minuscules(profil.authentification.value_or(""));
    const auto& mode = profil.mode_connexion;
    // Connects automatically unless the profile names a mode other than "auto" (compared in lower
    // case).
    r.auto_connexion = !mode || minuscules_ascii(*mode) == "auto";
    // An open network with no key needs no security; every other case without a key, such as an
    // enterprise profile, gives nothing.
    if (auth == "open" && !cle) return r;
    if (!cle) return std::nullopt;
    // "wpa3sae" or "wpa3" map to SAE; any other authentication with a key, for example "WPA2PSK",
    // maps to wpa-psk.
    r.gestion = auth == "wpa3sae" || auth == "wpa3" ? "sae" : "wpa-psk";
    r.cle = std::move(*cle);
    return r;
}

}  // namespace

// Nothing when the XML cannot be read as a WLAN profile.
std::optional<ReseauWifi> lire_profil_wifi(std::string_view xml) {
    auto profil = lire_profil_wlan(xml);
    if (!profil) return std::nullopt;
    return reseau_du_profil(std::move(*profil));
}

std::string restaurer_wifi_linux(const fs::path& dossier, const std::optional<std::string>& code,
                                 Progression& progression, RapportRestauration& rapport) {
    // The capture stored no network: no code would have changed that.
    if (!wifi_dans_migration(dossier)) return std::string(texte_aucun_reseau);
    // The encrypted folder is chosen only when there is a code to try; otherwise, or when it is
    // absent, the plain reglages/wifi folder is used.
    const bool avec_code = code_a_essayer(code).has_value();
    const auto est_dossier = [&](std::string_view r) { return ouvrir_sous(dossier, r, Ouverture::Dossier).ok(); };
    std::string source;
    bool dechiffrer_profils = false;
    if (avec_code && est_dossier("secrets/wifi")) {
        source = "secrets/wifi";
        dechiffrer_profils = true;
    } else if (est_dossier("reglages/wifi")) {
        source = "reglages/wifi";
    } else {
        rapport.a_faire.emplace_back("Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main.");
        return "non restaurés (code de protection manquant)";
    }

    // Declared before the client, so the client is destroyed first; the context's destructor then
    // drains the callbacks still pending.
    Contexte contexte;
    auto client = connecter_networkmanager(contexte);
    if (!client) {
        rapport.a_faire.emplace_back("Réseaux Wi-Fi : NetworkManager (nmcli) absent, réseaux à ajouter à la main.");
        return "non restaurés (NetworkManager absent)";
    }

    auto ouvert = ouvrir_sous(dossier, source, Ouverture::Dossier);
    // If the folder does not open, the list is empty and the loop below never uses `ouvert`.
    // Sorting gives a stable order for the report.
    std::vector<std::string> noms = ouvert ? noms_du_dossier(ouvert->fd()) : std::vector<std::string>();
    std::sort(noms.begin(), noms.end());
    std::vector<std::string> ajoutes, manuels, illisibles;
    for (const auto& nom_fichier : noms) {
        const std::string chemin_affiche = texte_chemin(dossier / source / nom_fichier);
        // The display name drops ".chiffre", then ".xml": "Maison.xml.chiffre" becomes "Maison".
        const auto affiche = [&] {
            std::string nom = utf8_avec_remplacement(nom_fichier);
            if (nom.ends_with(".chiffre")) nom.resize(nom.size() - 8);
            if (nom.ends_with(".xml")) nom.resize(nom.size() - 4);
            return nom;
        };
        auto f = ouvrir_sous_fd(ouvert->fd(), nom_fichier, Ouverture::Fichier);
        // The code is handed over only when reading secrets/wifi; the profiles of reglages/wifi
        // are read without one.
        auto octets = dechiffrer_ou_journaliser(
            f ? lire_descripteur(f->fd()) : Resultat<std::string>(echec(f.erreur())),
            dechiffrer_profils ? code : std::nullopt, progression,
            [&](const std::string&) { return remplir("Wi-Fi {} : déchiffrement impossible", {chemin_affiche}); });
        // A network the person had, whose profile says nothing here (damaged, a
        // wrong code, or what no export writes): set up by hand, or it is lost.
        if (!octets) {
            illisibles.push_back(affiche());
            continue;
        }
        auto profil = lire_profil_wlan(*octets);
        // The decrypted profile is wiped as soon as it has been parsed.
        effacer_secret(*octets);
        if (!profil) {
            progression.journaliser(remplir("Wi-Fi {} : profil illisible", {chemin_affiche}));
            illisibles.push_back(affiche());
            continue;
        }
        auto reseau = reseau_du_profil(std::move(*profil));
        if (!reseau) {
            manuels.push_back(affiche());
            continue;
        }
        progression.definir_detail(remplir("Wi-Fi {}", {reseau->nom}));
        // Queued events are dispatched before the client's list of connections is read.
        contexte.traiter_en_attente();
        // A connection already saved under that name counts as added and is not added again, so a
        // second restore makes no duplicate.
        if (connexion_existe(client->get(), reseau->nom)) {
            ajoutes.push_back(reseau->nom);
            effacer_secret(reseau->cle);
            continue;
        }
        const std::string raison = ajouter_connexion(contexte, client->get(), *reseau);
        // The key is wiped whatever the outcome. A failed add is only logged and counted nowhere
        // else.
        effacer_secret(reseau->cle);
        if (raison.empty())
            ajoutes.push_back(reseau->nom);
        else
            progression.journaliser(
                remplir("Wi-Fi {} : {}", {reseau->nom, premiers_caracteres(sans_blancs(raison), 140)}));
    }
    if (!manuels.empty())
        rapport.a_faire.push_back(
            remplir("Wi-Fi d'entreprise (identifiant + mot de passe) à configurer à la main : {}.",
                    {joindre_premiers(manuels, manuels.size())}));
    if (!illisibles.empty()) rapport.a_faire.push_back(a_faire_wifi_illisibles(illisibles));
    // For example, "0 réseau(x)" when nothing was added, or "2 réseau(x) : Maison, Bureau", with
    // the names listed up to the limit of 8.
    return remplir("{} réseau(x){}",
                   {std::to_string(ajoutes.size()), ajoutes.empty() ? "" : " : " + joindre_premiers(ajoutes, 8)});
}

// Each UTF-8 character maps to one mark: its lead byte becomes '_' and its continuation bytes are
// skipped. Underscores at the ends are trimmed and the result is cut to 60 characters. For
// example, "Brother Salon é" gives "Brother_Salon__", then "Brother_Salon". A name with no ASCII
// letter, digit or hyphen gives an empty name.
std::string nom_file_impression(std::string_view nom) {
    std::string file;
    for (const char c : nom) {
        const auto u = static_cast<unsigned char>(c);
        // One mark per character: the continuation bytes of UTF-8 add none.
        if ((u & 0xC0) == 0x80) continue;
        file.push_back((u < 0x80 && std::isalnum(u)) || c == '-' ? c : '_');
    }
    const auto debut = file.find_first_not_of('_');
    if (debut == std::string::npos) return {};
    file = file.substr(debut, file.find_last_not_of('_') - debut + 1);
    return file.substr(0, 60);
}

std::optional<std::string> uri_imprimante(std::string_view adresse) {
    const std::string a(adresse);
    // A buffer sized for IPv6 also holds an IPv4 address.
    unsigned char tampon[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, a.c_str(), tampon) == 1) return remplir("ipp://{}/ipp/print", {a});
    if (::inet_pton(AF_INET6, a.c_str(), tampon) == 1) return remplir("ipp://[{}]/ipp/print", {a});
    if (nom_hote(a)) return remplir("ipp://{}/ipp/print", {a});
    return std::nullopt;
}

std::string restaurer_imprimantes_linux(const fs::path& dossier, Progression& progression,
                                        RapportRestauration& rapport) {
    const auto imprimantes = lire_liste_imprimantes(dossier);
    // Checked once for all printers.
    const bool present = programme_present("lpadmin");
    std::vector<std::string> ajoutees;
    for (const auto& imprimante : imprimantes) {
        const std::string nom = texte_json(imprimante, "nom");
        const std::string ip = texte_json(imprimante, "ip");
        progression.definir_detail(nom);
        // No URI without an address, or when the address is neither an IP literal nor a host name.
        const auto uri = ip.empty() ? std::nullopt : uri_imprimante(ip);
        std::string file = nom_file_impression(nom);
        if (file.empty()) file = "Imprimante";
        if (uri && present) {
            // A free name is looked for only when lpadmin will actually run.
            file = file_libre(file, *uri);
            // Makes and enables the queue with the driverless "everywhere" model, and keeps the
            // original name as its description; the run is bounded to 90 s.
            const auto r =
                lancer_avec_delai({"lpadmin", "-p", file, "-E", "-v", *uri, "-m", "everywhere", "-D", nom}, 90);
            // Only the first 120 characters of lpadmin's error output go to the log, and the
            // printer is left to be added by hand.
            if (r.code != 0) {
                progression.journaliser(
                    remplir("Imprimante {} : {}",
                            {nom, premiers_caracteres(sans_blancs(utf8_avec_remplacement(r.sortie_erreur)), 120)}));
                rapport.a_faire.push_back(
                    remplir("Imprimante « {} » ({}) : pas reconnue sans pilote, l'ajouter dans les réglages "
                            "d'impression (pilote du fabricant ou {}).",
                            {nom, ip, base_pilotes}));
                continue;
            }
            // Only a JSON true sets the default; the result of lpoptions is not checked.
            const bool defaut = imprimante.is_object() && imprimante.value("defaut", nlohmann::json()) == true;
            if (defaut) lancer_avec_delai({"lpoptions", "-d", file}, 20);
            ajoutees.push_back(nom);
        } else if (!ip.empty()) {
            // Also an address that is no IP literal nor host name: it never
            // reaches a command.
            rapport.a_faire.push_back(
                remplir("Imprimante « {} » : l'ajouter dans les réglages d'impression, adresse {}.", {nom, ip}));
        } else {
            // No address at all: the printer is taken to be USB or shared, to be plugged in.
            rapport.a_faire.push_back(
                remplir("Imprimante « {} » (USB ou partagée) : la brancher ; vérifier le modèle sur {} s'il n'est "
                        "pas reconnu.",
                        {nom, base_pilotes}));
        }
    }
    // The total counts every entry of the list, including those left to do by hand: for example,
    // "1 ajoutée(s) sur 3 : Bureau".
    return remplir("{} ajoutée(s) sur {}{}",
                   {std::to_string(ajoutees.size()), std::to_string(imprimantes.size()),
                    ajoutees.empty() ? "" : " : " + joindre_premiers(ajoutees, ajoutees.size())});
}

}  // namespace bv
