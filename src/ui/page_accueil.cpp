/*
 * Draws the home page: three choice cards side by side, each of which starts one journey, then a
 * card of tips. The card and tip texts depend on `appli.sur_linux`, and the third card always
 * leads to restore. So that the three "Commencer" buttons line up, the page first measures every
 * card's wrapped title and description at the shared width and keeps the tallest. Each card is
 * then drawn with that text height. A click only records the chosen journey, which
 * `commencer_parcours` starts once the whole page, tips included, has been drawn.
 */
#include <imgui.h>

#include <algorithm>
#include <array>
#include <optional>

#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// The fixed content of one card: the name of its icon, its texts, and the journey that its button
// or a click anywhere on it starts.
struct CarteChoix {
    const char* icone;
    const char* titre;
    const char* description;
    Parcours parcours;
};

// Function-local statics, built on the first call and returned by reference. The migration and
// backup cards are shared by both platforms; only the restore card's title and description differ.
const std::array<CarteChoix, 3>& cartes(bool sur_linux) {
    static const CarteChoix migration{
        "ecrans", "Ancien PC vers nouveau PC",
        "Capturer les fichiers, navigateurs, courriels, réglages et la liste des logiciels de cet ordinateur (ou d'un "
        "ancien disque branché), vers un disque externe / NAS ou directement au nouveau PC par le réseau.",
        Parcours::ParcoursMigration};
    static const CarteChoix sauvegarde{
        "formatage", "Sauvegarde avant formatage",
        "Mettre de côté tout ce qu'il faut sur un disque externe avant de réinstaller Windows, avec une fiche "
        "imprimée. Après la réinstallation : « Restaurer ».",
        Parcours::ParcoursSauvegarde};
    static const std::array<CarteChoix, 3> linux_{
        migration, sauvegarde,
        CarteChoix{"recevoir", "Restaurer sur ce PC Linux",
                   "Remettre une migration ou une sauvegarde Windows sur ce PC Linux : fichiers dans les bons "
                   "dossiers, Firefox et Thunderbird, favoris, Wi-Fi, imprimantes, et installation des équivalents "
                   "Linux des logiciels.",
                   Parcours::ParcoursRestauration}};
    static const std::array<CarteChoix, 3> windows{
        migration, sauvegarde,
        CarteChoix{"recevoir", "Restaurer / nouveau PC",
                   "Remettre une migration ou une sauvegarde depuis un dossier, ou recevoir les données de l'ancien "
                   "PC par le réseau. Les logiciels sont réinstallés avant les données.",
                   Parcours::ParcoursRestauration}};
    return sur_linux ? linux_ : windows;
}

// Four tips per platform, each shown as one bulleted label in the tips card.
const std::array<const char*, 4>& conseils(bool sur_linux) {
    static const std::array<const char*, 4> windows{
        "Lancer le logiciel dans la session de l'utilisateur à migrer (il demande les droits administrateur).",
        "Pour un vieux PC (Windows 7, PC qui ne démarre plus) : brancher son disque sur un autre PC et choisir « "
        "Autre dossier de profil ».",
        "Transfert direct : les deux PC sur le même réseau ; accepter le pare-feu pour les réseaux privés si Windows "
        "le demande.",
        "Les mots de passe Wi-Fi et des sites sont chiffrés dans la migration avec un code de protection."};
    static const std::array<const char*, 4> linux_{
        "Lancer le logiciel dans la session de l'utilisateur qui reçoit les données (pas en administrateur).",
        "Depuis l'ancien PC Windows : Vodezevur > « Ancien PC vers nouveau PC », vers un disque ou par le réseau vers "
        "ce PC.",
        "Pour mieux choisir la distribution : cocher « Audit pour un passage à Linux » pendant la capture sous "
        "Windows.",
        "Les logiciels viennent des dépôts de la distribution (mot de passe administrateur demandé une fois) ou de "
        "Flathub."};
    return sur_linux ? linux_ : windows;
}

TexteRiche titre_carte(const CarteChoix& carte, const Palette& p) {
    return texte_gras(carte.titre, 18.0f).avec_couleur(p.couleur(Role::AccentFort));
}

TexteRiche description_carte(const CarteChoix& carte, const Palette& p) {
    return texte_normal(carte.description, 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire));
}

// The height that a card's title and description take at that width, each
// line a label of its own.
float hauteur_textes(const CarteChoix& carte, const Palette& p, float interieur) {
    // Each line is its own label, so each line costs the font height plus the item spacing. The
    // starting 6 matches the `espace(6)` that `carte_choix` puts between title and description.
    const float ecart = ImGui::GetStyle().ItemSpacing.y;
    float hauteur = 6;
    for (const TexteRiche& t : {titre_carte(carte, p), description_carte(carte, p)}) {
        ImFont* f = police(t.famille, t.taille);
        // The height of the font that the text will use, scaled like the drawing. When `police`
        // finds no font, the current font size stands in. Example: an 18-px title with spacing 4
        // that wraps on two lines adds (18 + 4) × 2 = 44.
        const float ligne = (f ? f->FontSize * ImGui::GetIO().FontGlobalScale : ImGui::GetFontSize()) + ecart;
        hauteur += ligne * float(lignes_repliees(t, interieur).size());
    }
    return hauteur;
}

// One choice card, `largeur` wide and 300 high at least; its texts take
// `hauteur_textes` (the tallest card's), so that the three buttons stand on
// one line. True when it was chosen.
bool carte_choix(EtatAppli& appli, const CarteChoix& carte, float largeur, float hauteur_textes_max) {
    const Palette& p = appli.palette;
    bool choisi = false;
    const ImVec2 debut = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::PushID(carte.titre);
    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(22), largeur);
    ImGui::BeginGroup();
    // The same inner width that `page_accueil` passes to `hauteur_textes`, so the measured wraps
    // and the drawn wraps agree.
    const float interieur = largeur - 46;
    // The zero-height dummy forces the group to the full inner width. The cursor is then moved
    // back up by the item spacing so that the dummy leaves no vertical gap.
    ImGui::Dummy(ImVec2(interieur, 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    const float x0 = ImGui::GetCursorPosX();
    // Centres the 44-px icon in the inner width.
    ImGui::SetCursorPosX(x0 + (interieur - 44) * 0.5f);
    image(texture_icone(appli.cache_icones, carte.icone, p.couleur(Role::Accent), 44, 1.6f), 44, 44);
    espace(10);
    const float y_textes = ImGui::GetCursorPosY();
    // Titles and descriptions that wrap have each of their lines centred.
    ImGui::SetCursorPosX(x0);
    etiquette_repliee_centree(titre_carte(carte, p), interieur);
    espace(6);
    ImGui::SetCursorPosX(x0);
    etiquette_repliee_centree(description_carte(carte, p), interieur);
    // Jumps to the tallest card's text height rather than this card's own. A card with a shorter
    // description still puts its button at the same height as the others.
    ImGui::SetCursorPosY(y_textes + hauteur_textes_max);
    espace(14);
    // Centres the button, clamped at the left edge when the button is wider than the inner width.
    ImGui::SetCursorPosX(x0 + std::max((interieur - largeur_bouton("Commencer", true)) * 0.5f, 0.0f));
    if (bouton_icone(p, appli.cache_icones, "fleche", "Commencer", true, true).clique) choisi = true;
    ImGui::EndGroup();
    // The content is at least 250 high.
    const float haut = ImGui::GetItemRectSize().y;
    // Pads the content up to 250. The item spacing is taken off because the Dummy adds it again
    // after itself.
    if (haut < 250) ImGui::Dummy(ImVec2(0, 250 - haut - ImGui::GetStyle().ItemSpacing.y));
    fin_carte();
    // The whole card answers the pointer like its button.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The hover test also needs the window, or one of its children, to be hovered. A popup or
    // another window lying over the card then takes the click instead. A click on the button and a
    // click on the card set the same flag, so one click is never counted twice.
    if (ImGui::IsMouseHoveringRect(a, b) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) choisi = true;
    }
    ImGui::PopID();
    // Back to the card's top-left corner, then a fixed `largeur` × 300 footprint. Whatever the
    // card's drawn height, `SameLine` places the next card at the same spot.
    ImGui::SetCursorScreenPos(debut);
    ImGui::Dummy(ImVec2(largeur, 300));
    ImGui::EndGroup();
    return choisi;
}

}  // namespace

void page_accueil(EtatAppli& appli) {
    // A copy of the palette, used for the whole page.
    const Palette p = appli.palette;
    titre_page(p.couleur(Role::TexteSecondaire), "Que veux-tu faire sur cet ordinateur ?", "");
    const float disponible = largeur_colonne();
    // Three cards with two 16-px gaps between them, and never narrower than 200. Example: a column
    // of 932 gives (932 − 32) / 3 = 300 per card.
    const float largeur = std::max((disponible - 32) / 3, 200.0f);
    float hauteur_textes_max = 0;
    for (const auto& carte : cartes(appli.sur_linux))
        hauteur_textes_max = std::max(hauteur_textes_max, hauteur_textes(carte, p, largeur - 46));
    std::optional<Parcours> choix;
    bool premiere = true;
    for (const auto& carte : cartes(appli.sur_linux)) {
        if (!premiere) ImGui::SameLine();
        premiere = false;
        // Only records the journey. Nothing starts until the page has closed every card it opened.
        if (carte_choix(appli, carte, largeur, hauteur_textes_max)) choix = carte.parcours;
    }
    espace(18);
    debut_carte(p, p.couleur(Role::FondDiscret), Marges::egales(16), disponible);
    etiquette(texte_gras("Conseils", 14.0f));
    for (const char* conseil : conseils(appli.sur_linux))
        etiquette(texte_normal(std::string("•  ") + conseil, 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire)),
                  disponible - 32);
    fin_carte();
    // Started after all the page's widgets, so the state change comes after this frame's drawing
    // has ended.
    if (choix) appli.commencer_parcours(*choix);
}

}  // namespace bv
