/*
 * Draws step 2, where the person picks the profile to copy, ticks what to take, sees sizes and
 * password exports, and goes on. page_elements runs once per frame. It draws the source card and
 * applies the profile choice. While a profile read is pending it shows only the waiting card.
 * Otherwise it takes one snapshot of the size scan, which also tells the scan which elements are
 * still wanted, and draws the list or the "not read" card above a bottom bar. The bar holds the
 * password card, the totals and the buttons. Clicks are collected while drawing and acted on only
 * after the bar is closed.
 */
#include <imgui.h>

#include <algorithm>
#include <optional>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/tailles.hpp"
#include "ui/cadres.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"
#include "veille/veille.hpp"

namespace bv {

namespace {

// What the profile combo returned this frame: an index into profils_source, or the "other folder"
// entry; both stay empty when nothing was picked.
struct ChoixProfil {
    std::optional<std::size_t> profil;
    bool autre = false;
};

// The bold 13-point label above each field of the source card, in the secondary text colour.
void etiquette_champ(const Palette& p, const char* texte) {
    etiquette(texte_gras(texte, 13.0f).avec_couleur(p.couleur(Role::TexteSecondaire)));
}

// Returns the click instead of acting on it, so page_elements applies it once the card is drawn.
ChoixProfil carte_source(EtatAppli& appli) {
    const Palette& p = appli.palette;
    ChoixProfil choix;
    const float ecart = ImGui::GetStyle().ItemSpacing.x;
    // The client and technician groups keep their widths; the profile's gives
    // up what the card lacks (a window 1000 wide), down to a usable combo.
    const float interieur = ImGui::GetContentRegionAvail().x - 32;
    // The client slot is 210 and the technician slot 170, plus two spacings. Example with spacing
    // 8: interior 600 gives 600-210-170-16 = 204; interior 800 gives 404, clamped to 330; interior
    // 500 gives 104, raised to 200.
    const float largeur_profil = std::clamp(interieur - 210 - 170 - 2 * ecart, 200.0f, 330.0f);
    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16));
    // The card's top-left corner: the three groups are placed side by side from it with
    // SetCursorPos rather than SameLine.
    const float y = ImGui::GetCursorPosY();
    const float x = ImGui::GetCursorPosX();

    ImGui::BeginGroup();
    etiquette_champ(p, "Profil à copier");
    // The combo is 10 narrower than its slot, which leaves a gap before the client field.
    ImGui::SetNextItemWidth(largeur_profil - 10);
    const std::string courant = libelle_profil(appli.dossier_profil);
    if (ImGui::BeginCombo("##profil", courant.c_str())) {
        for (std::size_t i = 0; i < appli.profils_source.size(); ++i) {
            const auto& dossier = appli.profils_source[i];
            // Ids by index keep two profiles with the same label apart.
            ImGui::PushID(static_cast<int>(i));
            // An entry is highlighted when its cle_chemin key equals the current profile's;
            // appliquer_choix_profil uses the same test to decide whether a read is needed.
            if (ImGui::Selectable(libelle_profil(dossier).c_str(), cle_chemin(dossier) == cle_chemin(appli.dossier_profil)))
                choix.profil = i;
            ImGui::PopID();
        }
        // This entry is never shown as selected; it only sets choix.autre.
        if (ImGui::Selectable("Autre dossier de profil (ancien disque branché)…", false)) choix.autre = true;
        ImGui::EndCombo();
    }
    ImGui::EndGroup();

    ImGui::SetCursorPos(ImVec2(x + largeur_profil + ecart, y));
    ImGui::BeginGroup();
    etiquette_champ(p, "Client");
    cadre_theme(p, appli.client, false, true, 190 - 16, "");
    ImGui::EndGroup();

    ImGui::SetCursorPos(ImVec2(x + largeur_profil + 210 + 2 * ecart, y));
    ImGui::BeginGroup();
    etiquette_champ(p, "Technicien");
    cadre_theme(p, appli.technicien, false, true, 150 - 16, "");
    ImGui::EndGroup();
    // Goes back under the groups, at least 58 below the top, so the card keeps its height even if
    // the groups end higher.
    ImGui::SetCursorPos(ImVec2(x, std::max(ImGui::GetCursorPosY(), y + 58)));

    const char* avertissement = nullptr;
    // Only one warning is shown: a profile from another disk comes first, then another user of
    // this PC. There is none for the session's own profile.
    if (!appli.profil_de_ce_pc)
        avertissement =
            "Ancien disque : fichiers, navigateurs, courriel et réglages des logiciels (pas les Wi-Fi, imprimantes ni "
            "la liste des logiciels).";
    else if (!appli.session_actuelle)
        avertissement =
            "Autre utilisateur de ce PC : idéalement, ouvrir sa session (imprimantes, dossiers déplacés et mots de "
            "passe des sites).";
    if (avertissement)
        etiquette(texte_normal(avertissement, 12.5f).avec_couleur(p.couleur(Role::Avertissement)),
                  ImGui::GetContentRegionAvail().x);
    fin_carte();
    return choix;
}

// A listed profile other than the current one is read with both flags true. A folder picked in the
// chooser is read with both false.
void appliquer_choix_profil(EtatAppli& appli, const ChoixProfil& choix) {
    // The index is checked against the list as it is now, not as it was when the combo was drawn.
    if (choix.profil && *choix.profil < appli.profils_source.size()) {
        const std::string dossier = appli.profils_source[*choix.profil];
        if (cle_chemin(dossier) != cle_chemin(appli.dossier_profil)) appli.lancer_lecture_profil(dossier, true, true);
    }
    if (choix.autre)
        appli.choisir_chemin({"Dossier du profil (ex. E:\\Users\\Jean)", true, {}, {}, appli.dossier_profil},
                             [](EtatAppli& a, fs::path dossier) {
                                 auto& profils = a.profils_source;
                                 // Any entry that already names the chosen folder is removed
                                 // before the append, so the folder is listed once and at the end.
                                 profils.erase(std::remove_if(profils.begin(), profils.end(),
                                                              [&](const std::string& p) { return meme_chemin(p, dossier); }),
                                               profils.end());
                                 profils.push_back(texte_chemin(dossier));
                                 // The chooser's folder is read as neither this PC's profile nor
                                 // the current session.
                                 a.lancer_lecture_profil(dossier, false, false);
                             });
}

// In the place of the list while the chosen profile is read: what is read, and
// "Annuler", which keeps the list of the profile before.
void attente_profil(EtatAppli& appli) {
    // Needs appli.lecture_profil to be set: its folder is read for the label below.
    const Palette& p = appli.palette;
    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16));
    const float largeur = ImGui::GetContentRegionAvail().x;
    etiquette(texte_normal(remplir("Lecture de {}…", {texte_chemin(appli.lecture_profil->dossier)}), 14.0f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              largeur);
    espace(8);
    const bool annuler = bouton_texte(p, "Annuler", false).clique;
    fin_carte();
    // lecture_profil is checked again before use, since it may have been reset since the label was
    // drawn.
    if (annuler && appli.lecture_profil) {
        appli.lecture_profil->lu.abandonner();
        // Without a list of the profile before, the page must offer to read it again.
        if (appli.elements.empty())
            appli.profil_non_lu = ProfilNonLu{appli.lecture_profil->dossier, appli.lecture_profil->de_ce_pc,
                                              appli.lecture_profil->session_actuelle};
        // With no pending read, the next frame draws the list (or the "not read" card) again.
        appli.lecture_profil.reset();
    }
}

// In the place of the list when the read of the profile was cancelled before
// any list: what was not read, and "Lire à nouveau".
void carte_profil_non_lu(EtatAppli& appli, float hauteur) {
    // Needs appli.profil_non_lu to be set; page_elements calls this only when it is set and the
    // list is empty.
    const Palette& p = appli.palette;
    // Its height is what the bottom bar leaves, the same as the list it stands in for.
    debut_carte_fixe("##profil_non_lu", p, p.couleur(Role::FondCarte), Marges::egales(16), ImVec2(0, hauteur));
    const float largeur = ImGui::GetContentRegionAvail().x;
    etiquette(texte_normal(remplir("Lecture de {} annulée : la liste de ce qui peut être copié n'est pas lue.",
                                   {texte_chemin(appli.profil_non_lu->dossier)}),
                           14.0f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              largeur);
    espace(8);
    const bool relire = bouton_icone(p, appli.cache_icones, "restaurer", "Lire à nouveau", false, true).clique;
    fin_carte_fixe();
    if (relire) {
        // The record is copied first, so the arguments do not point into profil_non_lu while the
        // call works on the same state.
        const ProfilNonLu profil = *appli.profil_non_lu;
        appli.lancer_lecture_profil(profil.dossier, profil.de_ce_pc, profil.session_actuelle);
    }
}

// Copies of the scan's three vectors, made under its lock, so the page reads them without holding
// it. tailles and inconnues are indexed like appli.elements.
struct CopieEstimation {
    std::vector<std::optional<Mesure>> tailles;
    std::vector<bool> inconnues;
    std::vector<ExportTrouve> exports;
};

// What the scan found so far; and the scan is told which elements are still
// wanted, so that it no longer waits on one unticked.
CopieEstimation copie_estimation(EtatAppli& appli) {
    // Needs appli.estimation_tailles to be set.
    EstimationTailles& e = *appli.estimation_tailles;
    std::lock_guard garde(e.verrou);
    // A voulus slot with no tick behind it is set false. Example: 5 slots and 3 ticks leave slots
    // 3 and 4 unwanted.
    for (std::size_t i = 0; i < e.voulus.size(); ++i)
        e.voulus[i] = i < appli.elements_coches.size() && appli.elements_coches[i];
    return {e.tailles, e.inconnues, e.exports};
}

// A size, or why there is none yet.
std::string texte_taille(const CopieEstimation& estimation, std::size_t i) {
    // Three cases, the same ones the totals use: measured, unknown, or still being measured ("…").
    if (i < estimation.tailles.size() && estimation.tailles[i]) return taille_en_texte(estimation.tailles[i]->octets);
    if (i < estimation.inconnues.size() && estimation.inconnues[i]) return "taille inconnue";
    return "…";
}

// The exports the measure met that no row has joined: the capture will leave them where they are.
std::vector<ExportTrouve> exports_non_joints(const EtatAppli& appli, std::vector<ExportTrouve> trouves) {
    std::erase_if(trouves, [&](const ExportTrouve& t) {
        return std::any_of(appli.exports_mdp.begin(), appli.exports_mdp.end(),
                           [&](const ExportMotsDePasse& e) { return e.identite == t.identite; });
    });
    return trouves;
}

// A Firefox export met and not joined gets the row of the session's Firefox-family
// browser, where it is joined as the other browsers' exports are.
void offrir_ligne_firefox(EtatAppli& appli, const std::vector<ExportTrouve>& non_joints) {
    // Runs every frame. The row is added at most once, because deja finds it on the next frame.
    if (!appli.ligne_firefox) return;
    const bool firefox = std::any_of(non_joints.begin(), non_joints.end(),
                                     [](const ExportTrouve& t) { return t.forme == FormeExport::firefox; });
    const bool deja = std::any_of(appli.exports_mdp.begin(), appli.exports_mdp.end(), [&](const ExportMotsDePasse& e) {
        return e.navigateur == appli.ligne_firefox->navigateur;
    });
    // The row is copied from ligne_firefox; nothing is joined to it yet.
    if (firefox && !deja) appli.exports_mdp.push_back(*appli.ligne_firefox);
}

// The row a found export is to be joined to, when its form says whose it is.
const ExportMotsDePasse* ligne_pour(const EtatAppli& appli, const ExportTrouve& trouve) {
    if (trouve.forme != FormeExport::firefox || !appli.ligne_firefox) return nullptr;
    for (const auto& ligne : appli.exports_mdp)
        if (ligne.navigateur == appli.ligne_firefox->navigateur) return &ligne;
    return nullptr;
}

// Shown at most; the others are counted.
constexpr std::size_t exports_montres = 3;

// One line per export met and not joined. Told by name and folder, the
// profile's Downloads folder by its name: read from the paths, not the disk.
void lignes_exports_trouves(const EtatAppli& appli, const std::vector<ExportTrouve>& trouves, bool joignables) {
    const Palette& p = appli.palette;
    // The profile's Downloads key is computed once, then compared with each export's parent
    // folder.
    const std::string telechargements = cle_chemin(dossier_connu(appli.dossier_profil, "Téléchargements"));
    // Inside its card: the card's right margin is still part of the region.
    const float largeur = ImGui::GetContentRegionAvail().x - 16;
    for (std::size_t i = 0; i < trouves.size() && i < exports_montres; ++i) {
        const fs::path dossier = trouves[i].chemin.parent_path();
        const std::string ou = cle_chemin(dossier) == telechargements ? "Téléchargements" : texte_chemin(dossier);
        // When joignables is false no row is named and the text says the file stays on this PC.
        const ExportMotsDePasse* ligne = joignables ? ligne_pour(appli, trouves[i]) : nullptr;
        const std::string texte =
            ligne ? remplir("« {} » ({}) est un export de mots de passe de Firefox : il ne sera pas copié. Le joindre "
                            "sur la ligne {} ci-dessus pour qu'il parte chiffré.",
                            {nom_de_fichier(trouves[i].chemin), ou, ligne->nom})
                  : remplir(joignables ? "« {} » ({}) est un export de mots de passe : il ne sera pas copié. Le "
                                         "joindre ci-dessus pour qu'il parte chiffré."
                                       : "« {} » ({}) est un export de mots de passe : il ne sera pas copié et reste "
                                         "sur ce PC.",
                            {nom_de_fichier(trouves[i].chemin), ou});
        etiquette(texte_normal(texte, 12.5f)
                      .avec_couleur(p.couleur(Role::Avertissement)),
                  largeur);
    }
    if (trouves.size() > exports_montres)
        etiquette(texte_normal(remplir("… et {} autre(s) export(s) de mots de passe, qui ne seront pas copiés.",
                                       {std::to_string(trouves.size() - exports_montres)}),
                               12.5f)
                      .avec_couleur(p.couleur(Role::Avertissement)),
                  largeur);
}

// The list of elements by category; returns the category whose "tout / rien" was clicked.
std::optional<std::string> carte_elements(EtatAppli& appli, const CopieEstimation& estimation, float hauteur) {
    const Palette& p = appli.palette;
    std::optional<std::string> tout_rien;
    defilement_neuf("##elements", appli.dossier_profil);
    debut_carte_fixe("##elements", p, p.couleur(Role::FondCarte), Marges{16, 8, 10, 10}, ImVec2(0, hauteur));
    for (const std::string_view nom : categories_elements) {
        const std::string categorie(nom);
        bool vue = false;
        for (std::size_t i = 0; i < appli.elements.size(); ++i) {
            const Element& element = appli.elements[i];
            if (element.cat != categorie) continue;
            // The heading and its "tout / rien" button are drawn before the category's first
            // element only.
            if (!vue) {
                vue = true;
                espace(8);
                etiquette(texte_gras(en_majuscules(categorie), 11.5f).avec_couleur(p.couleur(Role::TexteDiscret)));
                ImGui::SameLine(0, 12);
                // The category name is the button's id, so each heading's button is distinct.
                if (bouton_sans_cadre(texte_gras("tout / rien", 13.0f).avec_couleur(p.couleur(Role::AccentFort)),
                                      categorie.c_str()))
                    tout_rien = categorie;
            }
            const float largeur = ImGui::GetContentRegionAvail().x;
            const ImVec2 debut = ImGui::GetCursorPos();
            // Ids by index keep each row's "##case" child apart.
            ImGui::PushID(static_cast<int>(i));
            bool coche = i < appli.elements_coches.size() && appli.elements_coches[i];
            // The checkbox child leaves 110 on the right for the size, and is at least 40 wide.
            ImGui::BeginChild("##case", ImVec2(std::max(largeur - 110, 40.0f), 26), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
            // The tick is written back only when elements_coches reaches this index; that vector
            // can be shorter than elements.
            if (case_a_cocher(p, coche, element.nom, true).change && i < appli.elements_coches.size())
                appli.elements_coches[i] = coche;
            ImGui::EndChild();
            ImGui::PopID();
            // Every row gets a size except special elements without sources.
            if (!element.special || !element.sources.empty()) {
                const TexteRiche t =
                    texte_normal(texte_taille(estimation, i), 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire));
                const float l = largeur_texte(t);
                // Right-aligned and centred in the 26-high row: a 14-point line is 16.8 high, so
                // it starts (26-16.8)/2 = 4.6 down.
                ImGui::SetCursorPos(ImVec2(debut.x + largeur - l, debut.y + (26 - 14 * 1.2f) * 0.5f));
                etiquette(t);
                // Moves the cursor below the row, since the size label left it at the right.
                ImGui::SetCursorPos(ImVec2(debut.x, debut.y + 26 + ImGui::GetStyle().ItemSpacing.y));
            }
            if (!element.note.empty()) {
                // The note is indented 28, under the checkbox's label.
                ImGui::SetCursorPosX(debut.x + 28);
                etiquette(texte_normal(element.note, 12.0f).avec_couleur(p.couleur(Role::TexteDiscret)), largeur - 28);
            }
        }
    }
    fin_carte_fixe();
    return tout_rien;
}

// If any element of the category is unticked, all of them get ticked; if all are ticked, all get
// unticked. Example: 2 of 3 ticked, so the click ticks 3; a second click unticks 3.
void basculer_categorie(EtatAppli& appli, const std::string& categorie) {
    bool une_decochee = false;
    for (std::size_t i = 0; i < appli.elements.size() && i < appli.elements_coches.size(); ++i)
        if (appli.elements[i].cat == categorie && !appli.elements_coches[i]) une_decochee = true;
    for (std::size_t i = 0; i < appli.elements.size() && i < appli.elements_coches.size(); ++i)
        if (appli.elements[i].cat == categorie) appli.elements_coches[i] = une_decochee;
}

// One click in the password card: the row index, and whether to join a file or open the export
// page.
struct ActionExport {
    std::size_t ligne = 0;
    bool joindre = false;
};

// Returns the last button clicked this frame; page_elements acts on it once the bar is closed.
std::optional<ActionExport> carte_mots_de_passe(EtatAppli& appli, const std::vector<ExportTrouve>& trouves) {
    const Palette& p = appli.palette;
    std::optional<ActionExport> action;
    debut_carte(p, p.couleur(Role::FondCarte), Marges{16, 16, 10, 10});
    image(texture_icone(appli.cache_icones, "cadenas", p.couleur(Role::Accent), 18, 1.8f), 18, 18);
    ImGui::SameLine();
    etiquette(texte_gras("Mots de passe des sites", 14.0f));
    etiquette(texte_normal("Chrome, Edge, Brave… les chiffrent pour ce Windows seulement : on les exporte par le "
                           "navigateur.",
                           12.5f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              ImGui::GetContentRegionAvail().x);
    for (std::size_t i = 0; i < appli.exports_mdp.size(); ++i) {
        const auto& ligne = appli.exports_mdp[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Dummy(ImVec2(26 - ImGui::GetStyle().ItemSpacing.x, 0));
        ImGui::SameLine();
        etiquette(texte_normal(ligne.nom, 14.0f));
        ImGui::SameLine();
        if (ligne.fichier)
            etiquette(texte_normal(remplir("joint : {}", {nom_de_fichier(*ligne.fichier)}), 14.0f)
                          .avec_couleur(p.couleur(Role::Succes)));
        else
            etiquette(texte_normal("non exporté", 14.0f).avec_couleur(p.couleur(Role::TexteDiscret)));
        ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + 12);
        if (bouton_sans_cadre(texte_gras("Ouvrir l'export", 13.0f).avec_couleur(p.couleur(Role::AccentFort)), "ouvrir"))
            action = ActionExport{i, false};
        ImGui::SameLine(0, 16);
        if (bouton_sans_cadre(texte_gras("Joindre le fichier…", 13.0f).avec_couleur(p.couleur(Role::AccentFort)),
                              "joindre"))
            action = ActionExport{i, true};
        ImGui::PopID();
    }
    // A running control's text is shown only when it belongs to this page.
    if (appli.controle && appli.controle->etape == Etape::PageChoixElements)
        etiquette(texte_normal(appli.controle->texte, 12.5f).avec_couleur(p.couleur(Role::TexteSecondaire)));
    // Exports found and not joined are listed inside this card, with a row to join them to.
    lignes_exports_trouves(appli, trouves, true);
    fin_carte();
    return action;
}

// Without a row to join them to (another profile than the session's), the person is still told.
void carte_exports_trouves(const EtatAppli& appli, const std::vector<ExportTrouve>& trouves) {
    const Palette& p = appli.palette;
    // A warning background: these files will not be copied and cannot be joined here.
    debut_carte(p, p.couleur(Role::FondAvertissement), Marges{16, 16, 10, 10});
    lignes_exports_trouves(appli, trouves, false);
    fin_carte();
}

// The browser's program is looked for on a task: its folders (a profile's own,
// or a share) may lie on a disk that does not answer. Its answer holds for this
// row of this profile only, and only while the page shows.
void ouvrir_export(EtatAppli& appli, std::size_t rang) {
    const ExportMotsDePasse& ligne = appli.exports_mdp[rang];
    // Copied by value, because the row may be gone when the task ends.
    const std::string navigateur = ligne.navigateur, nom = ligne.nom, adresse = ligne.adresse;
    const std::string profil = appli.dossier_profil;
    appli.lancer_controle(
        remplir("Recherche de {}…", {nom}),
        [rang, navigateur, profil](const EtatAppli& a) {
            // The answer is applied only if the profile is the same and the row still exists with
            // the same browser.
            return a.dossier_profil == profil && rang < a.exports_mdp.size() && a.exports_mdp[rang].navigateur == navigateur;
        },
        [navigateur, nom, adresse]() -> std::function<void(EtatAppli&)> {
            // This part runs on the task. It returns the change that is then made to the page's
            // state.
            const Navigateur* trouve = navigateur_par_id(navigateur);
            std::optional<fs::path> programme;
            // The program is looked for only when the browser's id is known; otherwise programme
            // stays empty.
            if (trouve) programme = trouver_navigateur(trouve->chemins_programme);
            return [programme, nom, adresse](EtatAppli& a) {
                // With no program found, the person gets the address to type by hand.
                if (!programme) {
                    a.dialogue = DialogueMessage{remplir("Ouvrez {} et tapez cette adresse : {}", {nom, adresse}) +
                                                 "\n\nPuis « Exporter les mots de passe », et « Joindre le fichier… » ici."};
                    return;
                }
                // A browser that does not start is not reported.
                lancer_sans_attendre({programme->string(), adresse});
                a.dialogue = DialogueMessage{
                    remplir("{} s'ouvre sur la page des mots de passe.", {nom}) +
                    "\n\nCliquez sur « Exporter les mots de passe », enregistrez le fichier .csv (dans "
                    "Téléchargements), puis revenez ici et cliquez sur « Joindre le fichier… ».\n\nLe fichier sera "
                    "chiffré dans la migration et effacé de Téléchargements."};
            };
        });
}

// Refuses a folder that is already the source of any element, compared by cle_chemin key.
void ajouter_dossier(EtatAppli& appli, const fs::path& dossier) {
    const std::string cle = cle_chemin(dossier);
    for (const auto& element : appli.elements)
        for (const auto& source : element.sources)
            if (cle_chemin(source.chemin) == cle) {
                appli.dialogue = DialogueMessage{"Ce dossier est déjà dans la liste."};
                return;
            }
    appli.elements.push_back(element_autre_dossier(dossier, "Ajouté à la main.", true));
    // The tick is pushed with the element, so both vectors keep the same indices.
    appli.elements_coches.push_back(true);
    // The new element needs a size, so the scan is started again.
    appli.estimer_tailles();
}

}  // namespace

void page_elements(EtatAppli& appli) {
    const Palette p = appli.palette;
    titre_page(p.couleur(Role::TexteSecondaire),
               appli.parcours == Parcours::ParcoursSauvegarde ? "Étape 2 : quoi sauvegarder" : "Étape 2 : quoi copier",
               "");
    const ChoixProfil choix = carte_source(appli);
    appliquer_choix_profil(appli, choix);
    espace(10);
    // While a read is pending, only the source card and the waiting card are drawn this frame.
    if (appli.lecture_profil) {
        attente_profil(appli);
        return;
    }
    // One snapshot per frame, used by both the list and the totals.
    const CopieEstimation estimation = copie_estimation(appli);
    const auto& tailles = estimation.tailles;
    const auto non_joints = exports_non_joints(appli, estimation.exports);
    // Done before the bar, so a newly added Firefox row appears in this frame's password card.
    offrir_ligne_firefox(appli, non_joints);

    BarreBas barre("##barre_elements");
    // The "not read" card takes the list's place only when there is no list at all.
    if (appli.elements.empty() && appli.profil_non_lu) {
        carte_profil_non_lu(appli, barre.hauteur_restante());
    } else {
        const auto tout_rien = carte_elements(appli, estimation, barre.hauteur_restante());
        if (tout_rien) basculer_categorie(appli, *tout_rien);
    }

    barre.debut();
    std::optional<ActionExport> action_export;
    // With rows, the password card lists the unjoined exports. Without rows, a warning card
    // appears only if there are any.
    if (!appli.exports_mdp.empty())
        action_export = carte_mots_de_passe(appli, non_joints);
    else if (!non_joints.empty())
        carte_exports_trouves(appli, non_joints);
    espace(6);
    std::size_t nombre = 0, inconnues = 0;
    std::uint64_t total = 0;
    bool en_attente = false;
    // Example: three ticked, with 2 GB and 500 MB measured and one unknown, gives 2.5 GB plus the
    // unknown suffix, and no "calcul en cours".
    for (std::size_t i = 0; i < appli.elements_coches.size(); ++i) {
        if (!appli.elements_coches[i]) continue;
        ++nombre;
        if (i < tailles.size() && tailles[i])
            total += tailles[i]->octets;
        else if (i < estimation.inconnues.size() && estimation.inconnues[i])
            ++inconnues;
        else
            en_attente = true;
    }
    // An unknown size holds nothing back, and is not counted as nothing.
    const std::string suite = (en_attente ? " (calcul en cours…)" : "") + suite_tailles_inconnues(inconnues);
    etiquette(texte_normal(remplir("{} élément(s) — {}{}", {std::to_string(nombre), taille_en_texte(total), suite}),
                           14.0f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)));
    espace(16 - ImGui::GetStyle().ItemSpacing.y);
    RangeeDroite rangee(40);
    rangee.suivant(largeur_bouton("Continuer", true), 36);
    // Without a list there is nothing to go on with.
    const bool possible = !en_attente && !appli.elements.empty();
    const bool continuer = bouton_icone(p, appli.cache_icones, "fleche", "Continuer", true, possible).clique;
    rangee.suivant(largeur_bouton("Ajouter un dossier…", true), 36);
    const bool ajouter = bouton_icone(p, appli.cache_icones, "plus", "Ajouter un dossier…", false, true).clique;
    rangee.fin();
    barre.fin();

    // Actions are applied after the bar is closed, and the row index is checked again.
    if (action_export && action_export->ligne < appli.exports_mdp.size()) {
        if (action_export->joindre)
            appli.choisir_export_mots_de_passe(action_export->ligne);
        else
            ouvrir_export(appli, action_export->ligne);
    }
    // possible is checked again, so a click on a disabled button does nothing.
    if (continuer && possible) {
        appli.etape = Etape::PageDestination;
        // A backup never goes to the network.
        if (appli.parcours == Parcours::ParcoursSauvegarde) appli.vers_reseau = false;
    }
    // The chosen folder goes through ajouter_dossier, which may refuse it as already listed.
    if (ajouter)
        appli.choisir_chemin({"Dossier à ajouter à la migration", true, {}, {}, appli.dossier_profil},
                             [](EtatAppli& a, fs::path dossier) { ajouter_dossier(a, dossier); });
}

}  // namespace bv
