// Printers added to a private CUPS, the printer being ippeveprinter, all inside a
// private network namespace.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "commun/processus.hpp"
#include "kit/bus_prive.hpp"
#include "kit/reseau_prive.hpp"
#include "restauration/migration_essai.hpp"
#include "restauration/rapport.hpp"
#include "vers_linux/reseaux.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
using essai::sortie_de;
using essai::VariableEnv;

bool attendre(const std::string& commande) {
    for (int i = 0; i < 100; ++i) {
        int code = -1;
        sortie_de(commande + " >/dev/null 2>&1", &code);
        if (code == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(ImprimantesCups, FilesIppEverywhereAjouteesSansRemplacerUneAutre) {
    BV_RESEAU_PRIVE();
    DossierEssai d("bv-cups");
    ::chmod(d.chemin().c_str(), 0755);
    for (const char* s : {"state", "cache", "spool", "tmp"}) fs::create_directories(d / s);
    const std::string r = d.chemin().string();
    ecrire_fichier(d / "cupsd.conf",
                   "Listen " + r +
                       "/cupsd.sock\nLogLevel warn\nBrowsing Off\nDefaultAuthType None\nWebInterface No\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    ecrire_fichier(d / "cups-files.conf", "ServerRoot " + r + "\nStateDir " + r + "/state\nCacheDir " + r +
                                              "/cache\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nErrorLog " +
                                              r + "/error_log\nAccessLog " + r + "/access_log\nPageLog " + r +
                                              "/page_log\nSystemGroup root\n");
    VariableEnv serveur("CUPS_SERVER", (r + "/cupsd.sock").c_str());
    // ippeveprinter wants a bus for its announcements, which stay off.
    essai::BusPrive bus;
    const std::string adresse = bus.adresse();
    auto cupsd = ProcessusEnfant::lancer({"cupsd", "-f", "-c", r + "/cupsd.conf", "-s", r + "/cups-files.conf"},
                                         {.sortie = ProcessusEnfant::Flux::Nul, .erreur = ProcessusEnfant::Flux::Nul});
    auto imprimante = ProcessusEnfant::lancer(
        {"ippeveprinter", "-p", "631", "-r", "off", "-f", "application/pdf,image/pwg-raster", "Essai"},
        {.sortie = ProcessusEnfant::Flux::Nul,
         .erreur = ProcessusEnfant::Flux::Nul,
         .environnement = {{"DBUS_SYSTEM_BUS_ADDRESS", adresse}}});
    if (adresse.empty() || !cupsd.demarre() || !imprimante.demarre() || !attendre("lpstat -r") ||
        !attendre("bash -c 'exec 3<>/dev/tcp/127.0.0.1/631'"))
        BV_IMPOSSIBLE_ICI("CUPS ou ippeveprinter n'a pas démarré");

    // A queue of that name already serves another printer.
    sortie_de("lpadmin -p HP_LaserJet__Bureau -E -v ipp://127.0.0.1:632/ipp/print -m raw 2>/dev/null");
    essai::MigrationEssai m;
    ecrire_fichier(m / "reglages/imprimantes.json",
                   R"J([{"nom": "HP LaserJet (Bureau)", "ip": "127.0.0.1", "defaut": true},
                       {"nom": "Étiquettes", "ip": ""},
                       {"nom": "Hors ligne", "ip": "127.0.0.1", "port": "x"},
                       {"nom": "Douteuse", "ip": "127.0.0.1/../admin"}])J");
    Progression p;
    RapportRestauration rapport;
    const std::string texte = restaurer_imprimantes_linux(m.chemin(), p, rapport);
    EXPECT_EQ(texte, "2 ajoutée(s) sur 4 : HP LaserJet (Bureau), Hors ligne");
    EXPECT_EQ(rapport.a_faire,
              (std::vector<std::string>{
                  "Imprimante « Étiquettes » (USB ou partagée) : la brancher ; vérifier le modèle sur openprinting.org "
                  "s'il n'est pas reconnu.",
                  "Imprimante « Douteuse » : l'ajouter dans les réglages d'impression, adresse 127.0.0.1/../admin.",
              }));
    const std::string v = sortie_de("lpstat -v");
    EXPECT_NE(v.find("HP_LaserJet__Bureau: ipp://127.0.0.1:632/ipp/print\n"), std::string::npos) << v;
    EXPECT_NE(v.find("HP_LaserJet__Bureau_2: ipp://127.0.0.1/ipp/print\n"), std::string::npos) << v;
    EXPECT_NE(v.find("Hors_ligne: ipp://127.0.0.1/ipp/print\n"), std::string::npos) << v;
    EXPECT_NE(sortie_de("lpstat -d").find("HP_LaserJet__Bureau_2"), std::string::npos);
    EXPECT_NE(sortie_de("lpstat -l -p HP_LaserJet__Bureau_2").find("Description: HP LaserJet (Bureau)"),
              std::string::npos);

    // Restored again: the same printers keep their queues.
    RapportRestauration encore;
    EXPECT_EQ(restaurer_imprimantes_linux(m.chemin(), p, encore), texte);
    EXPECT_EQ(sortie_de("lpstat -e"), "Hors_ligne\nHP_LaserJet__Bureau\nHP_LaserJet__Bureau_2\n");
}

}  // namespace
}  // namespace bv
