// The window's tasks: a result handed back once, the window woken when a task
// ends, every task asked to stop when the window closes; and the protection
// code of the restore choice checked while the window goes on drawing.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "aide_ui.hpp"
#include "kit/dossier_essai.hpp"
#include "secret/protection.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;

// A job that polls its cancel flag, as the engines do between blocks; false when
// the flag never came.
bool attendre_drapeau(const std::atomic<bool>& drapeau) {
    return essai::attendre_que([&] { return drapeau.load(); }, 120);
}

TEST(Taches, UnResultatRevientUneFoisEtSaFinReveilleLaFenetre) {
    std::atomic<int> reveils{0};
    Taches taches;
    taches.definir_reveil([&] { ++reveils; });
    Tache<int> tache = taches.calculer<int>([](const std::atomic<bool>&) { return 42; });
    EXPECT_TRUE(tache.en_cours());
    ASSERT_TRUE(taches.attendre(2min));
    EXPECT_EQ(reveils, 1);
    EXPECT_EQ(taches.nombre(), 0u);
    EXPECT_EQ(tache.prendre(), 42);
    EXPECT_FALSE(tache.en_cours());
    EXPECT_EQ(tache.prendre(), std::nullopt);
}

TEST(Taches, FermerDemandeAChaqueTacheDeSArreterEtLesAttend) {
    auto arretees = std::make_shared<std::atomic<int>>(0);
    auto drapeau = std::make_shared<std::atomic<bool>>(false);
    Tache<int> calcul;
    {
        Taches taches;
        // A task with a result, and a job whose flag is its own (a Progression's).
        calcul = taches.calculer<int>([arretees](const std::atomic<bool>& annule) {
            if (attendre_drapeau(annule)) ++*arretees;
            return 1;
        });
        taches.lancer(
            [drapeau, arretees] {
                if (attendre_drapeau(*drapeau)) ++*arretees;
            },
            [drapeau] { *drapeau = true; });
    }
    // Both saw their flag and ended before the registry went.
    EXPECT_EQ(*arretees, 2);
    EXPECT_TRUE(*drapeau);
}

TEST(Taches, UneTacheQuiNeSArretePasNeRetientPasLaFermeture) {
    auto liberee = std::make_shared<std::atomic<bool>>(false);
    auto finie = std::make_shared<std::atomic<bool>>(false);
    Taches taches;
    taches.lancer([liberee, finie] { *finie = attendre_drapeau(*liberee); });
    // No way to stop it: the close waits the time it is given, then leaves it.
    EXPECT_FALSE(taches.arreter(50ms));
    EXPECT_EQ(taches.nombre(), 0u);
    EXPECT_FALSE(*finie);
    *liberee = true;
    EXPECT_TRUE(essai::attendre_que([&] { return finie->load(); }));
}

TEST(Taches, UnResultatAbandonneNEstJamaisVu) {
    Taches taches;
    auto vu = std::make_shared<std::atomic<bool>>(false);
    Tache<int> tache = taches.calculer<int>([vu](const std::atomic<bool>& annule) {
        *vu = attendre_drapeau(annule);
        return 7;
    });
    tache.abandonner();
    EXPECT_FALSE(tache.en_cours());
    ASSERT_TRUE(taches.attendre(2min));
    EXPECT_TRUE(*vu);
    EXPECT_EQ(tache.prendre(), std::nullopt);
}

// True when the last frame drew that texture.
bool texture_dessinee(const PoigneeTexture& texture) {
    const ImDrawData* dessin = ImGui::GetDrawData();
    for (int i = 0; dessin && i < dessin->CmdListsCount; ++i)
        for (const ImDrawCmd& commande : dessin->CmdLists[i]->CmdBuffer)
            if (commande.TextureId == texture->id) return true;
    return false;
}

class CodeDeProtection : public ::testing::Test {
protected:
    essai::ImGuiSansEcran imgui{false};
    essai::ContexteFaux contexte;
    EtatAppli appli;

    void SetUp() override {
        appli.cache_icones.contexte = &contexte;
        appli.parcours = Parcours::ParcoursRestauration;
        appli.etape = Etape::PageChoixRestauration;
        const auto temoin = creer_temoin("ABCD-EFGH");
        ASSERT_TRUE(temoin.ok());
        appli.manifeste.temoin = *temoin;
        ManElement element;
        element.id = "fichiers.Documents";
        element.nom = "Documents";
        element.cat = "Fichiers";
        appli.manifeste.elements = {element};
        appli.elements_restaurer_coches = {true};
        appli.plan_linux = PlanLinux{};
    }
    void trame() {
        imgui.trame([&] { mise_a_jour_trame(appli, contexte); });
    }
};

TEST_F(CodeDeProtection, LaFenetreDessinePendantQueLeCodeSeVerifie) {
    const Palette& p = appli.palette;
    const PoigneeTexture bon = texture_icone(appli.cache_icones, "ok", p.couleur(Role::Succes), 18.0f, 1.8f);
    const PoigneeTexture mauvais = texture_icone(appli.cache_icones, "erreur", p.couleur(Role::Avertissement), 18.0f, 1.8f);
    const std::pair<const char*, bool> cas[] = {{"ABCD-EFGH", true}, {"ABCD-EFGX", false}, {"abcd efgh", true}};
    for (const auto& [code, correct] : cas) {
        appli.code_restauration = code;
        // Frames drawn before the mark shows: the check runs beside them.
        int trames_sans_marque = 0;
        const auto limite = std::chrono::steady_clock::now() + 2min;
        for (trame(); !texture_dessinee(bon) && !texture_dessinee(mauvais); trame()) {
            ++trames_sans_marque;
            ASSERT_LT(std::chrono::steady_clock::now(), limite) << code;
        }
        EXPECT_GE(trames_sans_marque, 2) << code;
        EXPECT_EQ(texture_dessinee(bon), correct) << code;
        EXPECT_EQ(texture_dessinee(mauvais), !correct) << code;
        // The answer is kept for that text: no second check.
        trame();
        EXPECT_EQ(appli.taches.nombre(), 0u) << code;
        EXPECT_EQ(texture_dessinee(bon), correct) << code;
    }
}

TEST_F(CodeDeProtection, RestaurerPresseAvantLaReponseAttendLaReponse) {
    appli.code_restauration = "ABCD-EFGX";
    ASSERT_TRUE(imgui.cliquer("Restaurer", [&] { mise_a_jour_trame(appli, contexte); }));
    ASSERT_TRUE(essai::attendre_que([&] {
        trame();
        return !std::holds_alternative<AucunDialogue>(appli.dialogue);
    }, 120));
    const auto* message = std::get_if<DialogueMessage>(&appli.dialogue);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->texte,
              "Code de protection incorrect. Corrige-le, ou vide la case pour restaurer sans les mots de passe Wi-Fi "
              "et des sites.");
    EXPECT_FALSE(appli.page_progression);
}

}  // namespace
}  // namespace bv
