/*
 * Helpers for the new PC's pages, computed without drawing. A connected UDP socket finds the local
 * IPv4 address. Reception folder names are picked from a mutex-guarded set of names given during
 * this run. Titles, explanation lines and category ticks are built from the manifest. Linux
 * browser programs are looked up, and the report HTML and the Ostaro profile are written below
 * given folders. `dossier_reception_libre` only skips names already held, so a caller must pass
 * the folder to `retenir_dossier_reception` once its reception has started, or a later call may
 * return the same name.
 */
#include "travaux/outils_restauration.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "capture/profils.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "restauration/rapport.hpp"
#include "restauration/rapport_migration.hpp"
#include "restauration/windows.hpp"

namespace bv {

std::string adresse_ip_locale() {
    std::vector<std::string> adresses;
    const Descripteur prise(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (const int s = prise.fd(); s >= 0) {
        sockaddr_in locale{};
        locale.sin_family = AF_INET;
        locale.sin_addr.s_addr = htonl(INADDR_ANY);
        // The local address is zero, so the system picks the interface later; the port is zero
        // too, so it picks a free one.
        if (::bind(s, reinterpret_cast<const sockaddr*>(&locale), sizeof locale) == 0) {
            // A connected UDP socket sends nothing: connecting only makes the
            // system pick the interface that would carry such traffic.
            sockaddr_in loin{};
            loin.sin_family = AF_INET;
            loin.sin_port = htons(1);
            loin.sin_addr.s_addr = htonl(0x0AFFFFFFu);  // 10.255.255.255
            // `r` is zero only when the connect call succeeded; any failure leaves the list empty
            // and the loopback fallback applies.
            const int r =
                sans_interruption([&] { return ::connect(s, reinterpret_cast<const sockaddr*>(&loin), sizeof loin); });
            sockaddr_storage vue{};
            socklen_t longueur = sizeof vue;
            if (r == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&vue), &longueur) == 0 &&
                vue.ss_family == AF_INET) {
                const auto& v4 = reinterpret_cast<const sockaddr_in&>(vue);
                const std::uint32_t a = ntohl(v4.sin_addr.s_addr);
                if (a != 0 && (a >> 24) != 127) {
                    char texte[INET_ADDRSTRLEN] = {};
                    if (::inet_ntop(AF_INET, &v4.sin_addr, texte, sizeof texte)) adresses.emplace_back(texte);
                }
            }
        }
    }
    if (adresses.empty()) adresses.emplace_back("127.0.0.1");
    std::string joint;
    for (const auto& a : adresses) joint += (joint.empty() ? "" : ", ") + a;
    return joint;
}

namespace {

// Folders given to receptions of this run. The interface thread gives them; a
// free one is looked for on a task, as the home folder may not answer.
struct DossiersDonnes {
    std::mutex verrou;
    std::set<std::string> noms;
};

// A function-local static is built once, on first call, and the language makes that first build
// thread-safe, so every thread shares this one set.
DossiersDonnes& dossiers_reception_donnes() {
    static DossiersDonnes donnes;
    return donnes;
}

// Names are compared as path strings, so two spellings of one folder count as different.
bool deja_donne(const fs::path& dossier) {
    DossiersDonnes& donnes = dossiers_reception_donnes();
    std::lock_guard garde(donnes.verrou);
    return donnes.noms.contains(dossier.string());
}

}  // namespace

// Tries "Reception_<date>", then "Reception_<date>_2", "_3"... and returns the first that is
// neither on disk nor already given. `symlink_status` makes a dangling link count as existing. A
// path whose status cannot be read has no known status and so counts as free. The loop has no
// upper bound.
fs::path dossier_reception_libre(const fs::path& base, std::string_view date) {
    const std::string nom = remplir("Reception_{}", {date});
    for (unsigned n = 1;; ++n) {
        const fs::path essai = base / (n == 1 ? nom : remplir("{}_{}", {nom, std::to_string(n)}));
        std::error_code ec;
        const bool existe = fs::exists(fs::symlink_status(essai, ec));
        if (!existe && !deja_donne(essai)) return essai;
    }
}

// A name inserted twice is kept once; the set only grows during the run.
void retenir_dossier_reception(const fs::path& dossier) {
    DossiersDonnes& donnes = dossiers_reception_donnes();
    std::lock_guard garde(donnes.verrou);
    donnes.noms.insert(dossier.string());
}

// The split falls after at most three characters: "123456" gives "123  456", while "12" gives "12"
// followed by two spaces and an empty second group.
std::string code_en_deux_groupes(std::string_view code) {
    const std::size_t coupure = std::min<std::size_t>(3, code.size());
    return remplir("{}  {}", {code.substr(0, coupure), code.substr(coupure)});
}

std::string sous_titre_choix_restauration(const Manifeste& m) {
    // Any mode other than "formatage" is shown as "Vodezevur".
    return remplir("{} de « {} » sur {}, du {}", {m.mode == "formatage" ? "Sauvegarde" : "Vodezevur",
                                                  m.utilisateur, m.pc, date_affichee(m.date)});
}

// Only `texte` is lowered, so `noms` must already be in lower case to match.
bool contient_minuscule(const std::set<std::string>& noms, std::string_view texte) {
    return noms.count(en_minuscules(texte)) > 0;
}

// Gathers the programs of every id, possibly with repeats. On Linux the choice is left to
// `programmes_a_fermer`; elsewhere a program counts when its lower-cased name is among the running
// ones.
std::vector<std::string> programmes_ouverts(const std::vector<std::string>& ids,
                                            const std::set<std::string>& en_cours, bool sur_linux) {
    std::vector<std::string> listes;
    for (const auto& id : ids)
        for (auto& p : programmes_de_l_element(id)) listes.push_back(std::move(p));
    std::vector<std::string> ouverts;
    if (sur_linux) {
        ouverts = programmes_a_fermer(listes, en_cours);
    } else {
        for (const auto& p : listes)
            if (contient_minuscule(en_cours, p)) ouverts.push_back(p);
    }
    // `std::unique` only drops neighbours, so the sort must come first.
    std::sort(ouverts.begin(), ouverts.end());
    ouverts.erase(std::unique(ouverts.begin(), ouverts.end()), ouverts.end());
    return ouverts;
}

// Keeps a selected "autre." element only when it has prefixes and an origin. Its destination must
// lie outside both the target and its Documents folder, and must already be a directory. A
// directory test that errs counts as absent.
std::vector<fs::path> dossiers_hors_profil_existants(const Manifeste& manifeste, const std::vector<std::string>& ids,
                                                     const fs::path& cible) {
    std::vector<fs::path> dossiers;
    const fs::path documents = dossier_connu(cible, "Documents");
    for (const auto& e : manifeste.elements) {
        if (!e.id.starts_with("autre.") || e.prefixes.empty() || !e.origine) continue;
        if (std::find(ids.begin(), ids.end(), e.id) == ids.end()) continue;
        const fs::path destination = destination_autre(e, manifeste.profil, cible, documents);
        if (sous_chemin(destination, cible) || sous_chemin(destination, documents)) continue;
        std::error_code ec;
        if (fs::is_directory(destination, ec)) dossiers.push_back(destination);
    }
    return dossiers;
}

// On Windows every id is restorable; on Linux, only those not proper to Windows.
bool restaurable_sur_cible(std::string_view id, bool sur_linux) { return !sur_linux || !propre_a_windows(id); }

// On Windows the manifest's own note is shown. On Linux the order of tests matters: Windows-only
// first, then the Chromium-family ids, which would otherwise fall into the general "nav." case.
std::string ligne_explicative(const ManElement& e, bool sur_linux) {
    if (!sur_linux) return e.note;
    const std::string_view id = e.id;
    if (propre_a_windows(id)) return "Propre à Windows : pas d'équivalent sous Linux.";
    if (id == "nav.chrome" || id == "nav.edge" || id == "nav.brave" || id == "nav.vivaldi" ||
        id == "nav.chromium" || id == "nav.opera" || id == "nav.operagx")
        return "Favoris convertis en fichier HTML, à importer dans le navigateur.";
    if (id.starts_with("nav.")) return "Profil complet repris (marque-pages, mots de passe, extensions).";
    if (id == "courriel.outlook" || id == "courriel.ost")
        return "Déposé dans ~/Vodezevur Windows/Outlook (converti pour Thunderbird si readpst est installé).";
    if (id == "courriel.signatures" || id == "office.modeles" || id == "office.dictionnaire")
        return "Déposé dans ~/Vodezevur Windows.";
    if (id == "reglages.wifi") return "Ajoutés à NetworkManager (mot de passe compris).";
    if (id == "reglages.imprimantes") return "Imprimantes réseau ajoutées sans pilote (IPP), les autres listées.";
    if (id == "reglages.logiciels" || id == "reglages.auditlinux") return "Équivalents Linux proposés à l'installation.";
    return "";
}

// Ticks every restorable element of the category when at least one restorable element is unticked,
// else unticks them all. For example, ticks [true, false, W] with W Windows-only on Linux give all
// restorable ticked and W false. Ticks [true, true, false-W] give all false. Indexes past the
// shorter vector are left alone.
void basculer_categorie_restauration(const std::vector<ManElement>& elements, std::vector<bool>& coches, std::size_t index,
                        bool sur_linux) {
    if (index >= elements.size()) return;
    const std::string& cat = elements[index].cat;
    const std::size_t n = std::min(elements.size(), coches.size());
    bool un_decoche = false;
    // A Windows-only element stays unticked on Linux whatever the user does: counting
    // it would make "tout / rien" of a mixed category tick forever.
    for (std::size_t i = 0; i < n; ++i)
        if (elements[i].cat == cat && !coches[i] && restaurable_sur_cible(elements[i].id, sur_linux))
            un_decoche = true;
    for (std::size_t i = 0; i < n; ++i)
        if (elements[i].cat == cat) coches[i] = un_decoche && restaurable_sur_cible(elements[i].id, sur_linux);
}

// An id unknown to the catalogue is shown as it is.
std::string nom_affiche_navigateur(std::string_view id) {
    if (const Navigateur* n = navigateur_par_id(id)) return std::string(n->libelle);
    return std::string(id);
}

namespace {

// Up to two program names per browser, tried in order; an empty name means there is no second one.
// "operagx" has no row, so it never yields an import.
struct NavigateurLinux {
    std::string_view id;
    std::array<std::string_view, 2> programmes;
};
constexpr NavigateurLinux navigateurs_linux[] = {
    {"chrome", {"google-chrome", "google-chrome-stable"}},
    {"edge", {"microsoft-edge", "microsoft-edge-stable"}},
    {"brave", {"brave-browser", "brave"}},
    {"vivaldi", {"vivaldi", "vivaldi-stable"}},
    {"chromium", {"chromium", "chromium-browser"}},
    {"opera", {"opera", {}}},
    {"firefox", {"firefox", "firefox-esr"}},
    {"librewolf", {"librewolf", {}}},
    {"waterfox", {"waterfox", {}}},
    {"zen", {"zen-browser", "zen"}},
    {"floorp", {"floorp", {}}},
};

}  // namespace

// The id must be both in this table and in the catalogue. The first listed program found on the
// system wins.
std::optional<ImportLinux> import_linux(std::string_view id) {
    const Navigateur* navigateur = navigateur_par_id(id);
    for (const auto& n : navigateurs_linux) {
        if (n.id != id || !navigateur) continue;
        for (const std::string_view programme : n.programmes)
            if (!programme.empty() && programme_present(programme))
                // The Firefox family lists no address of its own: its password page is about:logins.
                return ImportLinux{std::string(programme), navigateur->gestionnaire_mdp.empty()
                                                               ? std::string("about:logins")
                                                               : std::string(navigateur->gestionnaire_mdp)};
    }
    return std::nullopt;
}

// The client's name is preferred; with no client, the user's name is slugified instead.
std::string nom_fichier_rapport(std::string_view client, std::string_view utilisateur, std::string_view date) {
    return remplir("Rapport-migration_{}_{}.html", {slugifier(client.empty() ? utilisateur : client), date});
}

// Dashes left by slugifying become spaces.
std::string nom_profil_ostaro(std::string_view pc, std::string_view client) {
    std::string nom = slugifier(remplir("Vodezevur {} {}", {pc, client}));
    std::replace(nom.begin(), nom.end(), '-', ' ');
    return nom;
}

Resultat<fs::path> enregistrer_rapport_html(const fs::path& documents, std::string_view nom, std::string_view html,
                                            const std::optional<Proprietaire>& proprietaire) {
    // Made now, the documents folder is the person's, as their own run would make it.
    (void)creer_dossiers(documents, 0777, proprietaire);
    auto racine = DossierEcriture::ouvrir(documents);
    if (!racine) return echec(racine.erreur());
    racine->donner_a(proprietaire);
    auto rapports = racine->dossier("Rapports de migration");
    if (!rapports) return echec(rapports.erreur());
    // A second restore of the same day keeps the first one's report.
    auto ecrit = ecrire_sans_remplacer(*rapports, nom, html, proprietaire);
    if (!ecrit) return echec(ecrit.erreur());
    // The returned name is the one actually written, which may carry " (2)" and so on when a
    // report of that name exists.
    return documents / "Rapports de migration" / *ecrit;
}

namespace {

constexpr std::string_view profil_ostaro = "reglages/profil-ostaro.json";

}  // namespace

// True only when the file opens below the folder as a regular file.
bool profil_ostaro_present(const fs::path& migration) {
    return ouvrir_sous(migration, profil_ostaro, Ouverture::Fichier).ok();
}

Resultat<std::optional<fs::path>> exporter_profil_ostaro(const fs::path& migration, const fs::path& dossier,
                                                         std::string_view nom) {
    // Never read through a link below the migration folder, which came from elsewhere.
    auto contenu = lire_fichier_sous(migration, profil_ostaro);
    // Any read failure, a refused link included, gives an empty result, not an error.
    if (!contenu) return std::optional<fs::path>{};
    // With exceptions off, bad text parses to a discarded value, which is not an object and so is
    // replaced below.
    nlohmann::json profil = nlohmann::json::parse(*contenu, nullptr, false);
    // Text that is not a JSON object cannot carry a name: the profile starts empty.
    if (!profil.is_object()) profil = nlohmann::json::object();
    // The given name replaces any "name" the file carried.
    profil["name"] = std::string(nom);
    const std::string fichier = std::string(nom) + ".json";
    // Indented by two spaces, non-ASCII left as is, and invalid UTF-8 replaced rather than
    // throwing.
    if (auto ecrit = ecrire_sous(dossier, fichier, profil.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        !ecrit)
        return echec(ecrit.erreur());
    return std::optional<fs::path>{dossier / fichier};
}

}  // namespace bv
