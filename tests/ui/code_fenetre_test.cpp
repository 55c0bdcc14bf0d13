// The protection code as a person meets it in the real window: a folder that an
// earlier build sealed under a text with no ASCII letter or digit opens with
// such a text, and the capture's field says what a code really counts.

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/dossier_essai.hpp"
#include "kit/scelle_avant.hpp"
#include "pilote_fenetre.hpp"
#include "restauration/rapport.hpp"
#include "ui/theme.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::FenetrePilotee;
using essai::garder;
using essai::montre;
using essai::TrameVue;
using essai::un_message;

// The restore page's code field: the identity card's last field.
std::optional<essai::TexteVu> champ_du_code(const TrameVue& t) {
    std::optional<essai::TexteVu> champ;
    for (const auto& texte : t.textes)
        if (texte.visible && texte.genre == "champ") champ = texte;
    return champ;
}

// A wrong code is refused as wrong; a text without letter or digit opens what
// such a text sealed, and the report asks to import the passwords rather than
// saying that no code was given.
TEST(CodeFenetre, UnDossierScelleSansLettreNiChiffreSOuvreDansLaFenetre) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai migration("bv-migration"), maison("bv-maison");
    essai::sceller_comme_avant(migration.chemin(), {"fichiers.Documents"}, {"chrome"},
                               {{"secrets/motsdepasse/chrome.csv.chiffre",
                                 "name,url,username,password\nBanque,https://banque.example.ca,ana,Hx7-tRuite\n"}});
    const std::string non_fourni = "code de protection non fourni";
    FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                            {"XDG_CONFIG_HOME", (maison / ".config").string()},
                            {"QMX_SANS_LOGICIELS", "1"},
                            {"QMX_CAPTURE_PAGE", "restaurer"},
                            {"QMX_PAQUET", migration.chemin().string()}});
    const auto choix = fenetre.attendre_texte("Code de protection");
    ASSERT_TRUE(choix) << fenetre.erreurs();
    auto champ = champ_du_code(*choix);
    ASSERT_TRUE(champ);

    ASSERT_TRUE(fenetre.saisir(*champ, "K7QF-3MZD",
                               [](const TrameVue& t) { return t.trouver("K7QF-3MZD", "champ") != nullptr; }));
    ASSERT_TRUE(fenetre.cliquer("Restaurer"));
    const auto refus = fenetre.attendre(un_message);
    ASSERT_TRUE(refus) << fenetre.erreurs();
    EXPECT_TRUE(montre(*refus, "Code de protection incorrect. Corrige-le, ou vide la case"));
    garder(fenetre, "ancien-code-refuse");
    ASSERT_TRUE(fenetre.cliquer("OK"));
    ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) { return !un_message(t); }));

    const auto avant = fenetre.attendre([](const TrameVue& t) { return t.trouver("K7QF-3MZD", "champ") != nullptr; });
    ASSERT_TRUE(avant);
    champ = *avant->trouver("K7QF-3MZD", "champ");
    // The mark is drawn in the success colour, which nothing else of the page uses.
    const Couleur succes = palette_claire().couleur(Role::Succes);
    const auto marques = [&] {
        const auto image = fenetre.photographier();
        return image ? essai::pixels_de(*image, succes) : 0;
    };
    const std::size_t sans_marque = marques();
    ASSERT_TRUE(fenetre.saisir(*champ, "--", [](const TrameVue& t) { return t.trouver("--", "champ") != nullptr; }));
    EXPECT_TRUE(essai::attendre_que([&] { return marques() > sans_marque; }, 60));
    garder(fenetre, "ancien-code-marque");
    ASSERT_TRUE(fenetre.cliquer("Restaurer"));
    const auto fin = fenetre.attendre_texte("Vodezevur terminée");
    ASSERT_TRUE(fin) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.attendre_texte(std::string(a_faire_import_linux))) << fenetre.erreurs();
    EXPECT_FALSE(montre(*fenetre.derniere_trame(), non_fourni));
    garder(fenetre, "ancien-code-rapport");
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    EXPECT_EQ(fenetre.sortie().find(non_fourni), std::string::npos);
}

// Under the capture's code field, what the key is made of when it is not what
// was typed: a code weaker than it looks is seen as such.
TEST(CodeFenetre, SousLeChampLeCodeDitCeQuIlCompte) {
    BV_FENETRE_PILOTEE(false);
    DossierEssai profil("bv-profil");
    for (const auto& [taille, theme] : {std::pair{"1000x640", "sombre"}, std::pair{"1240x800", "clair"}}) {
        SCOPED_TRACE(std::string(taille) + " " + theme);
        FenetrePilotee fenetre({{"HOME", profil.chemin().string()},
                                {"XDG_CONFIG_HOME", (profil / ".config").string()},
                                {"QMX_TAILLE", taille},
                                {"QMX_THEME", theme},
                                {"QMX_CAPTURE_PAGE", "destination"}});
        const auto est_code = [](const essai::TexteVu& t) {
            return t.visible && t.genre == "champ" && t.texte.size() == 9 && t.texte[4] == '-';
        };
        const auto page = fenetre.attendre(
            [&](const TrameVue& t) { return std::any_of(t.textes.begin(), t.textes.end(), est_code); });
        ASSERT_TRUE(page) << fenetre.erreurs();
        // A drawn code counts as it shows: no line.
        EXPECT_FALSE(page->commencant_par("Ce code compte comme"));
        const essai::TexteVu champ = *std::find_if(page->textes.begin(), page->textes.end(), est_code);
        const std::string compte = "Ce code compte comme « T1 » : seules les lettres A à Z (sans accent, minuscule ou "
                                   "majuscule pareil) et les chiffres comptent.";
        ASSERT_TRUE(fenetre.saisir(champ, "Été-à1", [&](const TrameVue& t) { return t.trouver(compte) != nullptr; }))
            << fenetre.erreurs();
        const auto vue = fenetre.attendre_texte(compte);
        ASSERT_TRUE(vue);
        EXPECT_TRUE(vue->trouver("Il est demandé à la restauration et imprimé sur la fiche : à noter sur le bon de "
                                 "travail."));
        const auto image = fenetre.photographier();
        ASSERT_TRUE(image);
        EXPECT_TRUE(essai::se_voit(*image, *vue->trouver(compte)));
        garder(fenetre, std::string("code-compte-") + taille + "-" + theme);
        // Letter case weakens nothing: no line.
        const auto saisi = std::find_if(vue->textes.begin(), vue->textes.end(), [](const essai::TexteVu& t) {
            return t.visible && t.genre == "champ" && !t.texte.empty();
        });
        ASSERT_NE(saisi, vue->textes.end());
        ASSERT_TRUE(fenetre.saisir(*saisi, "zrr6-3rce", [](const TrameVue& t) {
            return t.trouver("zrr6-3rce", "champ") && !t.commencant_par("Ce code compte comme");
        })) << fenetre.erreurs();
        ASSERT_TRUE(fenetre.cliquer("Nouveau code"));
        ASSERT_TRUE(fenetre.attendre([](const TrameVue& t) { return !t.commencant_par("Ce code compte comme"); }));
        ASSERT_TRUE(fenetre.demander_fermeture());
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
    }
}

}  // namespace
}  // namespace bv
