/*
 * Holds the drawing helpers the pages share (cards, fixed and modal windows, the column width,
 * buttons, a bottom bar, right-aligned rows) and the central panel that picks the page for the
 * current step. Cards nest: debut_carte pushes a CarteOuverte on a static stack and splits the
 * window's draw list so the content lands on channel 1. fin_carte pops it, paints the background
 * and border on channel 0 at the measured size and merges, so each debut_carte needs one matching
 * fin_carte in the same window. page_ecrans sets the column width for one page and clears it
 * after. noter_page counts new page visits, which defilement_neuf uses to put a page's scroll back
 * to the top.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/polices.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// What fin_carte needs to paint the frame once the content is drawn: the split draw list, the
// top-left corner, the width (0 lets the content decide), the margins and the colours.
struct CarteOuverte {
    ImDrawListSplitter separateur;
    ImDrawList* dessin = nullptr;
    ImVec2 debut;
    float largeur = 0;
    Marges marges;
    Couleur fond;
    Couleur bordure;
};

// A stack, so cards opened inside cards close innermost first; each unique_ptr keeps its card and
// splitter in place when the vector grows.
std::vector<std::unique_ptr<CarteOuverte>>& cartes_ouvertes() {
    static std::vector<std::unique_ptr<CarteOuverte>> pile;
    return pile;
}

// Column width set by page_ecrans; 0 means none is set.
float colonne = 0;

// The page the central panel showed last, and how many times a page was shown
// anew: what `defilement_neuf` tells a new visit by.
int page_montree = -1;
unsigned visites = 0;

// A visit is counted only when the step differs from the last one shown, so staying on a page
// across frames adds nothing.
void noter_page(Etape etape) {
    if (static_cast<int>(etape) == page_montree) return;
    page_montree = static_cast<int>(etape);
    ++visites;
}

}  // namespace

// Puts the next window's scroll at the top once for each pair of content and visit. The
// fingerprint mixes the content's hash with the visit count and is stored under a key derived from
// id. On the first call the default empreinte + 1 cannot equal empreinte, so the scroll is reset;
// later frames with the same content and visit return early.
void defilement_neuf(const char* id, std::string_view contenu) {
    ImGuiStorage* memoire = ImGui::GetStateStorage();
    const ImGuiID cle = ImHashStr("##contenu", 0, ImGui::GetID(id));
    const int empreinte =
        static_cast<int>(std::hash<std::string_view>{}(contenu) ^ (std::size_t(visites) * 0x9e3779b97f4a7c15ull));
    if (memoire->GetInt(cle, empreinte + 1) == empreinte) return;
    memoire->SetInt(cle, empreinte);
    ImGui::SetNextWindowScroll(ImVec2(0, 0));
}

// Covers the main viewport's work area with a translucent window that comes to the front, and
// reports a left click on it, which dialogue_modal treats as closing the dialog.
bool voile_modal(const char* id) {
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    debut_fenetre_fixe(id, {.position = vue->WorkPos,
                            .taille = vue->WorkSize,
                            .fond = ImVec4(0, 0, 0, 100.0f / 255.0f),
                            .au_fond = false});
    const bool clique = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::End();
    return clique;
}

// Centres the window on the work area every frame. A size with a zero or negative side lets the
// window fit its content; any other size is fixed, and mouse-wheel scrolling is turned off.
void debut_fenetre_modale(const char* id, const Palette& palette, ImVec2 taille, bool focus) {
    const ImGuiViewport* vue = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vue->WorkPos.x + vue->WorkSize.x * 0.5f, vue->WorkPos.y + vue->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const bool ajustee = taille.x <= 0 || taille.y <= 0;
    if (!ajustee) ImGui::SetNextWindowSize(taille);
    if (focus) ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, couleur_imgui(palette.couleur(Role::FondCarte)));
    ImGui::PushStyleColor(ImGuiCol_Border, couleur_imgui(palette.couleur(Role::Bordure)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     (ajustee ? ImGuiWindowFlags_AlwaysAutoResize : ImGuiWindowFlags_NoScrollWithMouse));
    // The style values are taken when Begin runs, so they are popped at once and do not reach the
    // window's items.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

void fin_fenetre_modale() { ImGui::End(); }

void espace(float n) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + n); }

// Pages drawn inside page_ecrans get the fixed column; anywhere else the width still available.
float largeur_colonne() { return colonne > 0 ? colonne : ImGui::GetContentRegionAvail().x; }
void fixer_largeur_colonne(float largeur) { colonne = largeur; }

void debut_fenetre_fixe(const char* id, const FenetreFixe& fenetre) {
    ImGui::SetNextWindowPos(fenetre.position);
    ImGui::SetNextWindowSize(fenetre.taille);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fenetre.fond);
    ImGui::PushStyleColor(ImGuiCol_Border, fenetre.couleur_bordure);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, fenetre.marges);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, fenetre.bordure);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGuiWindowFlags drapeaux = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;
    // A background window (au_fond) is never raised over the others when it is clicked.
    if (fenetre.au_fond) drapeaux |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(id, nullptr, drapeaux);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

void debut_carte(const Palette& palette, Couleur fond, Marges marges, float largeur) {
    auto carte = std::make_unique<CarteOuverte>();
    carte->dessin = ImGui::GetWindowDrawList();
    carte->debut = ImGui::GetCursorScreenPos();
    // A negative width takes the width still available now; 0 leaves the width to the content,
    // measured in fin_carte.
    carte->largeur = largeur < 0 ? ImGui::GetContentRegionAvail().x : largeur;
    carte->marges = marges;
    carte->fond = fond;
    carte->bordure = palette.couleur(Role::Bordure);
    // The content goes into the upper channel; the frame is painted under it once its size is known.
    carte->separateur.Split(carte->dessin, 2);
    carte->separateur.SetCurrentChannel(carte->dessin, 1);
    ImGui::BeginGroup();
    // Two nested groups: the outer one spans the card from its corner, and the inner one starts
    // inside the margins and measures the content.
    ImGui::SetCursorScreenPos(ImVec2(carte->debut.x + marges.gauche, carte->debut.y + marges.haut));
    ImGui::BeginGroup();
    if (carte->largeur > 0) {
        // The inner width is never below 1 pixel: a width of 300 with margins of 20 and 20 leaves
        // 260 for wrapping and for items.
        const float interieur = std::max(carte->largeur - marges.gauche - marges.droite, 1.0f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + interieur);
        ImGui::PushItemWidth(interieur);
    } else {
        // Width 0: text wraps at the window's edge and the current item width is kept.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::PushItemWidth(ImGui::CalcItemWidth());
    }
    cartes_ouvertes().push_back(std::move(carte));
}

void fin_carte() {
    // Closes the card opened last, undoing its pushes in reverse order.
    auto carte = std::move(cartes_ouvertes().back());
    cartes_ouvertes().pop_back();
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 fin_contenu = ImGui::GetItemRectMax();
    const ImVec2 a = carte->debut;
    // Auto width: from the corner to the content's right edge, plus the right margin.
    const float largeur =
        carte->largeur > 0 ? carte->largeur : fin_contenu.x + carte->marges.droite - a.x;
    // The height reaches at least the top margin even for empty content, then adds the bottom
    // margin: content ending 80 px below the corner, with margins of 20, gives a card 100 px tall.
    const ImVec2 b(a.x + largeur, std::max(fin_contenu.y, a.y + carte->marges.haut) + carte->marges.bas);
    // Painted on channel 0, under the content already on channel 1; Merge then folds the two back
    // into one.
    carte->separateur.SetCurrentChannel(carte->dessin, 0);
    carte->dessin->AddRectFilled(a, b, carte->fond.imgui(), 14.0f);
    carte->dessin->AddRect(a, b, carte->bordure.imgui(), 14.0f, 0, 1.0f);
    carte->separateur.Merge(carte->dessin);
    // The full frame rectangle replaces the inner group's extent, so the outer group and the next
    // item see the card's outer size.
    ImGui::SetCursorScreenPos(a);
    ImGui::Dummy(ImVec2(b.x - a.x, b.y - a.y));
    ImGui::EndGroup();
}

// A card of fixed size as a child window, for content that scrolls. It returns what BeginChild
// returned, and fin_carte_fixe has to be called whatever that value is.
bool debut_carte_fixe(const char* id, const Palette& palette, Couleur fond, Marges marges, ImVec2 taille) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, couleur_imgui(fond));
    ImGui::PushStyleColor(ImGuiCol_Border, couleur_imgui(palette.couleur(Role::Bordure)));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 14.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    // ImGui pads a child evenly: the smaller margins serve, the rest is added inside.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(std::min(marges.gauche, marges.droite), std::min(marges.haut, marges.bas)));
    const bool visible = ImGui::BeginChild(id, taille, true, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    // A left margin larger than the right one adds the difference as an indent: 24 and 16 give 16
    // of padding plus 8 of indent.
    if (marges.gauche > marges.droite) ImGui::Indent(marges.gauche - marges.droite);
    return visible;
}

void fin_carte_fixe() { ImGui::EndChild(); }

// An invisible button the size of the text, 1.2 times the text size in height, with the text drawn
// over it and centred vertically; the cursor becomes a hand on hover.
bool bouton_sans_cadre(const TexteRiche& texte, const char* id) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float largeur = std::max(largeur_texte(texte), 1.0f);
    const float hauteur = texte.taille * 1.2f;
    ImGui::PushID(id);
    const bool clique = ImGui::InvisibleButton("##lien", ImVec2(largeur, hauteur));
    const bool survole = ImGui::IsItemHovered();
    ImGui::PopID();
    noter_texte_dessine(texte.texte, "bouton");
    ImFont* f = police(texte.famille, texte.taille);
    // Uses the current font when no font is loaded for this family and size.
    if (!f) f = ImGui::GetFont();
    const ImU32 c = texte.couleur ? texte.couleur->imgui() : ImGui::GetColorU32(ImGuiCol_Text);
    const float h = f->CalcTextSizeA(texte.taille, 1e9f, 0.0f, texte.texte.c_str()).y;
    ImGui::GetWindowDrawList()->AddText(f, texte.taille, ImVec2(pos.x, pos.y + (hauteur - h) * 0.5f), c,
                                        texte.texte.c_str());
    if (survole) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clique;
}

// A round mark followed by the bold label, with one clickable area over both. At size 14 the area
// is 18 + 8 + text width wide and max(18, 16.8) + 4 = 22 high; the caller acts on the returned
// click.
bool bouton_radio(const Palette& palette, const char* libelle, bool choisi, float taille) {
    const TexteRiche texte = texte_gras(libelle, taille);
    const float cote = 18;
    const float hauteur = std::max(cote, taille * 1.2f) + 4;
    const float largeur = cote + 8 + largeur_texte(texte);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(libelle);
    const bool clique = ImGui::InvisibleButton("##radio", ImVec2(largeur, hauteur));
    const bool survole = ImGui::IsItemHovered();
    ImGui::PopID();
    temoigner_bouton(libelle, pos.x, pos.y, pos.x + largeur, pos.y + hauteur);
    noter_texte_dessine(libelle, "case");
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    const ImVec2 centre(pos.x + cote * 0.5f, pos.y + hauteur * 0.5f);
    if (choisi) {
        dessin->AddCircleFilled(centre, cote * 0.5f, palette.couleur(Role::Accent).imgui(), 24);
        dessin->AddCircleFilled(centre, 4.0f, blanc.imgui(), 16);
    } else {
        dessin->AddCircleFilled(centre, cote * 0.5f, palette.couleur(Role::FondChamp).imgui(), 24);
        dessin->AddCircle(centre, cote * 0.5f - 0.5f,
                          palette.couleur(survole ? Role::Accent : Role::BordureChamp).imgui(), 24, 1.0f);
    }
    ImFont* f = police(texte.famille, taille);
    if (!f) f = ImGui::GetFont();
    const ImVec2 t = f->CalcTextSizeA(taille, 1e9f, 0.0f, libelle);
    dessin->AddText(f, taille, ImVec2(pos.x + cote + 8, pos.y + (hauteur - t.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
                    libelle);
    if (survole) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clique;
}

// 14 of padding on each side around the bold 14-pt label, plus 26 when an 18-pixel icon and an
// 8-pixel gap come first; contenu_carte_source uses it to reserve the button's place before
// drawing it.
float largeur_bouton(std::string_view libelle, bool avec_icone) {
    return 14.0f * 2 + largeur_texte(texte_gras(std::string(libelle), 14.0f)) + (avec_icone ? 18.0f + 8.0f : 0.0f);
}

// Starts from the height measured in the previous frame, kept in the window's storage under id, or
// 60 before any measurement.
BarreBas::BarreBas(const char* id) : id_(ImGui::GetID(id)) {
    hauteur_ = ImGui::GetStateStorage()->GetFloat(id_, 60.0f);
}

// Room left above the bar for the page's content, never under 40.
float BarreBas::hauteur_restante() const {
    return std::max(ImGui::GetContentRegionAvail().y - hauteur_ - ImGui::GetStyle().ItemSpacing.y, 40.0f);
}

void BarreBas::debut() {
    const float bas = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
    // Pins the bar to the window's bottom, or puts it right after the content when the content
    // already reaches lower.
    ImGui::SetCursorPosY(std::max(bas - hauteur_, ImGui::GetCursorPosY()));
    ImGui::BeginGroup();
    espace(10);
}

void BarreBas::fin() {
    ImGui::EndGroup();
    const float hauteur = std::max(ImGui::GetItemRectSize().y, 20.0f);
    // Stored for the next frame's constructor and hauteur_restante, so a change in the bar's
    // height takes effect one frame later.
    ImGui::GetStateStorage()->SetFloat(id_, hauteur);
}

// Places items from the right edge leftwards on a row of fixed height; each suivant takes the
// item's width before the item is drawn.
RangeeDroite::RangeeDroite(float hauteur, float largeur) : origine_(ImGui::GetCursorScreenPos()), hauteur_(hauteur) {
    droite_ = origine_.x + (largeur > 0 ? largeur : ImGui::GetContentRegionAvail().x);
}

void RangeeDroite::suivant(float largeur, float hauteur_item) {
    droite_ -= largeur;
    // Centred vertically: a 30-high row with a 20-high item places it 5 below the origin.
    ImGui::SetCursorScreenPos(ImVec2(droite_, origine_.y + (hauteur_ - hauteur_item) * 0.5f));
    droite_ -= ImGui::GetStyle().ItemSpacing.x;
}

void RangeeDroite::espace(float n) { droite_ -= n; }

// Back to the row's start and one Dummy across the width still available, so what follows goes
// below the row.
void RangeeDroite::fin() {
    ImGui::SetCursorScreenPos(origine_);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, hauteur_));
}

// Four pages lay out their own content and return before the shared scrolling frame; every other
// step is drawn inside it.
void panneau_central(EtatAppli& appli) {
    noter_page(appli.etape);
    switch (appli.etape) {
        case Etape::PageNettoyage: page_nettoyage(appli); return;
        case Etape::PageChoixElements: page_elements(appli); return;
        case Etape::PageChoixRestauration: page_choix_restauration(appli); return;
        case Etape::PageRapport: page_rapport(appli); return;
        default: break;
    }
    const float largeur = ImGui::GetContentRegionAvail().x;
    // Called before BeginChild, since it sets the scroll of the next window to begin.
    defilement_neuf("##ecrans");
    ImGui::BeginChild("##ecrans", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    page_ecrans(largeur, appli.etape, appli);
    ImGui::EndChild();
}

// Column width and wrap stop 12 pixels short of the width, and both are undone after the page; any
// step not listed falls to page_reception.
void page_ecrans(float largeur, Etape etape, EtatAppli& appli) {
    fixer_largeur_colonne(largeur - 12.0f);
    ImGui::PushTextWrapPos(largeur - 12.0f);
    switch (etape) {
        case Etape::PageAccueil: page_accueil(appli); break;
        case Etape::PageDestination: page_destination(appli); break;
        case Etape::PageCopie: page_copie(appli); break;
        case Etape::PageFinCopie: page_fin_copie(appli); break;
        case Etape::PageSource: page_source(appli); break;
        default: page_reception(appli); break;
    }
    ImGui::PopTextWrapPos();
    fixer_largeur_colonne(0);
}

}  // namespace bv
