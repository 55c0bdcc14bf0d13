// The chooser drawn in the window when the desktop's (portal, zenity) does not
// answer: a path field, the way up, the home folder and the external disks, the
// folders of the current one (and the files the filter lets through), hidden
// ones on request, a new folder for a destination, "Annuler" and "Choisir".
// Everything that reads or writes the disk runs on a task: a disk that does not
// answer never holds the window; the page behind the chooser waits.

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/polices.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

constexpr float hauteur_ligne = 28.0f;
constexpr float largeur_lieux = 176.0f;
constexpr std::size_t lignes_erreur_max = 3;
constexpr std::chrono::milliseconds attente_visible{300};

// The error as the chooser shows it: whole on up to three lines of `largeur`,
// else cut in its middle, inside the long path that makes it long, so that what
// was asked for and the reason it failed both stay in sight.
std::string erreur_montree(const std::string& erreur, float largeur) {
    const auto tient = [&](const std::string& texte) {
        return lignes_repliees(texte_normal(texte, 14.0f), largeur).size() <= lignes_erreur_max;
    };
    if (tient(erreur)) return erreur;
    std::vector<std::size_t> bornes;
    for (std::size_t i = 0; i < erreur.size(); ++i)
        if ((static_cast<unsigned char>(erreur[i]) & 0xC0) != 0x80) bornes.push_back(i);
    bornes.push_back(erreur.size());
    const std::size_t caracteres = bornes.size() - 1, milieu = caracteres / 2;
    const auto sans = [&](std::size_t retires) {
        return erreur.substr(0, bornes[milieu - retires / 2]) + "…" + erreur.substr(bornes[milieu + retires - retires / 2]);
    };
    // The fewest characters taken out of the middle for the rest to fit.
    std::size_t trop_peu = 0, assez = caracteres;
    while (assez - trop_peu > 1) {
        const std::size_t essai = (trop_peu + assez) / 2;
        (tient(sans(essai)) ? assez : trop_peu) = essai;
    }
    return sans(assez);
}

void examiner(EtatAppli& appli, fs::path chemin, bool choisir_ensuite) {
    SelecteurDessine& s = *appli.choix->dessine;
    s.examen.abandonner();
    s.choisir_ensuite = choisir_ensuite;
    s.saisie_touchee = false;
    // What was said of the last path or name no longer holds for this one.
    s.erreur.clear();
    s.erreur_du_nom = false;
    s.examen = appli.taches.calculer<Examen>(
        [chemin = std::move(chemin), demande = appli.choix->demande, caches = s.caches](const std::atomic<bool>&) {
            return examiner_chemin(chemin, demande, caches);
        });
}

// Gives the next field the keyboard when asked, once no mouse button is held:
// the toolkit moves it a frame later, and a field taking it between a press and
// its release takes the click from what the person pressed ("Annuler", a line).
void prendre_clavier(bool& demande) {
    if (!demande || ImGui::IsAnyMouseDown()) return;
    ImGui::SetKeyboardFocusHere();
    demande = false;
}

void creer_dossier(EtatAppli& appli) {
    SelecteurDessine& s = *appli.choix->dessine;
    if (!s.nom_nouveau || s.creation.en_cours() || s.courant.empty()) return;
    s.creation = appli.taches.calculer<Resultat<fs::path>>(
        [parent = s.courant, nom = *s.nom_nouveau](const std::atomic<bool>&) { return creer_dossier_nomme(parent, nom); });
}

// The path the field names: the listed folder or the file picked while the
// field still shows them (so that a name that is not valid text keeps its
// bytes), else what was typed.
fs::path chemin_demande(const SelecteurDessine& s) {
    if (!s.selection.empty() && s.saisie == texte_chemin(s.selection)) return s.selection;
    if (!s.courant.empty() && s.saisie == texte_chemin(s.courant)) return s.courant;
    return chemin_saisi(s.saisie, s.courant.empty() ? dossier_maison() : s.courant);
}

// The disks once read, and a new folder once made: it is opened, so that
// "Choisir" takes it.
void relever_disques_et_creation(EtatAppli& appli) {
    SelecteurDessine& s = *appli.choix->dessine;
    if (auto disques = s.lecture_disques.prendre()) s.disques = std::move(*disques);
    if (auto cree = s.creation.prendre()) {
        if (!*cree) {
            s.erreur = cree->erreur();
            s.erreur_du_nom = true;
            return;
        }
        s.nom_nouveau.reset();
        s.erreur.clear();
        examiner(appli, std::move(cree->valeur()), false);
    }
}

// What a look at a path gives; true when it answered the page.
bool relever_examen(EtatAppli& appli) {
    SelecteurDessine& s = *appli.choix->dessine;
    std::optional<Examen> examen = s.examen.prendre();
    if (!examen) return false;
    const bool choisir = std::exchange(s.choisir_ensuite, false);
    switch (examen->genre) {
        case Examen::Genre::Dossier:
            if (choisir && appli.choix->demande.dossier) {
                terminer_choix(appli, std::move(examen->chemin));
                return true;
            }
            s.courant = std::move(examen->chemin);
            s.entrees = std::move(examen->entrees);
            s.erreur.clear();
            if (!s.saisie_touchee) {
                s.saisie = texte_chemin(s.courant);
                s.saisie_changee = true;
                s.focus = true;
            }
            break;
        case Examen::Genre::Fichier:
            if (choisir) {
                terminer_choix(appli, std::move(examen->chemin));
                return true;
            }
            break;
        case Examen::Genre::Illisible:
            s.erreur = remplir("Impossible d'ouvrir {} : {}", {texte_chemin(examen->chemin), examen->erreur});
            s.erreur_du_nom = false;
            break;
    }
    return false;
}

// One line of the list: its icon and name; a folder opens on a click, a file is
// picked on a click and chosen on a double click. The places beside the list
// are drawn alike, with their own icon.
void ligne(EtatAppli& appli, const EntreeChoix& entree, bool choisie, std::optional<EntreeChoix>& cliquee,
           bool& double_clic, std::string_view icone = {}) {
    const Palette& p = appli.palette;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float largeur = ImGui::GetContentRegionAvail().x;
    if (ImGui::Selectable("##ligne", choisie, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(largeur, hauteur_ligne))) {
        cliquee = entree;
        double_clic = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    }
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    temoigner_bouton(entree.nom, pos.x, pos.y, pos.x + largeur, pos.y + hauteur_ligne);
    noter_texte_dessine(entree.nom, "liste");
    ImDrawList* dessin = ImGui::GetWindowDrawList();
    if (icone.empty()) icone = entree.dossier ? "dossier" : "fichier";
    if (auto t = texture_icone(appli.cache_icones, icone,
                               entree.dossier ? p.couleur(Role::Accent) : p.couleur(Role::TexteSecondaire), 18.0f, 1.8f);
        t && t->id) {
        const float y = pos.y + (hauteur_ligne - 18.0f) * 0.5f;
        dessin->AddImage(t->id, ImVec2(pos.x + 6.0f, y), ImVec2(pos.x + 24.0f, y + 18.0f));
    }
    const TexteRiche nom = texte_normal(couper_texte(texte_normal(entree.nom, 14.0f), largeur - 40.0f), 14.0f);
    ImFont* f = police(nom.famille, nom.taille);
    if (!f) f = ImGui::GetFont();
    const ImVec2 t = f->CalcTextSizeA(nom.taille, 1e9f, 0.0f, nom.texte.c_str());
    dessin->AddText(f, nom.taille, ImVec2(pos.x + 32.0f, pos.y + (hauteur_ligne - t.y) * 0.5f), p.couleur(Role::Texte).imgui(),
                    nom.texte.c_str());
}

// Escape pressed while the modal window being drawn has the keyboard.
bool echap_dans_la_fenetre() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

// While the folder the chooser opens on is looked at: what is read, and "Annuler".
// Shown only once the look takes its time, so that an answering disk shows no flash.
void attente_ouverture(EtatAppli& appli) {
    ChoixEnCours& choix = *appli.choix;
    if (std::chrono::steady_clock::now() - choix.debut < attente_visible) return;
    const Palette p = appli.palette;
    debut_fenetre_modale("##ouverture_choix", p, ImVec2(0, 0), std::holds_alternative<AucunDialogue>(appli.dialogue));
    const float largeur = std::min(520.0f, ImGui::GetMainViewport()->WorkSize.x - 112.0f);
    etiquette(texte_gras(choix.demande.titre, 17.0f), largeur);
    espace(6);
    etiquette(texte_normal(remplir("Lecture de {}…", {texte_chemin(choix.demande.depart)}), 14.0f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              largeur);
    espace(14);
    RangeeDroite rangee(36.0f, largeur);
    rangee.suivant(largeur_bouton("Annuler", false), 36.0f);
    const bool annuler = bouton_texte(p, "Annuler", false).clique;
    rangee.fin();
    const bool echap = echap_dans_la_fenetre();
    fin_fenetre_modale();
    if (annuler || echap) terminer_choix(appli, std::nullopt);
}

}  // namespace

void terminer_choix(EtatAppli& appli, std::optional<fs::path> chemin) {
    ChoixEnCours choix = std::move(*appli.choix);
    appli.choix.reset();
    // A disk that never answers keeps its thread; a desktop chooser still open is closed.
    choix.ouverture.abandonner();
    choix.bureau.abandonner();
    if (choix.dessine) {
        choix.dessine->examen.abandonner();
        choix.dessine->lecture_disques.abandonner();
        choix.dessine->creation.abandonner();
    }
    if (chemin) choix.suite(appli, std::move(*chemin));
}

void ouvrir_selecteur_dessine(EtatAppli& appli) {
    appli.choix->dessine = SelecteurDessine{};
    SelecteurDessine& s = *appli.choix->dessine;
    s.examen = appli.taches.calculer<Examen>([demande = appli.choix->demande](const std::atomic<bool>&) {
        return examiner_chemin(dossier_d_ouverture(demande.depart), demande);
    });
    s.lecture_disques = appli.taches.calculer<std::vector<EntreeChoix>>(
        [racines = appli.racines_disques](const std::atomic<bool>&) { return disques_montes(racines); });
}

void selecteur_dessine(EtatAppli& appli) {
    if (!appli.choix) return;
    // Whichever chooser is open, the page behind it waits.
    voile_modal("##voile_choix");
    if (appli.choix->ouverture.en_cours()) {
        attente_ouverture(appli);
        return;
    }
    if (!appli.choix->dessine) return;
    relever_disques_et_creation(appli);
    if (relever_examen(appli)) return;
    SelecteurDessine& s = *appli.choix->dessine;
    const DemandeChoix& demande = appli.choix->demande;
    const Palette p = appli.palette;

    const ImGuiViewport* vue = ImGui::GetMainViewport();
    const ImVec2 taille(std::min(680.0f, vue->WorkSize.x - 64.0f), std::min(540.0f, vue->WorkSize.y - 64.0f));
    // A dialog shown over the chooser keeps the keyboard.
    debut_fenetre_modale("##selecteur", p, taille, std::holds_alternative<AucunDialogue>(appli.dialogue));

    const float largeur = ImGui::GetContentRegionAvail().x;
    etiquette(texte_gras(demande.titre, 17.0f), largeur);
    espace(6);

    // The way up, then the path field, which a person may type or paste into.
    const fs::path parent = s.courant.parent_path();
    const bool monter_possible = !s.courant.empty() && parent != s.courant;
    const bool monter =
        bouton_icone(p, appli.cache_icones, "retour", "Dossier parent", false, monter_possible).clique;
    ImGui::SameLine(0.0f, 10.0f);
    prendre_clavier(s.focus);
    const float y_champ = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y_champ + (36.0f - (ImGui::GetFontSize() + 10.0f)) * 0.5f);
    const float reste = largeur - (ImGui::GetCursorPosX() - ImGui::GetCursorStartPos().x) - 16.0f;
    // A folder read on a slow disk arrives after the field took the keyboard
    // empty: the field shows that folder, not its empty copy.
    if (std::exchange(s.saisie_changee, false)) lacher_champ(s.saisie);
    const Reponse champ = cadre_theme(p, s.saisie, false, true, std::max(reste, 80.0f), "", true);
    if (champ.change) s.saisie_touchee = true;
    if (!demande.dossier && !demande.motifs.empty()) {
        std::string motifs;
        for (const auto& motif : demande.motifs) motifs += (motifs.empty() ? "" : ", ") + motif;
        etiquette(texte_normal(remplir("{} ({})", {demande.nom_filtre, motifs}), 12.5f)
                      .avec_couleur(p.couleur(Role::TexteSecondaire)));
    }
    espace(4);

    // While a path other than the folder listed is read, neither that folder's
    // lines nor what was said before stand for what the field now names.
    const bool lecture_autre = s.examen.en_cours() && chemin_demande(s) != s.courant;
    const std::string erreur = lecture_autre || s.erreur.empty() ? std::string() : erreur_montree(s.erreur, largeur);
    // What was said of a path stands under the field that names it, above the
    // folder still listed; what was said of a new folder's name, by its row.
    const auto dire_erreur = [&] {
        etiquette(texte_normal(erreur, 14.0f).avec_couleur(p.couleur(Role::Avertissement)), largeur);
        if (erreur != s.erreur && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.erreur.c_str());
    };
    if (!erreur.empty() && !s.erreur_du_nom) {
        dire_erreur();
        espace(4);
    }

    // The list takes what the error lines, the new folder's row and the buttons leave.
    const float espacement = ImGui::GetStyle().ItemSpacing.y;
    const bool nommer = s.nom_nouveau.has_value();
    float hauteur_erreur = 0.0f;
    if (!erreur.empty() && s.erreur_du_nom) {
        pousser_police(Famille::Proportionnelle, 14.0f);
        hauteur_erreur = float(lignes_repliees(texte_normal(erreur, 14.0f), largeur).size()) *
                             ImGui::GetTextLineHeight() +
                         espacement;
        ImGui::PopFont();
    }
    const float bas = hauteur_erreur + (nommer ? 36.0f + espacement : 0.0f) + 14.0f + 36.0f + espacement;
    const float hauteur_liste = std::max(ImGui::GetContentRegionAvail().y - bas, 3 * hauteur_ligne);
    const fs::path choisi = lecture_autre ? fs::path() : chemin_demande(s);
    std::optional<EntreeChoix> cliquee, lieu;
    bool double_clic = false;

    // The places a person starts from: the home folder, then the external disks.
    debut_carte_fixe("##lieux_choix", p, p.couleur(Role::FondDiscret), Marges{6, 6, 6, 6},
                     ImVec2(largeur_lieux, hauteur_liste));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    {
        bool sans_objet = false;
        std::error_code ec;
        const fs::path maison = fs::absolute(dossier_maison(), ec).lexically_normal();
        ImGui::PushID("maison");
        ligne(appli, {"Dossier personnel", maison, true}, s.courant == maison, lieu, sans_objet, "maison");
        ImGui::PopID();
        for (std::size_t i = 0; i < s.disques.size(); ++i) {
            ImGui::PushID(int(i));
            ligne(appli, s.disques[i], s.courant == s.disques[i].chemin, lieu, sans_objet, "disque");
            ImGui::PopID();
        }
    }
    ImGui::PopStyleVar();
    fin_carte_fixe();
    ImGui::SameLine(0.0f, 8.0f);

    debut_carte_fixe("##liste_choix", p, p.couleur(Role::FondChamp), Marges{6, 6, 6, 6},
                     ImVec2(largeur - largeur_lieux - 8.0f, hauteur_liste));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const std::size_t lignes = lecture_autre ? 0 : s.entrees.size();
    if (lignes == 0) {
        const char* vide = s.examen.en_cours() ? "Lecture du dossier…"
                           : !s.erreur.empty() && s.courant.empty() ? ""
                           : demande.dossier                        ? "Aucun sous-dossier."
                                                                    : "Aucun sous-dossier ni fichier de ce type.";
        ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 8.0f, ImGui::GetCursorPosY() + 6.0f));
        etiquette(texte_normal(vide, 14.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
    }
    ImGuiListClipper decoupe;
    decoupe.Begin(int(lignes), hauteur_ligne);
    while (decoupe.Step()) {
        for (int i = decoupe.DisplayStart; i < decoupe.DisplayEnd; ++i) {
            const EntreeChoix& entree = s.entrees[std::size_t(i)];
            ImGui::PushID(i);
            ligne(appli, entree, !entree.dossier && entree.chemin == choisi, cliquee, double_clic);
            ImGui::PopID();
        }
    }
    ImGui::PopStyleVar();
    fin_carte_fixe();

    if (!erreur.empty() && s.erreur_du_nom) dire_erreur();
    // The new folder's name, made inside the folder listed.
    bool creer = false;
    if (nommer) {
        const float y = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(y + (36.0f - 14.0f * 1.2f) * 0.5f);
        etiquette(texte_normal("Nom du nouveau dossier :", 14.0f));
        ImGui::SameLine(0.0f, 10.0f);
        ImGui::SetCursorPosY(y + (36.0f - (ImGui::GetFontSize() + 10.0f)) * 0.5f);
        prendre_clavier(s.focus_nom);
        const bool possible = !sans_blancs(*s.nom_nouveau).empty() && !s.creation.en_cours() && !s.courant.empty();
        const float l_creer = largeur_bouton("Créer", false);
        // The field's frame reaches a little past its width, as for the path field.
        const float l_champ =
            largeur - (ImGui::GetCursorPosX() - ImGui::GetCursorStartPos().x) - 16.0f - 10.0f - l_creer;
        const Reponse nom = cadre_theme(p, *s.nom_nouveau, false, true, std::max(l_champ, 80.0f), "");
        if (nom.change && s.erreur_du_nom) {
            s.erreur.clear();
            s.erreur_du_nom = false;
        }
        ImGui::SameLine(0.0f, 10.0f);
        ImGui::SetCursorPosY(y);
        creer = (bouton_texte(p, "Créer", true, possible).clique || nom.valide) && possible;
    }

    espace(14.0f - espacement);
    // Left, the new folder and the hidden entries; right, "Annuler" and "Choisir".
    const ImVec2 debut_rangee = ImGui::GetCursorPos();
    bool nouveau = false;
    if (demande.dossier && demande.nouveau_dossier) {
        nouveau = bouton_icone(p, appli.cache_icones, "plus", "Nouveau dossier", false, true).clique;
        ImGui::SameLine(0.0f, 14.0f);
    }
    ImGui::SetCursorPosY(debut_rangee.y + (36.0f - 26.0f) * 0.5f);
    const char* libelle_caches =
        demande.dossier ? "Afficher les dossiers cachés" : "Afficher les fichiers et dossiers cachés";
    const bool caches_change = case_a_cocher(p, s.caches, libelle_caches, true).change;
    temoigner_bouton(libelle_caches, ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                     ImGui::GetItemRectMax().y);
    ImGui::SetCursorPos(debut_rangee);
    RangeeDroite rangee(36.0f, largeur);
    rangee.suivant(largeur_bouton("Choisir", false), 36.0f);
    const bool choisir = bouton_texte(p, "Choisir", true, !sans_blancs(s.saisie).empty()).clique;
    rangee.suivant(largeur_bouton("Annuler", false), 36.0f);
    const bool annuler = bouton_texte(p, "Annuler", false).clique;
    rangee.fin();
    const bool echap = echap_dans_la_fenetre();
    fin_fenetre_modale();

    // Escape first closes the new folder's row (and what was said of its name), then the chooser.
    if ((echap || nouveau) && nommer) {
        s.nom_nouveau.reset();
        s.erreur.clear();
        s.erreur_du_nom = false;
        return;
    }
    if (annuler || echap) {
        terminer_choix(appli, std::nullopt);
        return;
    }
    if (nouveau) {
        s.nom_nouveau = std::string();
        s.focus_nom = true;
        return;
    }
    if (creer) {
        creer_dossier(appli);
        return;
    }
    if (caches_change) {
        if (!s.courant.empty()) examiner(appli, s.courant, false);
        return;
    }
    if (lieu) {
        examiner(appli, lieu->chemin, false);
        return;
    }
    if (cliquee) {
        if (cliquee->dossier) {
            examiner(appli, cliquee->chemin, false);
        } else {
            s.selection = cliquee->chemin;
            s.saisie = texte_chemin(cliquee->chemin);
            s.saisie_touchee = true;
            if (double_clic) examiner(appli, cliquee->chemin, true);
        }
        return;
    }
    if (monter) {
        examiner(appli, parent, false);
        return;
    }
    if ((choisir || champ.valide) && !sans_blancs(s.saisie).empty()) {
        const fs::path voulu = chemin_demande(s);
        // The folder shown is taken as it is; anything else is looked at first.
        if (demande.dossier && voulu == s.courant && !s.examen.en_cours())
            terminer_choix(appli, voulu);
        else
            examiner(appli, voulu, true);
    }
}

}  // namespace bv
