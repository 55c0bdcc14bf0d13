/*
 * Drives the dialogs and small widgets through a screenless ImGui and checks what they draw and
 * answer: button order and size, the action each button gives, text wrapping, the modal window's
 * width, where its button stands frame after frame, Enter and Escape, the about box texts and the
 * credit-line margin. `dessiner` turns a dialog into a frame body that reports into an `Issue`,
 * and `imgui.trame` returns the button rectangles of that frame. `fenetre_du_dialogue` instead
 * goes through `dialogue_modal` and an `EtatAppli`, as the main loop does. Drawn texts are caught
 * through `observer_textes` into one static list, which each test that sets it clears again on
 * exit.
 */
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "aide_ui.hpp"
#include "fiches/fiches.hpp"
#include "ui/cadres.hpp"
#include "ui/dialogues.hpp"
#include "ui/pages.hpp"

namespace {

using namespace bv;

// What a dialog drawn by `dessiner` hands back: the chosen action, if any, and whether it closed;
// both stay unset while nothing is clicked.
struct Issue {
    std::optional<ActionDialogue> reponse;
    bool ferme = false;
};

// The lambda holds the dialog and the issue by reference, so both must outlive every frame it is
// given to.
std::function<void()> dessiner(const Dialogue& dialogue, Issue& issue) {
    return [&dialogue, &issue] {
        fenetre_a_propos(dialogue, nullptr, palette_claire(), issue.reponse, issue.ferme, {});
    };
}

// Labels in the order the frame returned its buttons, which the tests read as left to right.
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
        // Strict: each button's right edge lies before the next one's left edge, so no two touch
        // or overlap.
        for (std::size_t i = 1; i < boutons.size(); ++i) EXPECT_LT(boutons[i - 1].x1, boutons[i].x0);
        // Every button is at least 36 high, whatever its label.
        for (const auto& b : boutons) EXPECT_GE(b.y1 - b.y0, 36.0f);
    }
    // Drawing with no click never closes a dialog.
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
    // A fresh `Issue` per case, so an answer from one click cannot leak into the next.
    for (const auto& [libelle, attendue] : cas) {
        Issue issue;
        ASSERT_TRUE(imgui.cliquer(libelle, dessiner(trois, issue))) << libelle;
        EXPECT_TRUE(issue.ferme) << libelle;
        // Cancel closes the dialog as the others do but leaves the answer empty.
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
        // A message and the about box close with no action to report.
        EXPECT_FALSE(issue.reponse);
    }
    Issue rien;
    // With no dialog, nothing with a button is drawn.
    EXPECT_TRUE(imgui.trame(dessiner(AucunDialogue{}, rien)).empty());
}

TEST(Dialogues, UnLongMessageSeReplieDansSaLargeur) {
    essai::ImGuiSansEcran imgui;
    // 40 letters, then 300 spaces, then short words: a long run of spaces must not push the
    // wrapped text past its width.
    const Dialogue long_message = DialogueMessage{std::string(40, 'x') + std::string(300, ' ') + "fin " +
                                                  "mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot mot"};
    Issue issue;
    float droite = 0;
    imgui.trame([&] {
        dessiner(long_message, issue)();
        // Read right after the dialog is drawn, so this is the right edge of its last item.
        droite = ImGui::GetItemRectMax().x;
    });
    // The window starts at 0 with its padding; the wrapped text stays within 460.
    EXPECT_LE(droite, 14.0f + 460.0f + 1.0f);
}

// The window of the main loop's dialog, drawn `trames` frames in a row.
ImGuiWindow* fenetre_du_dialogue(essai::ImGuiSansEcran& imgui, EtatAppli& appli, essai::ContexteFaux& contexte,
                                 int trames = 3) {
    // Three frames by default, so the window has settled on its size; the lookup by name gives
    // null if the dialog never made its window.
    for (int i = 0; i < trames; ++i) imgui.trame([&] { dialogue_modal(appli, contexte); });
    return ImGui::FindWindowByName("##dialogue");
}

// 24 of padding on each side; the content width is the window width less this.
constexpr float marges_dialogue = 2 * 24.0f;

TEST(Dialogues, LaLargeurSuitLeTexteJusquAuMaximumSansDependreDuDialoguePrecedent) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    const std::string long_texte =
        "Ce dossier contient une migration incomplète : la copie s'est arrêtée avant la fin. Relance la capture "
        "vers le même dossier pour la terminer, les fichiers déjà copiés ne seront pas recopiés.";
    const Dialogue court = DialogueMessage{"Ce dossier est déjà dans la liste."};
    const Dialogue long_message = DialogueMessage{long_texte};
    const Dialogue longue_confirmation =
        DialogueConfirmation{"Programmes ouverts", long_texte, "Les fermer et continuer",
                             ActionDialogue::FermerEtCapturer, "Continuer sans fermer",
                             ActionDialogue::CapturerSansFermer};
    const Dialogue courte_confirmation = DialogueConfirmation{
        "Un transfert est en cours", "L'arrêter et quitter ?", "Arrêter et quitter", ActionDialogue::ArreterEtQuitter};
    float largeur_courte = 0;
    imgui.trame([&] { largeur_courte = largeur_texte(texte_normal("Ce dossier est déjà dans la liste.", 14.0f)); });
    const std::string chemin = "/home/client/Documents/Rapports-de-migration/Rapport-migration_Client_2024-05-01.html";
    const Dialogue long_chemin = DialogueMessage{"Rapport non enregistré : " + chemin};
    float largeur_chemin = 0;
    imgui.trame([&] { largeur_chemin = largeur_texte(texte_normal(chemin, 14.0f)); });
    // The last case relies on this: a path that cannot be broken and is wider than the 460
    // maximum.
    ASSERT_GT(largeur_chemin, 460.0f);
    // The short confirmation's row: its two buttons plus one gap between them.
    float rangee_courte = 0;
    imgui.trame([&] {
        rangee_courte = largeur_bouton("Annuler", false) + largeur_bouton("Arrêter et quitter", false) +
                        ImGui::GetStyle().ItemSpacing.x;
    });

    struct Cas {
        const char* nom;
        Dialogue avant;
        Dialogue dialogue;
        float min, max;
    };
    // Long texts stop at the maximum (460 for a message, 480 for a confirmation); short ones take
    // their own width, with 1 of slack; the dialog shown before must not leave its width behind; a
    // short confirmation is as wide as its button row; an unbreakable path goes past the maximum.
    const Cas cas[] = {
        {"message long", AucunDialogue{}, long_message, 460, 460},
        {"confirmation longue", AucunDialogue{}, longue_confirmation, 480, 480},
        {"message court", AucunDialogue{}, court, largeur_courte, largeur_courte + 1},
        {"message court après un long", long_message, court, largeur_courte, largeur_courte + 1},
        {"message long après un court", court, long_message, 460, 460},
        {"confirmation courte : ses boutons", longue_confirmation, courte_confirmation, rangee_courte,
         rangee_courte + 1},
        {"un chemin plus large que le maximum élargit le dialogue", AucunDialogue{}, long_chemin, largeur_chemin,
         largeur_chemin + 1},
    };
    for (const Cas& c : cas) {
        EtatAppli appli;
        appli.dialogue = c.avant;
        // The earlier dialog is drawn first only when there is one, so the next one must forget
        // its width.
        if (!std::holds_alternative<AucunDialogue>(c.avant)) fenetre_du_dialogue(imgui, appli, contexte);
        appli.dialogue = c.dialogue;
        ImGuiWindow* fenetre = fenetre_du_dialogue(imgui, appli, contexte);
        ASSERT_TRUE(fenetre) << c.nom;
        const float contenu = fenetre->Size.x - marges_dialogue;
        // Half a pixel of tolerance on each bound for rounding.
        EXPECT_GE(contenu, c.min - 0.5f) << c.nom;
        EXPECT_LE(contenu, c.max + 0.5f) << c.nom;
        appli.dialogue = AucunDialogue{};
        // One frame with no dialog closes it, since the same ImGui context and its remembered
        // window carry over to the next case.
        fenetre_du_dialogue(imgui, appli, contexte, 1);
    }
}

// A function-local static list, so that `noter_texte_vu`, which is given nothing else, can fill
// it.
std::vector<TexteDessine>& textes_vus() {
    static std::vector<TexteDessine> textes;
    return textes;
}
void noter_texte_vu(const TexteDessine& t) { textes_vus().push_back(t); }

// A dialog that takes another's place, or comes back after none, shows only
// once it is laid out for its own content: in no frame does its button stand
// where it will no longer be when a click aimed at it arrives.
TEST(Dialogues, UnDialogueNeSeMontreQuUneFoisALaTailleDeSonContenu) {
    essai::ImGuiSansEcran imgui;
    essai::ContexteFaux contexte;
    observer_textes(noter_texte_vu);
    // Its destructor stops the observation even when an assertion leaves the test early.
    struct FinObservation {
        ~FinObservation() { observer_textes(nullptr); }
    } fin_observation;
    const Dialogue court = DialogueMessage{"Le dossier n'a pas pu s'ouvrir :\n/home/ana/Migration\n\nOuvre-le."};
    const Dialogue long_message = DialogueMessage{
        "Le rapport d'audit n'a pas pu s'ouvrir :\n/home/ana/Migration_PC-ANA_ana_2024-05-01/Passage a Linux - "
        "audit.html\n\nOuvre ce fichier dans un navigateur. Une ligne de plus pour qu'il soit plus haut aussi."};
    struct Cas {
        const char* nom;
        Dialogue avant;
        bool ferme_avant;
        Dialogue dialogue;
    };
    // A dialog that directly replaces another, and one that comes after another was closed.
    const Cas cas[] = {
        {"à la place d'un autre", court, false, long_message},
        {"après un autre, fermé", long_message, true, court},
    };
    for (const Cas& c : cas) {
        EtatAppli appli;
        appli.dialogue = c.avant;
        fenetre_du_dialogue(imgui, appli, contexte);
        if (c.ferme_avant) {
            appli.dialogue = AucunDialogue{};
            fenetre_du_dialogue(imgui, appli, contexte);
        }
        appli.dialogue = c.dialogue;
        // Where "OK" shows in each frame that shows it.
        std::vector<std::optional<TexteDessine>> vus;
        // Four frames, each keeping the last visible "OK" it drew, or nothing when that frame did
        // not show it.
        for (int i = 0; i < 4; ++i) {
            textes_vus().clear();
            imgui.trame([&] { dialogue_modal(appli, contexte); });
            vus.emplace_back();
            for (const auto& t : textes_vus())
                if (t.texte == "OK" && t.visible) vus.back() = t;
        }
        // The last frame must show the button; every earlier frame that showed it must have it at
        // exactly the same corner.
        ASSERT_TRUE(vus.back()) << c.nom;
        for (std::size_t i = 0; i < vus.size(); ++i) {
            if (!vus[i]) continue;
            EXPECT_EQ(vus[i]->x0, vus.back()->x0) << c.nom << ", trame " << i;
            EXPECT_EQ(vus[i]->y0, vus.back()->y0) << c.nom << ", trame " << i;
        }
    }
}

TEST(Dialogues, UneAdresseOuUnMotNeSeCoupeJamaisEtLaPonctuationResteASonMot) {
    essai::ImGuiSansEcran imgui;
    const std::string adresse = "chrome://password-manager/passwords";
    const std::string message = "Ouvrez Google Chrome et tapez cette adresse : " + adresse +
                                "\n\nPuis « Exporter les mots de passe », et « Joindre le fichier… » ici.";
    const std::string accueil =
        "Mettre de côté tout ce qu'il faut sur un disque externe avant de réinstaller Windows, avec une fiche "
        "imprimée. Après la réinstallation : « Restaurer ».";
    imgui.trame([&] {
        // From narrow to the dialog maximum, each width is tried on both texts.
        for (float largeur : {160.0f, 200.0f, 235.0f, 260.0f, 300.0f, 460.0f})
            for (const std::string& texte : {message, accueil}) {
                const auto lignes = lignes_repliees(texte_normal(texte, 14.0f), largeur);
                std::string rejoint;
                for (const auto& ligne : lignes) {
                    // Each line fits its width, with half a pixel of slack.
                    EXPECT_LE(largeur_texte(texte_normal(ligne, 14.0f)), largeur + 0.5f) << ligne;
                    // Closing punctuation never starts a line and an opening guillemet never ends
                    // one: they stay with their word.
                    for (const char* debut : {"»", ":", ";", "!", "?", "."})
                        EXPECT_FALSE(ligne.starts_with(debut)) << largeur << " : " << ligne;
                    EXPECT_FALSE(ligne.ends_with("«")) << largeur << " : " << ligne;
                    // Lines joined with one space, to compare with the source below.
                    rejoint += (rejoint.empty() ? "" : " ") + ligne;
                }
                // Where it fits, the address stands whole on one line; and only spaces went.
                if (texte == message && largeur >= largeur_texte(texte_normal(adresse, 14.0f))) {
                    EXPECT_TRUE(std::any_of(lignes.begin(), lignes.end(),
                                            [&](const std::string& l) { return l.find(adresse) != std::string::npos; }))
                        << largeur;
                }
                // The source also drops its line breaks, which become line boundaries; if anything
                // else differs, a character was lost, added or moved.
                std::string sans_blancs_attendu, sans_blancs_obtenu;
                for (char c : texte)
                    if (c != ' ' && c != '\n') sans_blancs_attendu += c;
                for (char c : rejoint)
                    if (c != ' ') sans_blancs_obtenu += c;
                EXPECT_EQ(sans_blancs_obtenu, sans_blancs_attendu) << largeur;
            }
    });
}

TEST(Dialogues, EntreeRepondParLeBoutonPrincipalEtEchapAnnule) {
    essai::ImGuiSansEcran imgui;
    ImGuiIO& io = ImGui::GetIO();
    // Legacy key mapping: index 1 of `KeysDown` is Enter and index 2 is Escape.
    io.KeyMap[ImGuiKey_Enter] = 1;
    io.KeyMap[ImGuiKey_Escape] = 2;
    const Dialogue confirmation = DialogueConfirmation{"Un transfert est en cours", "L'arrêter et quitter ?",
                                                       "Arrêter et quitter", ActionDialogue::ArreterEtQuitter};
    const Dialogue message = DialogueMessage{"Aucun nouveau PC trouvé."};
    struct Cas {
        const char* nom;
        Dialogue dialogue;
        int touche;
        bool des_la_premiere_trame;
        bool ferme;
        bool quitte;
    };
    // Enter on a confirmation closes it and quits, because its main button is stop-and-quit;
    // Escape only closes; on a message both only close; Enter held in the frame that opens the
    // dialog is ignored and the dialog stays.
    const Cas cas[] = {
        {"Entrée sur une confirmation", confirmation, 1, false, true, true},
        {"Échap sur une confirmation", confirmation, 2, false, true, false},
        {"Entrée sur un message", message, 1, false, true, false},
        {"Échap sur un message", message, 2, false, true, false},
        {"Entrée dans la trame qui l'ouvre", confirmation, 1, true, false, false},
    };
    for (const Cas& c : cas) {
        EtatAppli appli;
        essai::ContexteFaux contexte;
        appli.dialogue = c.dialogue;
        // The warm-up frames are skipped for the last case, so the key is down in the very frame
        // that first draws the dialog.
        if (!c.des_la_premiere_trame) fenetre_du_dialogue(imgui, appli, contexte);
        io.KeysDown[c.touche] = true;
        // One frame with the key down, then two with it up, so the press is seen once and its
        // action applied.
        fenetre_du_dialogue(imgui, appli, contexte, 1);
        io.KeysDown[c.touche] = false;
        fenetre_du_dialogue(imgui, appli, contexte, 2);
        EXPECT_EQ(std::holds_alternative<AucunDialogue>(appli.dialogue), c.ferme) << c.nom;
        EXPECT_EQ(contexte.ferme, c.quitte) << c.nom;
        EXPECT_EQ(appli.quitter_confirme, c.quitte) << c.nom;
        // Each case ends with no dialog and one frame to close the window in the shared context.
        appli.dialogue = AucunDialogue{};
        fenetre_du_dialogue(imgui, appli, contexte, 1);
    }
}

// The about box names the site that the printed sheets name, and says how the
// software comes back on the system it runs on.
TEST(Dialogues, LAProposDitLeSiteDesFichesEtLesLogicielsDeCeSysteme) {
    std::string pied;
    ajouter_pied(pied);
    // The footer names the editor's domain right after a dash and before the next tag.
    EXPECT_NE(pied.find(" — " + std::string(domaine_editeur) + "<"), std::string::npos) << pied;
    EXPECT_EQ(adresse_editeur, "https://" + std::string(domaine_editeur) + "/");
    const std::string linux_ = description_programme(true), windows = description_programme(false);
    // The Linux text must not mention winget; it names the distribution's packages and Flathub,
    // while the Windows text names winget.
    EXPECT_EQ(linux_.find("winget"), std::string::npos) << linux_;
    EXPECT_NE(linux_.find("(paquets de la distribution et Flathub)"), std::string::npos) << linux_;
    EXPECT_NE(windows.find("sur le nouveau PC (winget)."), std::string::npos) << windows;
}

TEST(Dialogues, LaLigneDeCreditNeReculeJamais) {
    // Exact values: 60 at 420, nothing at 200, 0.5 at 301, and a width just past 300 still gives a
    // small positive margin.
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
            // Kept across every frame the click drives, so a change reported in any of them
            // counts.
            change = change || derniere.change;
        };
        // The window padding of 14 plus a small offset, a point that lands on the box.
        imgui.cliquer_en(ImVec2(14 + 9, 14 + 13), corps);
        // A disabled box stays unchecked and reports no change.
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
        // The ellipsis "…" is three bytes in UTF-8, hence the last three bytes.
        EXPECT_EQ(court.substr(court.size() - 3), "…");
        EXPECT_LE(largeur_texte(texte_normal(court, 14.0f)), 120.0f);
        // A text that fits comes back unchanged.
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
        // The disabled button is drawn and clicked like the other but reports no click.
        EXPECT_EQ(clics, actif ? 1 : 0);
    }
    // The primary icon stays white, enabled or not: one texture for both.
    EXPECT_EQ(cache.textures.size(), 1u);
    // Icon textures are cached by colour; one entry, white, shows the primary icon shares it
    // enabled or not.
    EXPECT_EQ(cache.textures.begin()->first.rgba, blanc.imgui());
}

}  // namespace
