// Printers added to a private CUPS, the printer being ippeveprinter, all inside a
// private network namespace.

#include <gtest/gtest.h>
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

// Waits until `commande` prints `attendu` with status 0, which says that the
// server really serves; false when `serveur` ends first or never gets there.
bool en_service(ProcessusEnfant& serveur, const std::string& commande, const std::string& attendu) {
    // A server that never started gives false at once, without polling.
    if (!serveur.demarre()) return false;
    // Polls for up to 120 until the command answers attendu with status 0, or until the server has
    // ended. The check after the poll then gives false when the server ended during it.
    essai::attendre_que([&] {
        int code = -1;
        const std::string sortie = sortie_de(commande + " 2>/dev/null", &code);
        return (code == 0 && sortie == attendu) || serveur.etat_sans_attendre().has_value();
    }, 120);
    int code = -1;
    return !serveur.fini() && sortie_de(commande + " 2>/dev/null", &code) == attendu && code == 0;
}

TEST(ImprimantesCups, FilesIppEverywhereAjouteesSansRemplacerUneAutre) {
    // Runs in a private network namespace, so port 631 and the unused port 632 are the test's own.
    BV_RESEAU_PRIVE();
    DossierEssai d("bv-cups");
    ::chmod(d.chemin().c_str(), 0755);
    for (const char* s : {"state", "cache", "spool", "tmp", "imprimante"}) fs::create_directories(d / s);
    const std::string r = d.chemin().string();
    // cupsd listens only on a socket in the test folder. The Location and Policy blocks let every
    // request through, with no authentication.
    ecrire_fichier(d / "cupsd.conf",
                   "Listen " + r +
                       "/cupsd.sock\nLogLevel warn\nBrowsing Off\nDefaultAuthType None\nWebInterface No\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Every directory and log cupsd uses lies in the test folder.
    ecrire_fichier(d / "cups-files.conf", "ServerRoot " + r + "\nStateDir " + r + "/state\nCacheDir " + r +
                                              "/cache\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nErrorLog " +
                                              r + "/error_log\nAccessLog " + r + "/access_log\nPageLog " + r +
                                              "/page_log\nSystemGroup root\n");
    // The lp tools run by sortie_de reach the private scheduler through this socket.
    VariableEnv serveur("CUPS_SERVER", (r + "/cupsd.sock").c_str());
    // The default printer is a user's choice, kept by lpoptions in the home folder.
    essai::SessionEssai session(d.chemin());
    // ippeveprinter wants a bus for its announcements, which stay off.
    essai::BusPrive bus;
    const std::string adresse = bus.adresse();
    // Both servers have their output discarded. Their readiness is judged only by en_service.
    auto cupsd = ProcessusEnfant::lancer({"cupsd", "-f", "-c", r + "/cupsd.conf", "-s", r + "/cups-files.conf"},
                                         {.sortie = ProcessusEnfant::Flux::Nul, .erreur = ProcessusEnfant::Flux::Nul});
    // ippeveprinter serves a printer named Essai on port 631 with DNS-SD registration off,
    // spooling in the test folder and taking PDF and PWG raster.
    auto imprimante = ProcessusEnfant::lancer(
        {"ippeveprinter", "-p", "631", "-r", "off", "-d", r + "/imprimante", "-f", "application/pdf,image/pwg-raster", "Essai"},
        {.sortie = ProcessusEnfant::Flux::Nul,
         .erreur = ProcessusEnfant::Flux::Nul,
         .environnement = {{"DBUS_SYSTEM_BUS_ADDRESS", adresse}}});
    // The scheduler answers on its socket, and the printer serves its attributes over IPP.
    if (adresse.empty() || !en_service(cupsd, "lpstat -r", "scheduler is running\n") ||
        !en_service(imprimante, "ipptool -q ipp://127.0.0.1:631/ipp/print get-printer-attributes.test", ""))
        BV_IMPOSSIBLE_ICI("CUPS ou ippeveprinter n'a pas démarré");

    // A queue of that name already serves another printer.
    int code = -1;
    // Occupies the queue name the first printer maps to, pointing at port 632, where nothing
    // listens. The restoration must then add its queue without replacing this one.
    const std::string installee =
        sortie_de("lpadmin -p HP_LaserJet__Bureau -E -v ipp://127.0.0.1:632/ipp/print -m raw 2>&1", &code);
    ASSERT_EQ(code, 0) << installee;
    ASSERT_EQ(sortie_de("lpstat -v"), "device for HP_LaserJet__Bureau: ipp://127.0.0.1:632/ipp/print\n");
    essai::MigrationEssai m;
    // Four printers: one with an address and the default mark, one with no address, one whose port
    // is not a number, and one whose address carries a path.
    ecrire_fichier(m / "reglages/imprimantes.json",
                   R"J([{"nom": "HP LaserJet (Bureau)", "ip": "127.0.0.1", "defaut": true},
                       {"nom": "Étiquettes", "ip": ""},
                       {"nom": "Hors ligne", "ip": "127.0.0.1", "port": "x"},
                       {"nom": "Douteuse", "ip": "127.0.0.1/../admin"}])J");
    Progression p;
    RapportRestauration rapport;
    const std::string texte = restaurer_imprimantes_linux(m.chemin(), p, rapport);
    // Two of the four are added. HP LaserJet (Bureau) goes under the next free name with _2, and
    // Hors ligne is added on the plain address despite its port "x".
    EXPECT_EQ(texte, "2 ajoutée(s) sur 4 : HP LaserJet (Bureau), Hors ligne");
    // The two printers not added each become a to-do, the second one quoting its address as given.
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
    // The default mark goes to the new queue, not to the one already there.
    EXPECT_NE(sortie_de("lpstat -d").find("HP_LaserJet__Bureau_2"), std::string::npos);
    EXPECT_NE(sortie_de("lpstat -l -p HP_LaserJet__Bureau_2").find("Description: HP LaserJet (Bureau)"),
              std::string::npos);

    // Restored again: the same printers keep their queues.
    RapportRestauration encore;
    // A second run gives the same summary and still only three queues, with no _3.
    EXPECT_EQ(restaurer_imprimantes_linux(m.chemin(), p, encore), texte);
    EXPECT_EQ(sortie_de("lpstat -e"), "Hors_ligne\nHP_LaserJet__Bureau\nHP_LaserJet__Bureau_2\n");
}

}  // namespace
}  // namespace bv
