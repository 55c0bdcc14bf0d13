/*
 * Draws the fixed left panel (header, home entry, the four-line step bar of the current path,
 * theme switch, about box and version) and the modal dialog with its keyboard answers, then
 * carries out the action a dialog returns. The step bar maps the current step to a line through
 * lignes_du_parcours and ligne_active: earlier lines show a check, the active one an arrow, later
 * ones their number. dialogue_modal draws the veil, measures a new dialog hidden for one frame,
 * lets keys answer only once the same dialog was shown the frame before, and clears appli.dialogue
 * before executer_reponse runs the answer.
 */
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "nettoyeur/nettoyeur.hpp"
#include "ui/cadres.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/dialogues.hpp"
#include "ui/pages.hpp"
#include "ui/page_destination.hpp"
#include "ui/panneau_lateral.hpp"
#include "ui/reglages_interface.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// A bar line covers one or two steps; nombre says how many entries of etapes count, and the second
// repeats the first when it is 1.
struct LigneEtapes {
    const char* libelle;
    std::array<Etape, 2> etapes;
    int nombre;
};

// The restoration path has its own four lines; every other path uses the capture lines.
const std::array<LigneEtapes, 4>& lignes_du_parcours(Parcours parcours) {
    static const std::array<LigneEtapes, 4> capture{{
        {"Nettoyage (facultatif)", {Etape::PageNettoyage, Etape::PageNettoyage}, 1},
        {"Choisir quoi copier", {Etape::PageChoixElements, Etape::PageChoixElements}, 1},
        {"Destination", {Etape::PageDestination, Etape::PageDestination}, 1},
        {"Copie", {Etape::PageCopie, Etape::PageFinCopie}, 2},
    }};
    static const std::array<LigneEtapes, 4> restauration{{
        {"D'où viennent les données", {Etape::PageSource, Etape::PageReception}, 2},
        {"Choisir quoi restaurer", {Etape::PageChoixRestauration, Etape::PageChoixRestauration}, 1},
        {"Restauration", {Etape::PageCopie, Etape::PageCopie}, 1},
        {"Rapport", {Etape::PageRapport, Etape::PageRapport}, 1},
    }};
    return parcours == Parcours::ParcoursRestauration ? restauration : capture;
}

// The return after the switch covers a value outside the three listed.
const char* libelle_parcours(Parcours parcours) {
    switch (parcours) {
        case Parcours::ParcoursMigration: return "ANCIEN PC VERS NOUVEAU PC";
        case Parcours::ParcoursSauvegarde: return "SAUVEGARDE AVANT FORMATAGE";
        case Parcours::ParcoursRestauration: return "RESTAURATION";
    }
    return "";
}

struct EntreeTheme {
    const char* icone;
    const char* libelle;
    ChoixTheme suivant;
};

// Icon and label of the current choice, and the choice that follows in the cycle clair, sombre,
// automatique, clair.
EntreeTheme entree_theme(ChoixTheme choix) {
    switch (choix) {
        case ChoixTheme::Clair: return {"soleil", "Thème : clair", ChoixTheme::Sombre};
        case ChoixTheme::Sombre: return {"lune", "Thème : sombre", ChoixTheme::Auto};
        case ChoixTheme::Auto: break;
    }
    return {"auto", "Thème : automatique", ChoixTheme::Clair};
}

// The 38-pixel icon with two lines of text beside it, centred vertically on the icon; the cursor
// then moves below whichever of the two is taller.
void entete_panneau(const PoigneeTexture& icone, Couleur couleur_marque) {
    const ImVec2 debut = ImGui::GetCursorPos();
    image(icone, 38, 38);
    const float hauteur_nom = largeur_texte(texte_gras("", 15.0f)) >= 0 ? 15.0f * 1.2f : 0.0f;
    // Height of the text block: the 1-pixel spacer, the 15-pt and 12-pt lines at 1.2 times their
    // size, and one item spacing.
    const float hauteur_bloc = 1.0f + hauteur_nom + 12.0f * 1.2f + ImGui::GetStyle().ItemSpacing.y;
    ImGui::SameLine();
    ImGui::SetCursorPosY(debut.y + std::max((38.0f - hauteur_bloc) * 0.5f, 0.0f));
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 1));
    // The spacer's item spacing is taken back, so only its 1 pixel counts.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    etiquette(texte_gras("Vodezevur", 15.0f));
    etiquette(texte_normal("Brenvik", 12.0f).avec_couleur(couleur_marque));
    ImGui::EndGroup();
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), debut.y + 38.0f + ImGui::GetStyle().ItemSpacing.y));
}

}  // namespace

// One step line. A Dummy as wide as the panel reserves the row, then the icon or number and the
// label are drawn straight into the draw list at the reserved place. Without an icon the step
// number is centred in the 18-pixel slot; the active line's label is bold.
void ligne_etape(const char* icone, Couleur couleur, int numero, int numero_actif, std::string_view libelle,
                 CacheIcones& cache) {
    const TexteRiche texte = numero == numero_actif ? texte_gras(std::string(libelle), 13.5f)
                                                     : texte_normal(std::string(libelle), 13.5f);
    ImFont* f = police(texte.famille, texte.taille);
    if (!f) f = ImGui::GetFont();
    const float hauteur_texte = texte.taille;
    const float hauteur = std::max(18.0f, hauteur_texte * 1.2f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), hauteur));
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    float x = pos.x + 8.0f;
    if (icone) {
        // When the icon's texture is missing nothing is drawn in the slot, and the label still
        // goes at the same x.
        if (auto t = texture_icone(cache, icone, couleur, 16.0f, 1.8f); t && t->id) {
            const float y = pos.y + (hauteur - 16.0f) * 0.5f;
            dessin->AddImage(t->id, ImVec2(x + 1.0f, y), ImVec2(x + 17.0f, y + 16.0f));
        }
    } else {
        ImFont* fn = police(Famille::Proportionnelle, 12.0f);
        if (!fn) fn = ImGui::GetFont();
        const std::string chiffre = std::to_string(numero);
        const ImVec2 t = fn->CalcTextSizeA(12.0f, 1e9f, 0.0f, chiffre.c_str());
        dessin->AddText(fn, 12.0f, ImVec2(x + (18.0f - t.x) * 0.5f, pos.y + (hauteur - t.y) * 0.5f), couleur.imgui(),
                        chiffre.c_str());
    }
    // The label starts after the 18-pixel slot and a 4-pixel gap.
    x += 18.0f + 4.0f;
    const ImVec2 t = f->CalcTextSizeA(texte.taille, 1e9f, 0.0f, texte.texte.c_str());
    dessin->AddText(f, texte.taille, ImVec2(x, pos.y + (hauteur - t.y) * 0.5f), couleur.imgui(), texte.texte.c_str());
}

int ligne_active(Parcours parcours, Etape etape) {
    const auto& lignes = lignes_du_parcours(parcours);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < lignes[static_cast<std::size_t>(i)].nombre; ++j)
            if (lignes[static_cast<std::size_t>(i)].etapes[static_cast<std::size_t>(j)] == etape) return i + 1;
    return 1;
}

// While a cleaning job runs on the progress page, the bar shows the cleaning line rather than the
// copy line.
Etape etape_montree(const EtatAppli& appli) {
    const bool nettoyage = appli.etape == Etape::PageCopie && appli.page_progression &&
                           appli.page_progression->travail_fini == TravailFini::FiniNettoyage;
    return nettoyage ? Etape::PageNettoyage : appli.etape;
}

// Does nothing while a job's progress page exists. Otherwise it stops any reception, asks the
// estimate to cancel, clears the exports and goes home.
void revenir_accueil(EtatAppli& appli) {
    if (appli.page_progression) return;
    // exchange empties appli.reception before arreter is called on the value taken out.
    if (auto reception = std::exchange(appli.reception, std::nullopt)) reception->etat->arreter();
    *appli.annuler_estimation = true;
    appli.effacer_exports();
    appli.etape = Etape::PageAccueil;
}

// Moves the theme one step along the cycle and saves it at once into the interface settings,
// keeping their other keys.
void changer_theme(EtatAppli& appli) {
    const EntreeTheme entree = entree_theme(appli.theme_choisi);
    appli.theme_choisi = entree.suivant;
    ReglagesInterface reglages = charger_interface();
    reglages["theme"] = texte_choix_theme(appli.theme_choisi);
    enregistrer_interface(reglages);
}

// Catalogue programs whose name matches one the dialog showed, case ignored; the catalogue's
// spelling is kept.
std::vector<std::string> programmes_a_fermer_restauration(const std::vector<std::string>& montres) {
    std::set<std::string> montres_minuscules;
    for (const auto& nom : montres) montres_minuscules.insert(en_minuscules(nom));
    std::vector<std::string> a_fermer;
    for (const auto nom : programmes_du_catalogue())
        if (montres_minuscules.count(en_minuscules(nom))) a_fermer.emplace_back(nom);
    return a_fermer;
}

// Runs the action chosen in a dialog; the list of programs the dialog showed is cleared
// afterwards, whatever the action.
void executer_reponse(EtatAppli& appli, ActionDialogue action, ContexteDessin& contexte) {
    switch (action) {
        case ActionDialogue::FermerEtCapturer: {
            // Only what the dialog named is closed, and only if it still runs;
            // a list of programs that does not come in time closes all it named
            // (closing one that has ended does nothing).
            std::set<std::string> montres;
            for (const auto& nom : appli.programmes_montres) montres.insert(en_minuscules(nom));
            // The first lambda builds the list to close when fermer_programmes calls it, from
            // copies of the shown names and the chosen elements; the last lambda starts the
            // capture afterwards.
            appli.fermer_programmes(
                [montres, choisis = appli.elements_choisis()] {
                    const auto en_cours = programmes_en_cours_au_plus(delai_liste_programmes);
                    std::set<std::string> ouverts;
                    for (const auto& nom : en_cours.value_or(montres))
                        if (montres.count(nom)) ouverts.insert(nom);
                    return aplatir_groupes(choisis, ouverts);
                },
                depart_inchange(appli), [](EtatAppli& a) { a.lancer_capture(a.elements_choisis()); });
            break;
        }
        case ActionDialogue::CapturerSansFermer: appli.lancer_capture(appli.elements_choisis()); break;
        case ActionDialogue::FermerEtRestaurer:
            // For restoration the list is worked out now, and the lambda only returns it.
            appli.fermer_programmes([noms = programmes_a_fermer_restauration(appli.programmes_montres)] { return noms; },
                                    appli.restauration_inchangee(), [](EtatAppli& a) { a.lancer_restauration(); });
            break;
        case ActionDialogue::RestaurerDansDossiersExistants: demander_restauration(appli, true); break;
        case ActionDialogue::ArreterEtQuitter:
            // The running job is asked to stop through its flag; exports and private files are
            // then cleared, and quitting is marked confirmed before the window is asked to close.
            if (appli.page_progression) appli.page_progression->progression->annuler = true;
            appli.effacer_exports();
            appli.fiches_privees->effacer();
            appli.quitter_confirme = true;
            contexte.fermer();
            break;
    }
    appli.programmes_montres.clear();
}

// A fixed column 250 pixels wide, the full height of the work area.
void panneau_lateral(EtatAppli& appli, ContexteDessin&) {
    const Palette& p = appli.palette;
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    debut_fenetre_fixe("##panneau_lateral", {.position = vue->WorkPos,
                                             .taille = ImVec2(250, vue->WorkSize.y),
                                             .fond = couleur_imgui(p.couleur(Role::FondLateral)),
                                             .bordure = 1.0f,
                                             .couleur_bordure = couleur_imgui(p.couleur(Role::Bordure)),
                                             .marges = ImVec2(14, 18)});

    entete_panneau(appli.icone_appli, p.couleur(Role::TexteDiscret));
    ImGui::Dummy(ImVec2(0, 22 - ImGui::GetStyle().ItemSpacing.y));
    if (entree_laterale(p, appli.cache_icones, "maison", "Accueil", appli.etape == Etape::PageAccueil).clique)
        revenir_accueil(appli);

    // The path's name and the step bar show on every page except home.
    if (appli.etape != Etape::PageAccueil) {
        ImGui::Dummy(ImVec2(0, 14 - ImGui::GetStyle().ItemSpacing.y));
        etiquette(texte_gras(libelle_parcours(appli.parcours), 11.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
        ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        const int active = ligne_active(appli.parcours, etape_montree(appli));
        const auto& lignes = lignes_du_parcours(appli.parcours);
        for (int n = 1; n <= 4; ++n) {
            const char* icone = n < active ? "ok" : n == active ? "fleche" : nullptr;
            const Couleur couleur = p.couleur(n < active    ? Role::Succes
                                              : n == active ? Role::AccentFort
                                                            : Role::TexteDiscret);
            ligne_etape(icone, couleur, n, active, lignes[static_cast<std::size_t>(n - 1)].libelle,
                        appli.cache_icones);
            ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
        }
    }

    // The lower part is laid out from the bottom edge up.
    const float ecart = ImGui::GetStyle().ItemSpacing.y;
    // Running as root (effective uid 0) adds a line to the bottom block.
    const bool administrateur = ::geteuid() == 0;
    const float hauteur_ligne = ImGui::GetFontSize() >= 0 ? 12.0f * 1.2f : 0.0f;
    // Two 38-pixel entries, the 4-pixel spacer and the version line, each followed by item
    // spacing; the administrator line adds one more line and spacing.
    float hauteur = 38 + ecart + 38 + ecart + 4 + ecart + hauteur_ligne;
    if (administrateur) hauteur += hauteur_ligne + ecart;
    const float bas = ImGui::GetWindowHeight() - 16.0f;
    // If the step bar already reaches lower, the block follows it instead of overlapping it.
    ImGui::SetCursorPosY(std::max(bas - hauteur, ImGui::GetCursorPosY()));
    const EntreeTheme theme = entree_theme(appli.theme_choisi);
    if (entree_laterale(p, appli.cache_icones, theme.icone, theme.libelle, false).clique) changer_theme(appli);
    if (entree_laterale(p, appli.cache_icones, "info", "À propos", false).clique) appli.dialogue = DialogueAPropos{};
    ImGui::Dummy(ImVec2(0, 4));
    if (administrateur)
        etiquette(texte_normal("   Mode administrateur", 12.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
    etiquette(
        texte_normal(remplir("   Version {}", {version_programme}), 12.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
    ImGui::End();
}

namespace {

// What tells one dialog from another.
int empreinte_dialogue(const Dialogue& dialogue) {
    // The variant's index plus, for a message or a confirmation, its texts joined with NUL
    // separators, so confirmations that differ in any text get different values; other kinds of
    // dialog are told apart by index only.
    std::string cle = std::to_string(dialogue.index());
    if (const auto* message = std::get_if<DialogueMessage>(&dialogue)) cle += message->texte;
    if (const auto* c = std::get_if<DialogueConfirmation>(&dialogue))
        cle += c->titre + '\0' + c->texte + '\0' + c->bouton + '\0' + c->second_bouton.value_or("");
    return static_cast<int>(std::hash<std::string>{}(cle));
}

// A dialog that takes another's place, or comes back after none, would be drawn
// for one frame at the size of the last one drawn: the toolkit fits a window to
// what it held in the frame before. Its buttons would stand, for that frame,
// where they no longer are when a click aimed at them arrives. Such a dialog is
// measured hidden first, as the toolkit does for its own popups. Called before
// the dialog's window begins.
void mesurer_avant_de_montrer(const Dialogue& dialogue) {
    // A window the toolkit makes is measured hidden by the toolkit itself.
    ImGuiWindow* fenetre = ImGui::FindWindowByName("##dialogue");
    // On the first showing the window does not exist yet, and the toolkit measures it itself.
    if (!fenetre) return;
    const ImGuiID cle = ImHashStr("##dialogue_mesure");
    const int empreinte = empreinte_dialogue(dialogue);
    // The toolkit counts this frame down as the window begins: 2 hides this one.
    if (!fenetre->WasActive || fenetre->StateStorage.GetInt(cle, 0) != empreinte)
        fenetre->HiddenFramesCannotSkipItems = std::max<ImS8>(fenetre->HiddenFramesCannotSkipItems, 2);
    // Kept in the window's own storage, so the next frame with the same dialog is not hidden
    // again.
    fenetre->StateStorage.SetInt(cle, empreinte);
}

// Whether keys may answer the dialog in this frame: only when the same dialog
// was already drawn in the previous one, so that the key press that opened it,
// or that answered the dialog before it, does not answer it too. Called once a
// frame inside the dialog's window.
bool touches_pour(const Dialogue& dialogue) {
    const int empreinte = empreinte_dialogue(dialogue);
    ImGuiStorage* memoire = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID("##dialogue_precedent");
    // IsWindowAppearing covers a dialog coming back after frames with none; the stored fingerprint
    // covers one dialog replacing another while the window stays open.
    const bool meme = !ImGui::IsWindowAppearing() && memoire->GetInt(id, 0) == empreinte;
    memoire->SetInt(id, empreinte);
    return meme;
}

}  // namespace

// Order matters: the veil is drawn first so the dialog window sits above it, and
// mesurer_avant_de_montrer runs before the window's Begin.
void dialogue_modal(EtatAppli& appli, ContexteDessin& contexte) {
    if (std::holds_alternative<AucunDialogue>(appli.dialogue)) return;
    const Palette& p = appli.palette;
    // A click on the veil closes the dialog with no answer.
    bool ferme = voile_modal("##voile");
    mesurer_avant_de_montrer(appli.dialogue);
    debut_fenetre_modale("##dialogue", p, ImVec2(0, 0), true);
    const bool clavier = touches_pour(appli.dialogue);
    std::optional<ActionDialogue> reponse;
    const auto ouvrir = [&appli](std::string_view adresse) {
        appli.ouvrir_sur_le_bureau(std::string(adresse),
                                   "Le site n'a pas pu s'ouvrir :\n{}\n\nTape cette adresse dans un navigateur.");
    };
    // Draws the dialog's content, which may set reponse and ferme through the references passed.
    fenetre_a_propos(appli.dialogue, logo_du_theme(appli, contexte), p, reponse, ferme, ouvrir, appli.sur_linux);
    if (clavier && !ferme) {
        // Escape cancels; Enter presses the primary button, unless the keyboard
        // is on another button, which then takes it.
        const ImGuiContext& g = *GImGui;
        // A button has keyboard focus in this window when navigation holds an id here and its
        // highlight is shown.
        const bool bouton_choisi = g.NavWindow == ImGui::GetCurrentWindow() && g.NavId != 0 && !g.NavDisableHighlight;
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            ferme = true;
        } else if (!bouton_choisi && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
            reponse = reponse_par_defaut(appli.dialogue);
            ferme = true;
        }
    }
    fin_fenetre_modale();

    // Cleared before the answer runs, so a dialog set while the answer runs is not erased.
    if (ferme) appli.dialogue = AucunDialogue{};
    if (reponse) executer_reponse(appli, *reponse, contexte);
}

}  // namespace bv
