// The protection code of the restore choice, checked on a task while the
// window goes on drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "aide_ui.hpp"
#include "kit/dossier_essai.hpp"
#include "commun/texte.hpp"
#include "secret/protection.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;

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

// On the restore page a text without an ASCII letter or digit is checked like any
// other: an earlier build sealed under such a text (the key of the empty text).
// Only an empty or blank field shows no mark.
TEST_F(CodeDeProtection, UnTexteSansLettreNiChiffreEstVerifieCommeUnAutre) {
    const Palette& p = appli.palette;
    const PoigneeTexture bon = texture_icone(appli.cache_icones, "ok", p.couleur(Role::Succes), 18.0f, 1.8f);
    const PoigneeTexture mauvais = texture_icone(appli.cache_icones, "erreur", p.couleur(Role::Avertissement), 18.0f, 1.8f);
    const struct {
        const char* scelle;
        const char* code;
        std::optional<bool> marque;  // none: no mark
    } cas[] = {
        {"ABCD-EFGH", "--", false}, {"éé-à", "--", true},  {"éé-à", "?", true},   {"éé-à", "\u200B", true},
        {"éé-à", "ABCD-EFGH", false}, {"éé-à", "   ", std::nullopt}, {"éé-à", "", std::nullopt},
    };
    for (const auto& c : cas) {
        const std::string nom = std::string(c.scelle) + " / " + litteral_debug(c.code);
        appli.manifeste.temoin = *creer_temoin(c.scelle);
        appli.code_restauration = c.code;
        if (!c.marque) {
            for (int i = 0; i < 3; ++i) trame();
            EXPECT_FALSE(texture_dessinee(bon) || texture_dessinee(mauvais)) << nom;
            EXPECT_EQ(appli.taches.nombre(), 0u) << nom;
            continue;
        }
        const auto limite = std::chrono::steady_clock::now() + 2min;
        for (trame(); !texture_dessinee(bon) && !texture_dessinee(mauvais); trame())
            ASSERT_LT(std::chrono::steady_clock::now(), limite) << nom;
        EXPECT_EQ(texture_dessinee(bon), *c.marque) << nom;
        EXPECT_EQ(texture_dessinee(mauvais), !*c.marque) << nom;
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

std::vector<TexteDessine>& textes_vus() {
    static std::vector<TexteDessine> textes;
    return textes;
}
void noter_texte_vu(const TexteDessine& t) { textes_vus().push_back(t); }

// A folder capture does not start under a text without an ASCII letter or digit
// (the key is made of those alone): its button stays off and the line under the
// code says which characters count. Any other code starts it.
TEST(CodeDeProtectionCapture, UnTexteSansLettreNiChiffreNeDemarrePasLaCapture) {
    essai::DossierEssai destination("bv-dest");
    essai::ImGuiSansEcran imgui{false};
    essai::ContexteFaux contexte;
    observer_textes(noter_texte_vu);
    struct FinObservation {
        ~FinObservation() { observer_textes(nullptr); }
    } fin;
    const std::string pourquoi = "Seules les lettres A à Z (sans accent) et les chiffres comptent dans le code : il en "
                                 "faut au moins un, ou clique sur « Nouveau code ».";
    const std::pair<const char*, bool> cas[] = {{"", false},     {"   ", false},      {"\t\u00A0", false},
                                                {"--", false},   {"?", false},        {"éé-à", false},
                                                {"\u200B", false}, {"é-7", true},       {"ABCD-2345", true}};
    for (const auto& [code, demarre] : cas) {
        EtatAppli appli;
        appli.cache_icones.contexte = &contexte;
        appli.parcours = Parcours::ParcoursSauvegarde;
        appli.etape = Etape::PageDestination;
        appli.dossier_destination = destination.chemin().string();
        appli.code_protection = code;
        const auto trame = [&] { mise_a_jour_trame(appli, contexte); };
        for (int i = 0; i < 3; ++i) imgui.trame(trame);
        textes_vus().clear();
        imgui.trame(trame);
        // What was typed follows when the field cannot draw it (a zero-width space).
        const bool dit = std::any_of(textes_vus().begin(), textes_vus().end(),
                                     [&](const TexteDessine& t) { return t.texte.starts_with(pourquoi); });
        EXPECT_EQ(dit, !demarre) << litteral_debug(code);
        ASSERT_TRUE(imgui.cliquer("Démarrer la sauvegarde", trame)) << litteral_debug(code);
        if (demarre) {
            // A start that is allowed goes to its checks, which look at the destination on a task
            // and, whenever they answer, refuse a capture of nothing.
            ASSERT_TRUE(essai::attendre_que([&] {
                imgui.trame(trame);
                return !appli.controle && !std::holds_alternative<AucunDialogue>(appli.dialogue);
            }, 120));
            const auto* message = std::get_if<DialogueMessage>(&appli.dialogue);
            ASSERT_TRUE(message);
            EXPECT_EQ(message->texte, "Coche au moins un élément.");
        } else {
            // The button is off: no check starts, nothing is said.
            EXPECT_FALSE(appli.controle) << litteral_debug(code);
            EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli.dialogue)) << litteral_debug(code);
        }
        EXPECT_FALSE(appli.page_progression) << litteral_debug(code);
    }
}

}  // namespace
}  // namespace bv
