#include <gtest/gtest.h>

#include "aide_ui.hpp"
#include "ui/dialogues.hpp"

namespace {

using namespace bv;

struct Issue {
    std::optional<ActionDialogue> reponse;
    bool ferme = false;
};

std::function<void()> dessiner(const Dialogue& dialogue, Issue& issue) {
    return [&dialogue, &issue] {
        fenetre_a_propos(dialogue, nullptr, palette_claire(), issue.reponse, issue.ferme);
    };
}

std::vector<std::string> libelles(const std::vector<RectangleBouton>& boutons) {
    std::vector<std::string> l;
    for (const auto& b : boutons) l.push_back(b.libelle);
    return l;
}

TEST(Dialogues, UneConfirmationMontreSesBoutonsDeGaucheADroite) {
    essai::ImGuiSansEcran imgui;
    DialogueConfirmation deux{"Un transfert est en cours", "L'arrêter et quitter ?", "Arrêter et quitter",
                              ActionDialogue::ArreterEtQuitter};
    DialogueConfirmation trois{"Programmes ouverts", "Texte", "Les fermer et continuer",
                               ActionDialogue::FermerEtCapturer, "Continuer sans fermer",
                               ActionDialogue::CapturerSansFermer};
    Issue issue;
    for (const auto& [dialogue, attendus] :
         {std::pair<Dialogue, std::vector<std::string>>{deux, {"Annuler", "Arrêter et quitter"}},
          {trois, {"Annuler", "Continuer sans fermer", "Les fermer et continuer"}}}) {
        const auto boutons = imgui.trame(dessiner(dialogue, issue));
        EXPECT_EQ(libelles(boutons), attendus);
        for (std::size_t i = 1; i < boutons.size(); ++i) EXPECT_LT(boutons[i - 1].x1, boutons[i].x0);
        for (const auto& b : boutons) EXPECT_GE(b.y1 - b.y0, 36.0f);
    }
    EXPECT_FALSE(issue.ferme);
}

TEST(Dialogues, ChaqueBoutonDonneSaReponseEtAnnulerAucune) {
    essai::ImGuiSansEcran imgui;
    const Dialogue trois = DialogueConfirmation{"Programmes ouverts", "Texte", "Les fermer et continuer",
                                                ActionDialogue::FermerEtCapturer, "Continuer sans fermer",
                                                ActionDialogue::CapturerSansFermer};
    const std::pair<const char*, std::optional<ActionDialogue>> cas[] = {
        {"Les fermer et continuer", ActionDialogue::FermerEtCapturer},
        {"Continuer sans fermer", ActionDialogue::CapturerSansFermer},
        {"Annuler", std::nullopt},
    };
    for (const auto& [libelle, attendue] : cas) {
        Issue issue;
        ASSERT_TRUE(imgui.cliquer(libelle, dessiner(trois, issue))) << libelle;
        EXPECT_TRUE(issue.ferme) << libelle;
        EXPECT_EQ(issue.reponse, attendue) << libelle;
    }
}

TEST(Dialogues, MessageEtAProposSeFermentParLeurBouton) {
    essai::ImGuiSansEcran imgui;
    for (const auto& [dialogue, bouton] : {std::pair<Dialogue, const char*>{DialogueMessage{"Aucun nouveau PC trouvé."}, "OK"},
                                           {DialogueAPropos{}, "Fermer"}}) {
        Issue issue;
        EXPECT_EQ(libelles(imgui.trame(dessiner(dialogue, issue))), std::vector<std::string>{bouton});
        ASSERT_TRUE(imgui.cliquer(bouton, dessiner(dialogue, issue)));
        EXPECT_TRUE(issue.ferme);
        EXPECT_FALSE(issue.reponse);
    }
    Issue rien;
    EXPECT_TRUE(imgui.trame(dessiner(AucunDialogue{}, rien)).empty());
}

TEST(Dialogues, UnLongMessageSeReplieDansSaLargeur) {
    essai::ImGuiSansEcran imgui;
    const Dialogue long_message = DialogueMessage{std::string(40, 'x') + std::string(300, ' ') + "fin " +
                                                  "mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot"};
    Issue issue;
    float droite = 0;
    imgui.trame([&] {
        dessiner(long_message, issue)();
        droite = ImGui::GetItemRectMax().x;
    });
    // The window starts at 0 with its padding; the wrapped text stays within 460.
    EXPECT_LE(droite, 14.0f + 460.0f + 1.0f);
}

TEST(Dialogues, LaLigneDeCreditNeReculeJamais) {
    EXPECT_EQ(marge_ligne_credit(420), 60.0f);
    EXPECT_EQ(marge_ligne_credit(200), 0.0f);
    EXPECT_EQ(marge_ligne_credit(301), 0.5f);
    EXPECT_EQ(marge_ligne_credit(300.05f), 0.03125f);
}

TEST(Widgets, UneCaseSeCocheAuClicSaufDesactivee) {
    essai::ImGuiSansEcran imgui;
    for (bool actif : {true, false}) {
        bool valeur = false;
        Reponse derniere;
        bool change = false;
        auto corps = [&] {
            derniere = case_a_cocher(palette_claire(), valeur, "Documents", actif);
            change = change || derniere.change;
        };
        imgui.cliquer_en(ImVec2(14 + 9, 14 + 13), corps);
        EXPECT_EQ(valeur, actif);
        EXPECT_EQ(change, actif);
    }
}

TEST(Widgets, UnLibelleTropLongEstCoupeAvecDesPoints) {
    essai::ImGuiSansEcran imgui;
    const TexteRiche texte = texte_normal("Réglages des logiciels (AppData) et bien d'autres choses encore", 14.0f);
    imgui.trame([&] {
        const std::string court = couper_texte(texte, 120.0f);
        EXPECT_LT(court.size(), texte.texte.size());
        EXPECT_EQ(court.substr(court.size() - 3), "…");
        EXPECT_LE(largeur_texte(texte_normal(court, 14.0f)), 120.0f);
        EXPECT_EQ(couper_texte(texte, 2000.0f), texte.texte);
    });
}

TEST(Widgets, BoutonDesactiveNeRepondPas) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    CacheIcones cache;
    cache.contexte = &contexte;
    for (bool actif : {true, false}) {
        int clics = 0;
        ASSERT_TRUE(imgui.cliquer("Démarrer", [&] {
            if (bouton_icone(palette_claire(), cache, "fusee", "Démarrer", true, actif).clique) ++clics;
        }));
        EXPECT_EQ(clics, actif ? 1 : 0);
    }
    // The primary icon stays white, enabled or not: one texture for both.
    EXPECT_EQ(cache.textures.size(), 1u);
    EXPECT_EQ(cache.textures.begin()->first.rgba, blanc.imgui());
}

}  // namespace
