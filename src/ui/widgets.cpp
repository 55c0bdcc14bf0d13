/*
 * Draws the application's own widgets with ImGui: buttons, side-panel entries, text fields,
 * checkboxes, links and labels. Each widget is an invisible ImGui item that takes the input, with
 * shapes and text painted over it into the window's draw list using palette roles. Labels are
 * wrapped by an in-house line breaker (`morceaux` then `replier`) that keeps French punctuation
 * with its word and cuts overlong words on UTF-8 character boundaries. Two optional observer hooks
 * receive every button rectangle and every drawn text, with whether the text is visible or cut.
 * Every function must run inside an ImGui frame, within a window.
 */
#include "ui/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

namespace bv {

namespace {

// Falls back to ImGui's current font when `police` yields none.
ImFont* police_de(const TexteRiche& texte) {
    ImFont* f = police(texte.famille, texte.taille);
    return f ? f : ImGui::GetFont();
}

// A maximum width of FLT_MAX with wrap width 0 measures without wrapping; only '\n' starts a new
// line.
ImVec2 mesurer(ImFont* f, float taille, std::string_view texte) {
    return f->CalcTextSizeA(taille, FLT_MAX, 0.0f, texte.data(), texte.data() + texte.size());
}

void ecrire(ImDrawList* dessin, ImFont* f, float taille, ImVec2 pos, Couleur couleur, std::string_view texte) {
    dessin->AddText(f, taille, pos, couleur.imgui(), texte.data(), texte.data() + texte.size());
}

void main_si_survole(bool survole) {
    if (survole) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// Local vector addition, used for offsets such as `pos + taille_cadre`.
ImVec2 operator+(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// Each stays null until its observer is set, and while null the matching reports are skipped.
void (*temoin_boutons)(const RectangleBouton&) = nullptr;
void (*temoin_textes)(const TexteDessine&) = nullptr;

// Reports a text drawn in this rectangle of the current window.
void noter_texte(std::string_view texte, const char* genre, ImVec2 a, ImVec2 b) {
    // With no text observer, nothing is computed.
    if (!temoin_textes) return;
    bool montre = true;
    // The text counts as hidden if this window or any ancestor is hidden or still skipping its
    // hidden frames.
    for (const ImGuiWindow* w = ImGui::GetCurrentWindow(); w; w = w->ParentWindow)
        if (w->Hidden || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0) montre = false;
    const ImDrawList* dessin = ImGui::GetWindowDrawList();
    const ImVec2 c0 = dessin->GetClipRectMin(), c1 = dessin->GetClipRectMax();
    // A rectangle lying wholly outside the clip rectangle is not shown.
    if (b.x <= c0.x || b.y <= c0.y || a.x >= c1.x || a.y >= c1.y) montre = false;
    // Only horizontal overflow counts as cut, with half a point of slack: with a clip edge at 300,
    // a right edge of 300.4 is not cut, but 301 is.
    const bool coupe = montre && (a.x < c0.x - 0.5f || b.x > c1.x + 0.5f);
    temoin_textes({std::string(texte), genre, a.x, a.y, b.x, b.y, montre, coupe});
}

// The shared body of the icon and dialog buttons.
Reponse bouton(const Palette& palette, CacheIcones* cache, std::string_view icone, std::string_view libelle,
               bool primaire, bool actif) {
    const TexteRiche texte = texte_gras(std::string(libelle), 14.0f);
    ImFont* f = police_de(texte);
    const ImVec2 taille_texte = mesurer(f, 14.0f, libelle);
    const bool avec_icone = cache != nullptr && !icone.empty();
    const float marge_x = 14.0f, espace = 8.0f, cote_icone = 18.0f;
    const float largeur = marge_x * 2 + taille_texte.x + (avec_icone ? cote_icone + espace : 0.0f);
    // Size example: a 60-wide label with an icon is 28 + 60 + 26 = 114 wide. The height is at
    // least 36; a 16-high text gives 14 + 18 = 32, so 36 is used.
    const float hauteur = std::max(36.0f, 7.0f * 2 + std::max(taille_texte.y, avec_icone ? cote_icone : 0.0f));

    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The label, and the icon when present, form the ID. Two buttons with the same label but
    // different icons do not clash, while an identical label and icon in one window share an ID.
    ImGui::PushID(libelle.data(), libelle.data() + libelle.size());
    if (avec_icone) ImGui::PushID(icone.data(), icone.data() + icone.size());
    // While inactive, the invisible button ignores clicks and keyboard activation.
    ImGui::BeginDisabled(!actif);
    bool clique = ImGui::InvisibleButton("##bouton", ImVec2(largeur, hauteur));
    // Enter on the button the keyboard is on presses it, as Space does.
    clique = clique || (GImGui->NavActivateInputId != 0 && GImGui->NavActivateInputId == ImGui::GetItemID());
    ImGui::EndDisabled();
    // Hover and press count only on an active button, so a disabled one never changes its look.
    const bool survole = actif && ImGui::IsItemHovered();
    const bool presse = actif && ImGui::IsItemActive();
    if (avec_icone) ImGui::PopID();
    ImGui::PopID();
    // The reported rectangle is the resting one, without the one-point growth on hover.
    if (temoin_boutons) temoin_boutons({std::string(libelle), pos.x, pos.y, pos.x + largeur, pos.y + hauteur});
    noter_texte(libelle, "bouton", pos, ImVec2(pos.x + largeur, pos.y + hauteur));

    Couleur fond, couleur_texte, couleur_icone;
    std::optional<Couleur> bordure;
    if (primaire) {
        // A disabled primary button keeps its filled look, with the dedicated role as its
        // background.
        fond = palette.couleur(actif ? Role::Accent : Role::PrimaireDesactive);
        couleur_texte = actif ? blanc : Couleur::hex(0xf3f6fb);
        couleur_icone = blanc;
    } else {
        fond = palette.couleur(Role::FondCarte);
        couleur_texte = palette.couleur(actif ? Role::Texte : Role::TexteDiscret);
        couleur_icone = palette.couleur(actif ? Role::TexteSecondaire : Role::TexteDiscret);
        bordure = palette.couleur(Role::Bordure);
    }
    // Like the toolkit's own buttons, a hovered or pressed one grows by a point.
    const float ecart = (survole || presse) ? 1.0f : 0.0f;
    // The growth goes to every side, so a hovered 114×36 button is drawn as 116×38 around the same
    // centre.
    const ImVec2 a(pos.x - ecart, pos.y - ecart), b(pos.x + largeur + ecart, pos.y + hauteur + ecart);
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    dessin->AddRectFilled(a, b, fond.imgui(), 9.0f);
    if (bordure) dessin->AddRect(a, b, bordure->imgui(), 9.0f, 0, 1.0f);

    float x = pos.x + marge_x;
    if (avec_icone) {
        // If the icon texture is missing it is skipped, but its space stays reserved so the label
        // keeps its place.
        if (auto t = texture_icone(*cache, icone, couleur_icone, 18.0f, 1.8f); t && t->id) {
            const float y = pos.y + (hauteur - cote_icone) * 0.5f;
            dessin->AddImage(t->id, ImVec2(x, y), ImVec2(x + cote_icone, y + cote_icone));
        }
        x += cote_icone + espace;
    }
    ecrire(dessin, f, 14.0f, ImVec2(x, pos.y + (hauteur - taille_texte.y) * 0.5f), couleur_texte, libelle);
    main_si_survole(survole);
    // A click counts only on an active button.
    return Reponse{clique && actif, survole, false};
}

}  // namespace

// Only one observer of each kind exists: a new call replaces the previous one, and nullptr stops
// the reports.
void observer_boutons(void (*temoin)(const RectangleBouton&)) { temoin_boutons = temoin; }
void observer_textes(void (*temoin)(const TexteDessine&)) { temoin_textes = temoin; }

void noter_texte_dessine(std::string_view texte, const char* genre) {
    // Uses the rectangle of the last item submitted.
    noter_texte(texte, genre, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// Reports a button drawn elsewhere, with the same hook that `bouton` uses.
void temoigner_bouton(std::string_view libelle, float x0, float y0, float x1, float y1) {
    if (temoin_boutons) temoin_boutons({std::string(libelle), x0, y0, x1, y1});
}

TexteRiche texte_gras(std::string texte, float taille) { return TexteRiche{std::move(texte), Famille::Gras, taille}; }

TexteRiche texte_normal(std::string texte, float taille) {
    return TexteRiche{std::move(texte), Famille::Proportionnelle, taille};
}

// Measures at the requested size `texte.taille`, not at the font's drawn size used by the
// wrapping.
float largeur_texte(const TexteRiche& texte) { return mesurer(police_de(texte), texte.taille, texte.texte).x; }

namespace {

// The size at which a label of that font is drawn (the font's own, not the one asked for).
float taille_dessinee(ImFont* f) { return f->FontSize * f->Scale * ImGui::GetIO().FontGlobalScale; }

// Wrapping measures at the size the label is actually drawn at, since `etiquette` draws with the
// font it pushes.
float largeur_dessinee(ImFont* f, std::string_view texte) { return mesurer(f, taille_dessinee(f), texte).x; }

// A space that keeps a French mark with its word: before » : ; ! ? and after «.
bool espace_insecable(std::string_view avant, std::string_view apres) {
    // Example: in "Oui !" the space joins "!" to "Oui", and in "« oui" the space after « joins the
    // two.
    for (std::string_view fermant : {"»", ":", ";", "!", "?"})
        if (apres.starts_with(fermant)) return true;
    return avant.ends_with("«");
}

// The pieces of a line that never break: words, and words held together by
// such spaces, each with the spaces before it.
struct Morceau {
    // The run of spaces before the word, empty for a piece at the very start. `mot` may contain
    // joined inner spaces.
    std::string_view espaces;
    std::string_view mot;
};

// Example: "Il dit : « oui » !" gives "Il", "dit :" and "« oui » !". The test for « looks at the
// end of the piece built so far.
std::vector<Morceau> morceaux(std::string_view ligne) {
    std::vector<Morceau> resultat;
    std::size_t i = 0;
    while (i < ligne.size()) {
        const std::size_t debut_mot = ligne.find_first_not_of(' ', i);
        // Trailing spaces belong to no piece and are dropped.
        if (debut_mot == std::string_view::npos) break;
        std::size_t fin = ligne.find(' ', debut_mot);
        // Spaces that may not break join the next word to this piece.
        while (fin != std::string_view::npos) {
            const std::size_t suivant = ligne.find_first_not_of(' ', fin);
            if (suivant == std::string_view::npos ||
                !espace_insecable(ligne.substr(debut_mot, fin - debut_mot), ligne.substr(suivant)))
                break;
            fin = ligne.find(' ', suivant);
        }
        // With no space left, the piece runs to the end of the line.
        if (fin == std::string_view::npos) fin = ligne.size();
        resultat.push_back({ligne.substr(i, debut_mot - i), ligne.substr(debut_mot, fin - debut_mot)});
        i = fin;
    }
    return resultat;
}

// The longest start of `mot` (whole characters, at least one) that fits `largeur`.
std::size_t coupe_dans_mot(ImFont* f, std::string_view mot, float largeur) {
    std::size_t fin = 0;
    while (fin < mot.size()) {
        // Bytes of the form 10xxxxxx are UTF-8 continuation bytes; skipping them keeps multibyte
        // characters whole.
        std::size_t suivant = fin + 1;
        while (suivant < mot.size() && (static_cast<unsigned char>(mot[suivant]) & 0xC0) == 0x80) ++suivant;
        // The first character is always taken, even when it alone is too wide, which guarantees
        // progress. A width of 0 returns the length of the first character: 1 for "a", 2 for "é".
        if (fin > 0 && largeur_dessinee(f, mot.substr(0, suivant)) > largeur) break;
        fin = suivant;
    }
    return fin;
}

// Each '\n' starts a paragraph. Because the loop runs while `debut <= size`, "a\n" gives {"a", ""}
// and an empty text gives a single empty line.
std::vector<std::string> replier(ImFont* f, std::string_view texte, float largeur) {
    // Widths add up: the toolkit's fonts have no kerning.
    std::vector<std::string> lignes;
    std::size_t debut = 0;
    while (debut <= texte.size()) {
        std::size_t fin = texte.find('\n', debut);
        if (fin == std::string_view::npos) fin = texte.size();
        const std::string_view paragraphe = texte.substr(debut, fin - debut);
        std::string ligne;
        float occupe = 0;
        bool vide = true;
        for (const Morceau& m : morceaux(paragraphe)) {
            // The spaces that start the paragraph are its indent; the others
            // vanish where the line breaks.
            const float espaces = largeur_dessinee(f, m.espaces);
            std::string_view mot = m.mot;
            float l_mot = largeur_dessinee(f, mot);
            // A piece that does not fit on a non-empty line starts the next line, and the spaces
            // before it are dropped. On an empty line they are kept, which preserves a paragraph's
            // indent.
            if (!vide && occupe + espaces + l_mot > largeur) {
                lignes.push_back(std::move(ligne));
                ligne.clear();
                occupe = 0;
            } else {
                ligne += m.espaces;
                occupe += espaces;
            }
            // A piece still too wide is cut to fill the space left. With a width of 100 and a
            // 250-wide word of 10-wide characters, this gives two lines of 10 characters and
            // leaves 5 characters, 50 wide.
            while (occupe + l_mot > largeur) {
                // Wider than a whole line: cut between characters, as nothing else fits.
                const std::size_t coupe = coupe_dans_mot(f, mot, std::max(largeur - occupe, 0.0f));
                // Stops once the rest of the piece fits.
                if (coupe == mot.size()) break;
                lignes.push_back(ligne + std::string(mot.substr(0, coupe)));
                ligne.clear();
                occupe = 0;
                mot.remove_prefix(coupe);
                l_mot = largeur_dessinee(f, mot);
            }
            ligne += mot;
            occupe += l_mot;
            vide = false;
        }
        // A paragraph with no piece, empty or made only of spaces, is kept as it stands.
        lignes.push_back(vide ? std::string(paragraphe) : std::move(ligne));
        // Skips the '\n'; after the last paragraph `debut` becomes size + 1, which ends the loop.
        debut = fin + 1;
    }
    return lignes;
}

// Lines are joined with '\n' and get no trailing newline.
std::string joindre_lignes(const std::vector<std::string>& lignes) {
    std::string texte;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        if (i > 0) texte += '\n';
        texte += lignes[i];
    }
    return texte;
}

}  // namespace

std::vector<std::string> lignes_repliees(const TexteRiche& texte, float largeur) {
    return replier(police_de(texte), texte.texte, largeur);
}

// `ligne` is the widest paragraph left unwrapped; `mot` is the widest unbreakable piece, the
// narrowest width at which no word has to be cut.
MesureTexte mesurer_texte(const TexteRiche& texte) {
    ImFont* f = police_de(texte);
    MesureTexte mesure;
    std::size_t debut = 0;
    while (debut <= texte.texte.size()) {
        std::size_t fin = texte.texte.find('\n', debut);
        if (fin == std::string::npos) fin = texte.texte.size();
        const std::string_view paragraphe = std::string_view(texte.texte).substr(debut, fin - debut);
        mesure.ligne = std::max(mesure.ligne, largeur_dessinee(f, paragraphe));
        for (const Morceau& m : morceaux(paragraphe)) mesure.mot = std::max(mesure.mot, largeur_dessinee(f, m.mot));
        debut = fin + 1;
    }
    return mesure;
}

void etiquette(const TexteRiche& texte, float largeur_retour) {
    pousser_police(texte.famille, texte.taille);
    if (texte.couleur) ImGui::PushStyleColor(ImGuiCol_Text, texte.couleur->imgui());
    // Wrapped where asked, or where the window's wrap position says, by the
    // rules of `lignes_repliees` rather than the toolkit's.
    ImGuiWindow* fenetre = ImGui::GetCurrentWindow();
    // A positive `largeur_retour` wins; otherwise the window's wrap position is used if one is set
    // (>= 0); otherwise the width is 0 and the text is not wrapped.
    const float largeur = largeur_retour > 0 ? largeur_retour
                          : fenetre->DC.TextWrapPos >= 0
                              ? ImGui::CalcWrapWidthForPos(ImGui::GetCursorScreenPos(), fenetre->DC.TextWrapPos)
                              : 0.0f;
    // -1 turns off ImGui's own wrapping, so only the breaks from `replier` apply.
    ImGui::PushTextWrapPos(-1.0f);
    if (largeur > 0) {
        // After `pousser_police`, ImGui's current font is the label's font.
        const std::string repliee = joindre_lignes(replier(ImGui::GetFont(), texte.texte, largeur));
        ImGui::TextUnformatted(repliee.data(), repliee.data() + repliee.size());
    } else {
        ImGui::TextUnformatted(texte.texte.data(), texte.texte.data() + texte.texte.size());
    }
    ImGui::PopTextWrapPos();
    // Reports the original, unwrapped text with the item's rectangle.
    noter_texte(texte.texte, "texte", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (texte.couleur) ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Draws a mark such as a bullet, then the text indented by the mark's full width. A mark 24 wide
// with `largeur` 300 puts the text at x0 + 24, wrapped at 276, and never narrower than 20.
void etiquette_marquee(std::string_view marque, const TexteRiche& texte, float largeur) {
    TexteRiche debut = texte;
    debut.texte = std::string(marque);
    // The spaces after the mark are kept by measure: a wrapped label drops them.
    const float retrait = largeur_texte(debut);
    const float x0 = ImGui::GetCursorPosX();
    // For a mark made only of spaces, npos + 1 wraps to 0 and the drawn mark is empty.
    debut.texte = std::string(marque.substr(0, marque.find_last_not_of(' ') + 1));
    etiquette(debut);
    // Keeps the next label on this line before its X is set.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(x0 + retrait);
    etiquette(texte, std::max(largeur - retrait, 20.0f));
}

// Each wrapped line is centred on its own: with a width of 300, a 200-wide line starts at x0 + 50,
// and a line wider than 300 starts at x0.
void etiquette_repliee_centree(const TexteRiche& texte, float largeur) {
    const float x0 = ImGui::GetCursorPosX();
    for (const std::string& ligne : lignes_repliees(texte, largeur)) {
        TexteRiche t = texte;
        t.texte = ligne;
        ImGui::SetCursorPosX(x0 + std::max((largeur - largeur_dessinee(police_de(t), ligne)) * 0.5f, 0.0f));
        etiquette(t);
    }
}

// A bold 26 title, then a 13.5 subtitle wrapped to the width available, then a 14-point gap.
void titre_page(Couleur couleur_sous_titre, std::string_view titre, std::string_view sous_titre) {
    etiquette(texte_gras(std::string(titre), 26.0f));
    if (!sous_titre.empty())
        etiquette(texte_normal(std::string(sous_titre), 13.5f).avec_couleur(couleur_sous_titre),
                  ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 14));
}

// Rebuilds the ID that `cadre_theme` gives its field (the string's address, then "##champ"), so it
// must get the same string object under the same ID stack. When that field is active, it loses
// keyboard focus.
void lacher_champ(const std::string& texte) {
    ImGui::PushID(&texte);
    const ImGuiID id = ImGui::GetID("##champ");
    ImGui::PopID();
    if (ImGui::GetActiveID() == id) ImGui::ClearActiveID();
}

// The frame is drawn by hand, 16 wider than the text area and 10 taller than the font. With
// `largeur` 0, 400 available and a 16 monospace font, the text gets 384 and the frame is 400 × 26.
Reponse cadre_theme(const Palette& palette, std::string& texte, bool police_fixe, bool actif, float largeur,
                    std::string_view indice, bool tout_selectionner) {
    ImFont* f = police_fixe ? police(Famille::Monospace, 16.0f) : nullptr;
    if (!f) f = ImGui::GetFont();
    const float taille_police = police_fixe ? 16.0f : ImGui::GetFontSize();
    if (largeur <= 0) largeur = std::max(ImGui::GetContentRegionAvail().x - 16.0f, 20.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 taille_cadre(largeur + 16.0f, taille_police + 10.0f);

    ImDrawList* dessin = ImGui::GetWindowDrawList();
    dessin->AddRectFilled(pos, pos + taille_cadre, palette.couleur(actif ? Role::FondChamp : Role::FondDiscret).imgui(),
                          8.0f);
    dessin->AddRect(pos, pos + taille_cadre, palette.couleur(Role::BordureChamp).imgui(), 8.0f, 0, 1.0f);

    ImGui::BeginGroup();
    // The toolkit's field takes the frame's whole height, its text 5 below its
    // top: it cuts what it draws at its own edges, and descenders and
    // underscores reach below the font's line into the frame's bottom margin.
    ImGui::SetCursorScreenPos(pos + ImVec2(8, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 5));
    // ImGui's own frame is made borderless and transparent in every state, so only the hand-drawn
    // frame shows.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    if (police_fixe) ImGui::PushFont(f);
    ImGui::BeginDisabled(!actif);
    ImGui::SetNextItemWidth(largeur);
    // The ID comes from the string's address, so fields over different strings never clash and
    // `lacher_champ` can find this one.
    ImGui::PushID(&texte);
    const std::string indice_texte(indice);
    const bool change = ImGui::InputTextWithHint("##champ", indice_texte.c_str(), &texte,
                                                 tout_selectionner ? ImGuiInputTextFlags_AutoSelectAll : 0);
    ImGui::PopID();
    // The field's rectangle is reported under its hint text.
    if (temoin_boutons) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        temoin_boutons({indice_texte, a.x, a.y, b.x, b.y, true});
    }
    const bool survole = ImGui::IsItemHovered();
    // True in the frame the field stops being edited.
    const bool quitte = ImGui::IsItemDeactivated();
    // Enter leaves a one-line field in the frame it is pressed.
    const bool valide = quitte && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                   ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    ImGui::EndDisabled();
    if (police_fixe) ImGui::PopFont();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(2);
    // Resetting the cursor and adding a frame-sized Dummy makes the layout advance by the whole
    // frame, not by the inner field.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(taille_cadre);
    noter_texte(texte, "champ", pos, pos + taille_cadre);
    ImGui::EndGroup();
    // A change counts only on an active field.
    Reponse r{false, survole, change && actif};
    r.perdu_focus = quitte;
    r.valide = valide && actif;
    return r;
}

Reponse bouton_icone(const Palette& palette, CacheIcones& cache, std::string_view icone, std::string_view libelle,
                     bool primaire, bool actif) {
    // A button that has an icon drawn left of its label.
    return bouton(palette, &cache, icone, libelle, primaire, actif);
}

Reponse bouton_texte(const Palette& palette, std::string_view libelle, bool primaire, bool actif) {
    // A button with no icon: the null cache makes `bouton` skip the icon.
    return bouton(palette, nullptr, {}, libelle, primaire, actif);
}

// A 38-high entry as wide as the space available. When active it gets the active background and
// the strong accent; when hovered, the hover background and the main text colour; otherwise no
// background and secondary text. A click is reported even on the active entry.
Reponse entree_laterale(const Palette& palette, CacheIcones& cache, std::string_view icone, std::string_view libelle,
                        bool actif) {
    const float largeur = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(libelle.data(), libelle.data() + libelle.size());
    const bool clique = ImGui::InvisibleButton("##entree", ImVec2(largeur, 38.0f));
    const bool survole = ImGui::IsItemHovered();
    ImGui::PopID();

    ImDrawList* dessin = ImGui::GetWindowDrawList();
    Couleur contenu = palette.couleur(Role::TexteSecondaire);
    if (actif) {
        dessin->AddRectFilled(pos, pos + ImVec2(largeur, 38.0f), palette.couleur(Role::EntreeActive).imgui(), 9.0f);
        contenu = palette.couleur(Role::AccentFort);
    } else if (survole) {
        dessin->AddRectFilled(pos, pos + ImVec2(largeur, 38.0f), palette.couleur(Role::EntreeSurvolee).imgui(), 9.0f);
        contenu = palette.couleur(Role::Texte);
    }
    if (auto t = texture_icone(cache, icone, contenu, 18.0f, 1.8f); t && t->id)
        dessin->AddImage(t->id, pos + ImVec2(22.0f - 9.0f, 19.0f - 9.0f), pos + ImVec2(22.0f + 9.0f, 19.0f + 9.0f));
    ImFont* f = police(Famille::Gras, 14.0f);
    if (!f) f = ImGui::GetFont();
    const ImVec2 t = mesurer(f, 14.0f, libelle);
    ecrire(dessin, f, 14.0f, pos + ImVec2(40.0f, (38.0f - t.y) * 0.5f), contenu, libelle);
    noter_texte(libelle, "entree", pos, pos + ImVec2(largeur, 38.0f));
    main_si_survole(survole);
    return Reponse{clique, survole, false};
}

// Returns the text unchanged if it fits. Otherwise it returns the longest prefix, ending on a
// character boundary, that fits with "…". If not even one character fits, it returns "…" alone,
// which may itself be wider than `largeur`.
std::string couper_texte(const TexteRiche& texte, float largeur) {
    ImFont* f = police_de(texte);
    if (mesurer(f, texte.taille, texte.texte).x <= largeur) return texte.texte;
    const std::string_view points = "…";
    // Longest prefix ending on a character boundary that fits with the ellipsis.
    std::string meilleur;
    std::size_t fin = 0;
    while (fin < texte.texte.size()) {
        std::size_t suivant = fin + 1;
        while (suivant < texte.texte.size() && (static_cast<unsigned char>(texte.texte[suivant]) & 0xC0) == 0x80)
            ++suivant;
        std::string essai = texte.texte.substr(0, suivant);
        essai += points;
        if (mesurer(f, texte.taille, essai).x > largeur) break;
        meilleur = std::move(essai);
        fin = suivant;
    }
    return meilleur.empty() ? std::string(points) : meilleur;
}

Reponse case_a_cocher(const Palette& palette, bool& valeur, std::string_view libelle, bool actif) {
    const TexteRiche texte = texte_normal(std::string(libelle), 14.0f);
    ImFont* f = police_de(texte);
    const float w = mesurer(f, 14.0f, libelle).x;
    // The row is the label width plus 30, capped at the space available and never under 1.
    const float largeur = std::max(std::min(w + 30.0f, ImGui::GetContentRegionAvail().x), 1.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();

    // The ID comes from the bound bool's address, so boxes over different variables never clash.
    ImGui::PushID(&valeur);
    ImGui::BeginDisabled(!actif);
    const bool clique = ImGui::InvisibleButton("##case", ImVec2(largeur, 26.0f));
    ImGui::EndDisabled();
    // Hover is still seen on a disabled box, so its tooltip can show.
    const bool survole = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::PopID();
    Reponse r{false, survole, false};
    if (actif && clique) {
        valeur = !valeur;
        r.clique = r.change = true;
    }

    ImDrawList* dessin = ImGui::GetWindowDrawList();
    // The 18-point box is centred in the 26 row: (26 - 18) / 2 = 4 below the top.
    const ImVec2 boite(pos.x + 1.0f, pos.y + (26.0f - 18.0f) * 0.5f);
    if (valeur) {
        dessin->AddRectFilled(boite, boite + ImVec2(18, 18),
                              palette.couleur(actif ? Role::Accent : Role::BordureChamp).imgui(), 5.0f);
        // The three points of the white tick.
        const ImVec2 trait[] = {boite + ImVec2(4.5f, 9.5f), boite + ImVec2(7.8f, 13.5f), boite + ImVec2(14.0f, 5.0f)};
        dessin->AddPolyline(trait, 3, blanc.imgui(), 0, 2.2f);
    } else {
        dessin->AddRectFilled(boite, boite + ImVec2(18, 18), palette.couleur(Role::FondChamp).imgui(), 5.0f);
        dessin->AddRect(boite, boite + ImVec2(18, 18),
                        palette.couleur(actif && survole ? Role::Accent : Role::BordureChamp).imgui(), 5.0f, 0, 1.0f);
    }
    // The label is cut to the row minus the 28 taken by the box, and never under 20.
    const std::string montre = couper_texte(texte, std::max(largeur - 28.0f, 20.0f));
    const ImVec2 t = mesurer(f, 14.0f, montre);
    ecrire(dessin, f, 14.0f, ImVec2(pos.x + 28.0f, pos.y + (26.0f - t.y) * 0.5f),
           palette.couleur(actif ? Role::Texte : Role::TexteDiscret), montre);
    noter_texte(libelle, "case", pos, pos + ImVec2(largeur, 26.0f));
    // The full label appears as a tooltip only when it is more than 30 wider than the part shown.
    if (survole && w > t.x + 30.0f) {
        ImGui::BeginTooltip();
        ajouter_libelle(libelle);
        ImGui::EndTooltip();
    }
    if (actif) main_si_survole(survole);
    return r;
}

void ajouter_libelle(std::string_view texte) {
    // Tooltip text wraps at 500 in window coordinates.
    ImGui::PushTextWrapPos(500.0f);
    ImGui::TextUnformatted(texte.data(), texte.data() + texte.size());
    ImGui::PopTextWrapPos();
}

void image(const PoigneeTexture& texture, float largeur, float hauteur) {
    // A missing texture still takes its space, so the layout does not move.
    if (texture && texture->id)
        ImGui::Image(texture->id, ImVec2(largeur, hauteur));
    else
        ImGui::Dummy(ImVec2(largeur, hauteur));
}

// Returns true in the frame the left button is clicked over the link. The underline and the hand
// cursor appear only while it is hovered.
bool lien(const Palette& palette, std::string_view texte) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette.couleur(Role::Accent).imgui());
    ImGui::TextUnformatted(texte.data(), texte.data() + texte.size());
    ImGui::PopStyleColor();
    noter_texte(texte, "lien", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const bool survole = ImGui::IsItemHovered();
    if (survole) {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1),
                                            palette.couleur(Role::Accent).imgui(), 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return survole && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

}  // namespace bv
