// The cleaning step as a person meets it: the window opens on the cleaning page,
// the analysis measures what was planted, "Nettoyer et continuer" empties it and
// the window ends on its message. Everything happens in the cleaner's sandbox.

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "ui/aide_ui.hpp"
#include "ui/appli.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::ecrire_fichier;
using essai::maison_bac;

std::string texte_message(const Dialogue& d) {
    const auto* m = std::get_if<DialogueMessage>(&d);
    return m ? m->texte : "";
}

TEST(NettoyageFenetre, NettoyerEtContinuerVideCeQuiEtaitPlanteEtLeDit) {
    BV_BAC_A_SABLE();
    const fs::path m = maison_bac;
    // 3 MiB in the items ticked by default: trash, thumbnails, a crash dump.
    const std::vector<std::pair<fs::path, std::size_t>> plantes = {
        {m / ".local/share/Trash/files/vieux.odt", 1 << 20},
        {m / ".cache/thumbnails/normal/a.png", 1 << 20},
        {m / ".cache/thumbnails/large/b.png", 1 << 19},
        {"/var/lib/systemd/coredump/core.1", 1 << 19},
    };
    for (const auto& [chemin, taille] : plantes) ecrire_fichier(chemin, std::string(taille, 'x'));
    ecrire_fichier(m / ".mozilla/firefox/p.default/prefs.js", "//");
    ecrire_fichier(m / "Documents/lettre.odt", "à garder");
    // The tools of the items run as administrator, and flatpak.
    essai::FauxProgrammes faux;
    for (auto nom : {"apt-get", "dnf", "zypper", "pacman", "paccache", "journalctl", "flatpak", "pkexec"}) {
        faux.ajouter(nom);
    }

    essai::VariableEnv page{"QMX_CAPTURE_PAGE", "nettoyage"};
    essai::VariableEnv capture{"QMX_CAPTURE", nullptr};
    essai::VariableEnv windows{"QMX_WINDOWS", nullptr};
    essai::ImGuiSansEcran imgui(false);
    essai::ContexteFaux contexte;
    auto appli = creer_appli(contexte);
    ASSERT_EQ(appli->etape, Etape::PageNettoyage);
    const auto trame = [&] { mise_a_jour_trame(*appli, contexte); };
    const auto boutons = [&] {
        ++contexte.trame;
        std::vector<std::string> libelles;
        for (const auto& b : imgui.trame(trame)) libelles.push_back(b.libelle);
        return libelles;
    };

    ASSERT_TRUE(essai::attendre_que([&] {
        boutons();
        return appli->analyse_finie->load();
    }));
    ASSERT_TRUE(imgui.cliquer("Nettoyer et continuer", trame));
    ASSERT_TRUE(essai::attendre_que([&] {
        boutons();
        return !texte_message(appli->dialogue).empty();
    }, 180));
    EXPECT_EQ(texte_message(appli->dialogue), "Nettoyage terminé : 3,0 Mo libérés.");
    EXPECT_EQ(appli->octets_liberes, 3u << 20);
    EXPECT_EQ(appli->etape, Etape::PageChoixElements);
    // The message is on screen, with its button.
    const auto vus = boutons();
    EXPECT_NE(std::find(vus.begin(), vus.end(), "OK"), vus.end());

    for (const auto& [chemin, taille] : plantes) EXPECT_FALSE(fs::exists(chemin)) << chemin;
    EXPECT_EQ(essai::lire_fichier(m / "Documents/lettre.odt"), "à garder");
    EXPECT_TRUE(fs::exists(m / ".mozilla/firefox/p.default/prefs.js"));
}

}  // namespace
}  // namespace bv
