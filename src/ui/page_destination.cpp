/*
 * Draws step 3 of a capture: a folder destination with its protection code or, outside the backup
 * journey, a network send to a found or typed PC with the code it shows. It then draws the bottom
 * row with Back and Start. Start calls `demarrer_capture`, which snapshots the request and runs
 * `verifier_depart` on a task through `lancer_controle`. The task's decision comes back to the
 * interface thread, where `suivre_decision` shows a refusal, asks about open programs or calls
 * `lancer_capture`. `depart_inchange` records the inputs that the check was made for, so its
 * answer can be tested against the live state. `ligne_code_protection` draws a generated code
 * large enough to copy down.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "nettoyeur/nettoyeur.hpp"
#include "ui/cadres.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/page_destination.hpp"
#include "ui/pages.hpp"
#include "ui/polices.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// Indents the next item by `n`. The dummy is narrower by one item spacing, because `SameLine` adds
// that spacing back.
void retrait(float n) {
    ImGui::Dummy(ImVec2(n - ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::SameLine();
}

// The receiver shown in the combo: "—" when no address is typed, "name — address" when a found PC
// has that address, and the bare typed address otherwise.
std::string texte_recepteur(const EtatAppli& appli) {
    if (appli.adresse_saisie.empty()) return "—";
    for (const auto& pc : appli.pcs_trouves)
        if (pc.adresse == appli.adresse_saisie) return remplir("{} — {}", {pc.nom, pc.adresse});
    return appli.adresse_saisie;
}

}  // namespace

// A 22-px lock icon, a label centred on the icon's height, then the code in monospace at 22 px. It
// is measured at 22 px so that its reserved box fits, and drawn at the top of that box.
void ligne_code_protection(CacheIcones& cache, Couleur couleur, std::string_view code) {
    const ImVec2 debut = ImGui::GetCursorPos();
    image(texture_icone(cache, "cadenas", couleur, 22, 1.8f), 22, 22);
    ImGui::SameLine();
    ImGui::SetCursorPosY(debut.y + (22 - 14 * 1.2f) * 0.5f);
    etiquette(texte_normal("Code de protection, à noter (demandé à la restauration) :", 14.0f));
    ImGui::SameLine();
    // The monospace font is loaded at one size: drawn larger, the code stays readable from afar.
    ImFont* f = police(Famille::Monospace, 16.0f);
    if (!f) f = ImGui::GetFont();
    const std::string texte(code);
    const ImVec2 taille = f->CalcTextSizeA(22.0f, 1e9f, 0.0f, texte.c_str());
    ImGui::SetCursorPosY(debut.y + (22 - taille.y) * 0.5f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(taille);
    ImGui::GetWindowDrawList()->AddText(f, 22.0f, ImVec2(pos.x, ImGui::GetItemRectMin().y), couleur.imgui(), texte.c_str());
}

namespace {

// What the checks decided, carried out on the interface thread.
void suivre_decision(EtatAppli& appli, const DecisionDepart& decision, std::vector<Element> choisis) {
    // A refusal wins over everything. Open programs come next. Only with neither does the capture
    // start, taking the chosen elements with it.
    if (decision.refus) {
        appli.dialogue = DialogueMessage{*decision.refus};
        return;
    }
    if (decision.programmes) {
        appli.programmes_montres = decision.programmes->noms;
        // The main button closes the programs and captures; the other action captures without
        // closing. The second button's label is set only when the decision asks for it.
        DialogueConfirmation confirmation{"Programmes ouverts", decision.programmes->texte, "Les fermer et continuer",
                                          ActionDialogue::FermerEtCapturer, std::nullopt,
                                          ActionDialogue::CapturerSansFermer};
        if (decision.programmes->avec_second_bouton) confirmation.second_bouton = "Continuer sans fermer";
        appli.dialogue = std::move(confirmation);
        return;
    }
    appli.lancer_capture(std::move(choisis));
}

bool verification_en_cours(const EtatAppli& appli) {
    return appli.controle && appli.controle->etape == Etape::PageDestination;
}

// A folder capture under a text that is no code would seal the passwords under
// the key that any such text opens: it does not start.
bool code_manquant(const EtatAppli& appli) { return !appli.vers_reseau && !est_un_code(appli.code_protection); }

// What was typed, each character the field cannot draw written by its number,
// when there is one: the field would show it as "?".
std::optional<std::string> tape_illisible(const std::string& code) {
    const ImFont* f = police(Famille::Monospace, 16.0f);
    if (!f) f = ImGui::GetFont();
    std::string lisible;
    bool manque = false;
    for (const char* c = code.c_str(); *c;) {
        unsigned int point = 0;
        const int longueur = ImTextCharFromUtf8(&point, c, nullptr);
        // A zero or negative length from the UTF-8 decoder stops the walk. The rest of the text is
        // not shown.
        if (longueur <= 0) break;
        // Blanks are drawn as blanks, glyph or not.
        const bool blanc = point == ' ' || point == '\t';
        // Code points above 0xFFFF are always written by number, because the glyph lookup takes a
        // 16-bit `ImWchar`. Example: U+1F600 becomes `[U+1F600]`.
        if (blanc || (point <= 0xFFFF && f->FindGlyphNoFallback(static_cast<ImWchar>(point)))) {
            lisible.append(c, std::size_t(longueur));
        } else {
            char numero[16];
            std::snprintf(numero, sizeof numero, "[U+%04X]", point);
            lisible += numero;
            manque = true;
        }
        c += longueur;
    }
    // Nothing is returned when every character can be drawn, so the line under the field adds no
    // "Tapé".
    if (!manque) return std::nullopt;
    return lisible;
}

// The line under the code field, when there is one: a code that counts
// nothing, or that counts as less than it shows (letter case does not weaken
// it); what was typed is told too when the field cannot draw it.
std::optional<std::string> ligne_sous_le_code(const EtatAppli& appli) {
    std::string ligne;
    // A missing code takes precedence. Only a code that counts can be shown as counting
    // differently.
    if (code_manquant(appli))
        ligne = "Seules les lettres A à Z (sans accent) et les chiffres comptent dans le code : il en faut au moins un, "
                "ou clique sur « Nouveau code ».";
    else if (const auto compte = compte_different(appli.code_protection))
        ligne = remplir("Ce code compte comme « {} » : seules les lettres A à Z (sans accent, minuscule ou majuscule "
                        "pareil) et les chiffres comptent.",
                        {*compte});
    else
        return std::nullopt;
    // The typed text, with its undrawable characters written by number, is added to either
    // warning.
    if (const auto tape = tape_illisible(appli.code_protection)) ligne += remplir(" Tapé : « {} ».", {*tape});
    return ligne;
}

}  // namespace

// Captures the destination, address and both codes now. The returned predicate holds only while
// the chooser is not open and all five values are the same in the live state.
std::function<bool(const EtatAppli&)> depart_inchange(const EtatAppli& appli) {
    return [vers_reseau = appli.vers_reseau, dossier = appli.dossier_destination, adresse = appli.adresse_saisie,
            code_saisi = appli.code_saisi, code = appli.code_protection](const EtatAppli& a) {
        return !a.choix && a.vers_reseau == vers_reseau && a.dossier_destination == dossier &&
               a.adresse_saisie == adresse && a.code_saisi == code_saisi && a.code_protection == code;
    };
}

void demarrer_capture(EtatAppli& appli) {
    std::vector<Element> choisis = appli.elements_choisis();
    DemandeDepart demande;
    // True when any password export has a file attached.
    demande.export_joint = std::any_of(appli.exports_mdp.begin(), appli.exports_mdp.end(),
                                       [](const ExportMotsDePasse& e) { return e.fichier.has_value(); });
    demande.vers_reseau = appli.vers_reseau;
    demande.adresse = appli.adresse_saisie;
    demande.code_saisi = appli.code_saisi;
    demande.dossier_destination = appli.dossier_destination;
    demande.dossier_profil = appli.dossier_profil;
    demande.session_actuelle = appli.session_actuelle;
    demande.cliche_windows = appli.cliche_windows;
    // The destination may be a share that no longer answers: it is looked at on
    // a task. Its answer holds only for what was checked, so changing the
    // destination or the protection code, or opening the chooser, drops it.
    appli.lancer_controle(
        "Vérification de la destination…", depart_inchange(appli),
        [demande, choisis = std::move(choisis)]() mutable -> std::function<void(EtatAppli&)> {
            demande.choisis = &choisis;
            // A list of programs that does not come in time names none.
            DecisionDepart decision = verifier_depart(
                demande, [](const fs::path& d) { return espace_libre({d}); },
                [] { return programmes_en_cours_au_plus(delai_liste_programmes).value_or(std::set<std::string>{}); });
            // The decision and the elements move into the step that runs on the interface thread.
            return [decision = std::move(decision), choisis = std::move(choisis)](EtatAppli& a) mutable {
                suivre_decision(a, decision, std::move(choisis));
            };
        });
}

void bas_page_destination(EtatAppli& appli) {
    const Palette& p = appli.palette;
    const bool retour = bouton_icone(p, appli.cache_icones, "retour", "Retour", false, true).clique;
    // The start label follows the route: a network send, a backup or a capture.
    const char* libelle = appli.vers_reseau                                   ? "Envoyer au nouveau PC"
                          : appli.parcours == Parcours::ParcoursSauvegarde ? "Démarrer la sauvegarde"
                                                                              : "Démarrer la capture";
    ImGui::SameLine();
    const float largeur = largeur_bouton(libelle, true);
    // The start button is right-aligned to the column, but never moved left of where the Back
    // button ends.
    const float x_bouton = std::max(ImGui::GetCursorPosX(), largeur_colonne() - largeur);
    // While the checks run, the page says so beside its start button, which waits for them.
    const bool verification = verification_en_cours(appli);
    if (verification) {
        const TexteRiche texte = texte_normal(appli.controle->texte, 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire));
        const float y = ImGui::GetCursorPosY();
        // The check's text goes just left of the start button, 14 px away, and is centred on the
        // 36-px button. A long text is pushed right rather than over Back.
        ImGui::SetCursorPos(
            ImVec2(std::max(ImGui::GetCursorPosX(), x_bouton - 14.0f - largeur_texte(texte)), y + (36 - 14 * 1.2f) * 0.5f));
        etiquette(texte);
        ImGui::SameLine();
        ImGui::SetCursorPosY(y);
    }
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x_bouton));
    // The same condition greys the button and gates its click below.
    const bool possible = !verification && !code_manquant(appli);
    const bool demarrer = bouton_icone(p, appli.cache_icones, "envoyer", libelle, true, possible).clique;
    // Back returns to the choice of elements. It is handled after the row has been drawn.
    if (retour) appli.etape = Etape::PageChoixElements;
    if (demarrer && possible) demarrer_capture(appli);
}

void page_destination(EtatAppli& appli) {
    const Palette p = appli.palette;
    const bool sauvegarde = appli.parcours == Parcours::ParcoursSauvegarde;
    titre_page(p.couleur(Role::TexteSecondaire), "Étape 3 : destination",
               sauvegarde ? "Choisis un disque externe ou un NAS : surtout pas le disque qui sera formaté." : "");
    const float disponible = largeur_colonne();
    bool parcourir = false, chercher = false;

    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16), disponible);
    if (bouton_radio(p, "Vers un dossier (disque externe, clé USB, NAS)", !appli.vers_reseau, 14.5f)) appli.vers_reseau = false;

    retrait(26);
    // The path field takes what the column leaves after the margins and the Browse button, between
    // 160 and 500 px.
    const float champ = std::min(std::max(disponible - 32 - 190, 160.0f), 500.0f);
    cadre_theme(p, appli.dossier_destination, false, !appli.vers_reseau, champ, "E:\\  ou  \\\\NAS\\Sauvegardes");
    ImGui::SameLine();
    // Raises the 36-px button by 6 so it is centred on the 24-px field.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - (36 - (14 + 10)) * 0.5f);
    parcourir = bouton_icone(p, appli.cache_icones, "dossier_ouvrir", "Parcourir…", false, !appli.vers_reseau).clique;

    if (!appli.vers_reseau) {
        espace(8);
        retrait(26);
        const float y = ImGui::GetCursorPosY();
        image(texture_icone(appli.cache_icones, "cadenas", p.couleur(Role::Accent), 18, 1.8f), 18, 18);
        ImGui::SameLine();
        // The label is centred on a 26-px band, lifted by 2 to line up with the field, which is
        // raised by 4.
        ImGui::SetCursorPosY(y + (26 - 14 * 1.2f) * 0.5f - 2);
        etiquette(texte_normal("Code de protection (mots de passe Wi-Fi et des sites) :", 14.0f));
        ImGui::SameLine();
        ImGui::SetCursorPosY(y - 4);
        cadre_theme(p, appli.code_protection, true, true, 110, "");
        ImGui::SameLine();
        ImGui::SetCursorPosY(y + 2);
        if (bouton_sans_cadre(texte_gras("Nouveau code", 13.0f).avec_couleur(p.couleur(Role::AccentFort)),
                              "nouveau_code"))
            appli.code_protection = generer_code();
        retrait(52);
        // What the key is made of, when it is not what the person sees: a code
        // may be weaker than it looks.
        const auto ligne = ligne_sous_le_code(appli);
        if (ligne) {
            etiquette(texte_normal(*ligne, 12.5f).avec_couleur(p.couleur(Role::Avertissement)), disponible - 32 - 52);
        }
        // The reminder is shown only for a code that counts. After a warning line, it needs its
        // own indent again.
        if (!code_manquant(appli)) {
            if (ligne) retrait(52);
            etiquette(texte_normal("Il est demandé à la restauration et imprimé sur la fiche : à noter sur le bon de "
                                   "travail.",
                                   12.5f)
                          .avec_couleur(p.couleur(Role::TexteDiscret)),
                      disponible - 32 - 52);
        }
    }

    // The backup journey has no network route, so only the folder section is drawn.
    if (!sauvegarde) {
        espace(14);
        if (bouton_radio(p, "Directement au nouveau PC (réseau)", appli.vers_reseau, 14.5f)) appli.vers_reseau = true;
        retrait(26);
        const float y = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(y + (36 - 14 * 1.2f) * 0.5f);
        etiquette(texte_normal("Nouveau PC :", 14.0f));
        ImGui::SameLine();
        ImGui::SetCursorPosY(y + (36 - (14 + 2 * ImGui::GetStyle().FramePadding.y)) * 0.5f);
        ImGui::SetNextItemWidth(240);
        const std::string recepteur = texte_recepteur(appli);
        const bool liste_ouverte = ImGui::BeginCombo("##recepteurs", recepteur.c_str());
        // Only the closed combo's preview is recorded as drawn text.
        if (!liste_ouverte) noter_texte_dessine(recepteur, "liste");
        if (liste_ouverte) {
            for (std::size_t i = 0; i < appli.pcs_trouves.size(); ++i) {
                const auto& pc = appli.pcs_trouves[i];
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(remplir("{} — {}", {pc.nom, pc.adresse}).c_str(),
                                      pc.adresse == appli.adresse_saisie))
                    appli.adresse_saisie = pc.adresse;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        ImGui::SetCursorPosY(y + (36 - 24) * 0.5f);
        cadre_theme(p, appli.adresse_saisie, false, appli.vers_reseau, 130, "ou adresse IP");
        ImGui::SameLine();
        ImGui::SetCursorPosY(y);
        chercher = bouton_icone(p, appli.cache_icones, "reseau", appli.recherche_en_cours ? "Recherche…" : "Chercher",
                                false, appli.vers_reseau && !appli.recherche_en_cours)
                       .clique;

        retrait(26);
        const float y2 = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(y2 + 6);
        etiquette(texte_normal("Code affiché sur le nouveau PC :", 14.0f));
        ImGui::SameLine();
        ImGui::SetCursorPosY(y2);
        cadre_theme(p, appli.code_saisi, true, appli.vers_reseau, 80, "000000");
        retrait(26);
        etiquette(texte_normal("Sur le nouveau PC : Restaurer > « Recevoir par le réseau » affiche le code. Transfert "
                               "chiffré.",
                               12.5f)
                      .avec_couleur(p.couleur(Role::TexteDiscret)),
                  disponible - 32 - 26);
    }
    fin_carte();

    // The chooser answers later. Its callback writes the chosen folder back as text into
    // `dossier_destination`.
    if (parcourir)
        appli.choisir_chemin({"Dossier où enregistrer la migration", true, {}, {}, appli.dossier_destination, true},
                             [](EtatAppli& a, fs::path dossier) { a.dossier_destination = texte_chemin(dossier); });
    if (chercher && !appli.recherche_en_cours) appli.lancer_recherche();

    espace(12);
    // The bottom row comes last, after the card and its 12-px gap.
    bas_page_destination(appli);
}

}  // namespace bv
