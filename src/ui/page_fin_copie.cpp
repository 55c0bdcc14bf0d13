/*
 * Draws the page shown once a capture or backup copy has ended, picking a success or a failure
 * layout from the result held in appli.fin_capture. Both layouts only draw widgets and record the
 * clicked buttons in a ClicsFin, and page_fin_copie acts on those clicks once the page is drawn,
 * so navigation never happens partway through a frame. The success layout stacks optional cards:
 * copy errors, password exports left or sealed, online-only files, the audit, the protection code
 * and an unconfirmed reception. Which cards appear depends on the report and on whether the copy
 * went into a folder (appli.dossier_capture) or straight to another PC.
 */
#include <imgui.h>

#include <algorithm>

#include "audit/audit.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/texte.hpp"
#include "fiches/fiches.hpp"
#include "travaux/fichiers_prives.hpp"
#include "ui/cadres.hpp"
#include "ui/calculs_pages.hpp"
#include "ui/page_destination.hpp"
#include "ui/pages.hpp"
#include "ui/panneau_lateral.hpp"
#include "ui/widgets.hpp"

namespace bv {

namespace {

// Clicks gathered while drawing. Each stays false unless its button was drawn and clicked this
// frame, so imprimer and ouvrir can only turn true when a capture folder exists, and revenir only
// on the failure layout.
struct ClicsFin {
    bool imprimer = false;
    bool ouvrir = false;
    bool accueil = false;
    bool revenir = false;
};

void entete_fin(CacheIcones& cache, const char* icone, Couleur couleur, const std::string& titre) {
    const float y = ImGui::GetCursorPosY();
    image(texture_icone(cache, icone, couleur, 34, 1.6f), 34, 34);
    ImGui::SameLine();
    ImGui::SetCursorPosY(y + (34 - 26 * 1.2f) * 0.5f);
    etiquette(texte_gras(titre, 26.0f).avec_couleur(couleur));
}

void entete_fin_reussie(CacheIcones& cache, Couleur couleur, const std::string& titre) {
    entete_fin(cache, "ok", couleur, titre);
}

void entete_fin_echec(CacheIcones& cache, Couleur couleur) {
    entete_fin(cache, "erreur", couleur, "La copie n'a pas abouti");
}

// The print and open-folder buttons are drawn only when the copy went into a folder, since both
// act on that folder; otherwise Accueil stands alone. SameLine after each one keeps the buttons on
// a single row.
void boutons_fin_copie(CacheIcones& cache, const std::optional<std::string>& dossier_capture, const Palette& p,
                       ClicsFin& clics) {
    if (dossier_capture) {
        clics.imprimer = bouton_icone(p, cache, "fichier", "Imprimer la fiche", true, true).clique;
        ImGui::SameLine();
        clics.ouvrir = bouton_icone(p, cache, "dossier_ouvrir", "Ouvrir le dossier", false, true).clique;
        ImGui::SameLine();
    }
    clics.accueil = bouton_icone(p, cache, "maison", "Accueil", false, true).clique;
}

// Audit summary card. A verdict of exactly "ok" gives success colours, and any other verdict gives
// the warning background. It counts findings of gravity "block" and "warn" and software with
// verdict "none", and passes the name of the first listed distribution, when there is one, to
// resume_audit as advice.
void carte_audit(EtatAppli& appli, const Audit& audit, float largeur) {
    const Palette& p = appli.palette;
    const bool ok = audit.verdict == "ok";
    const Couleur texte = p.couleur(ok ? Role::Succes : Role::Avertissement);
    debut_carte(p, p.couleur(ok ? Role::FondCarte : Role::FondAvertissement), Marges::egales(16), largeur);
    etiquette(texte_gras(remplir("Audit Linux : {}", {phrase_verdict(audit.verdict)}), 14.0f).avec_couleur(texte),
              largeur - 32);
    std::size_t bloquants = 0, a_surveiller = 0, sans_equivalent = 0;
    for (const auto& constat : audit.constats) {
        if (constat.gravite == "block") ++bloquants;
        if (constat.gravite == "warn") ++a_surveiller;
    }
    for (const auto& logiciel : audit.logiciels)
        if (logiciel.verdict == "none") ++sans_equivalent;
    std::optional<std::string> conseil;
    if (!audit.distributions.empty()) conseil = audit.distributions.front().nom;
    etiquette(texte_normal(resume_audit(bloquants, a_surveiller, sans_equivalent, conseil), 12.5f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              largeur - 32);
    // The link is always drawn, but a click only opens the HTML report when a capture folder
    // exists, because the file is looked for inside that folder; without a folder the click does
    // nothing.
    if (bouton_sans_cadre(texte_gras("Ouvrir le rapport d'audit", 13.0f).avec_couleur(p.couleur(Role::AccentFort)),
                          "rapport_audit") &&
        appli.dossier_capture)
        appli.ouvrir_sur_le_bureau(
            texte_chemin(fs::path(*appli.dossier_capture) / "Passage a Linux - audit.html"),
            "Le rapport d'audit n'a pas pu s'ouvrir :\n{}\n\nOuvre ce fichier dans un navigateur.");
    fin_carte();
}

// The exports sealed into the migration, and what they were wiped from.
void carte_exports_scelles(EtatAppli& appli, const std::vector<std::string>& phrases, float largeur) {
    const Palette& p = appli.palette;
    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16), largeur);
    image(texture_icone(appli.cache_icones, "cadenas", p.couleur(Role::Accent), 18, 1.8f), 18, 18);
    ImGui::SameLine();
    etiquette(texte_gras("Mots de passe des sites", 14.0f));
    for (const auto& phrase : phrases)
        etiquette(texte_normal(remplir("•  {}", {phrase}), 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire)),
                  largeur - 32);
    fin_carte();
}

// The password exports that stayed where they were, in clear.
void carte_exports_laisses(const Palette& p, const std::vector<std::string>& chemins, float largeur) {
    // The scrolled path list grows by one 12-point line (12 × 1.2 = 14.4 px) per path plus 8,
    // capped at 80. For example, 3 paths give 51.2 px, and 6 or more reach the cap and scroll.
    debut_carte(p, p.couleur(Role::FondAvertissement), Marges::egales(16), largeur);
    etiquette(texte_gras(remplir("{} export(s) de mots de passe laissé(s) sur ce PC", {std::to_string(chemins.size())}),
                         14.0f)
                  .avec_couleur(p.couleur(Role::Avertissement)),
              largeur - 32);
    etiquette(texte_normal("Non copiés : un export de mots de passe ne voyage que chiffré, joint à son navigateur à "
                           "l'étape 2. Ils gardent les mots de passe en clair, ici :",
                           12.5f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              largeur - 32);
    const float hauteur = std::min(80.0f, static_cast<float>(chemins.size()) * 12.0f * 1.2f + 8);
    defilement_neuf("##exports_laisses");
    ImGui::BeginChild("##exports_laisses", ImVec2(largeur - 32, hauteur), false, ImGuiWindowFlags_NoBackground);
    for (const auto& chemin : chemins)
        etiquette(texte_normal(chemin, 12.0f).avec_couleur(p.couleur(Role::Avertissement)));
    ImGui::EndChild();
    fin_carte();
}

// Success layout. The title says backup or capture according to the route taken, and the first
// card gives the file and byte totals summed over every manifest element, then one line per
// element.
void variante_reussie(EtatAppli& appli, const RapportCapture& rapport, ClicsFin& clics) {
    const Palette p = appli.palette;
    const Manifeste& m = rapport.manifeste;
    const float largeur = largeur_colonne();
    entete_fin_reussie(appli.cache_icones, p.couleur(Role::Succes),
                       appli.parcours == Parcours::ParcoursSauvegarde ? "Sauvegarde terminée" : "Capture terminée");
    etiquette(texte_normal(remplir("Destination : {}", {appli.libelle_destination}), 14.0f)
                  .avec_couleur(p.couleur(Role::TexteSecondaire)),
              largeur);
    espace(10);

    std::uint64_t fichiers = 0, octets = 0;
    for (const auto& e : m.elements) {
        fichiers += e.fichiers;
        octets += e.taille;
    }
    debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16), largeur);
    etiquette(texte_gras(remplir("{} fichier(s), {}", {grouper_milliers(fichiers), taille_en_texte(octets)}), 16.0f));
    // One text line with spacing per element, plus 4, capped at 200 pixels; longer element lists
    // scroll inside the child.
    const float hauteur_liste =
        std::min(200.0f, static_cast<float>(m.elements.size()) * ImGui::GetTextLineHeightWithSpacing() + 4);
    defilement_neuf("##liste_elements");
    ImGui::BeginChild("##liste_elements", ImVec2(largeur - 32, hauteur_liste), false, ImGuiWindowFlags_NoBackground);
    for (const auto& e : m.elements)
        etiquette(texte_normal(remplir("•  {} — {} fichier(s), {}",
                                       {e.nom, std::to_string(e.fichiers), taille_en_texte(e.taille)}),
                               14.0f)
                      .avec_couleur(p.couleur(Role::TexteSecondaire)));
    ImGui::EndChild();
    if (rapport.copies_par_cliche > 0)
        etiquette(texte_normal("Des fichiers ouverts ont été copiés par cliché Windows.", 12.5f)
                      .avec_couleur(p.couleur(Role::TexteDiscret)));
    fin_carte();

    // One warning card covers both manifest errors and files damaged in transit. Its title gives
    // both full counts, but the list keeps at most 300 lines, errors first, so a long error list
    // can push every damaged file out of view. The list holds pointers into m and rapport, which
    // are not changed while the page is drawn.
    if (!m.erreurs.empty() || !rapport.abimes.empty()) {
        espace(8);
        debut_carte(p, p.couleur(Role::FondAvertissement), Marges::egales(16), largeur);
        etiquette(texte_gras(remplir("{} fichier(s) non copié(s), {} abîmé(s) en route",
                                     {std::to_string(m.erreurs.size()), std::to_string(rapport.abimes.size())}),
                             14.0f)
                      .avec_couleur(p.couleur(Role::Avertissement)));
        std::vector<const std::string*> lignes;
        for (const auto& l : m.erreurs)
            if (lignes.size() < 300) lignes.push_back(&l);
        for (const auto& l : rapport.abimes)
            if (lignes.size() < 300) lignes.push_back(&l);
        // Same height rule as the left-exports list, capped at 120: 10 lines give 152 px, which is
        // capped to 120.
        const float hauteur = std::min(120.0f, static_cast<float>(lignes.size()) * 12.0f * 1.2f + 8);
        defilement_neuf("##non_copies");
        ImGui::BeginChild("##non_copies", ImVec2(largeur - 32, hauteur), false, ImGuiWindowFlags_NoBackground);
        for (const auto* l : lignes) etiquette(texte_normal(*l, 12.0f).avec_couleur(p.couleur(Role::Avertissement)));
        ImGui::EndChild();
        fin_carte();
    }

    if (!rapport.exports.laisses.empty()) {
        espace(8);
        carte_exports_laisses(p, rapport.exports.laisses, largeur);
    }

    if (m.nb_en_ligne > 0) {
        espace(8);
        debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16), largeur);
        etiquette(texte_gras(remplir("{} fichier(s) « en ligne seulement » laissés dans le nuage",
                                     {std::to_string(m.nb_en_ligne)}),
                             14.0f));
        etiquette(texte_normal("OneDrive, Dropbox ou Google Drive : ils n'étaient pas sur le disque. Ils reviennent en "
                               "connectant le même compte sur le nouveau PC. Liste au rapport.",
                               12.5f)
                      .avec_couleur(p.couleur(Role::TexteSecondaire)),
                  largeur - 32);
        fin_carte();
    }

    if (appli.audit_capture) {
        espace(8);
        carte_audit(appli, *appli.audit_capture, largeur);
    }

    if (!rapport.exports.scelles.empty()) {
        espace(8);
        carte_exports_scelles(appli, rapport.exports.scelles, largeur);
    }

    // The protection code card needs both a capture folder and a temoin in the manifest.
    if (appli.dossier_capture && m.temoin) {
        espace(8);
        debut_carte(p, p.couleur(Role::FondCarte), Marges::egales(16), largeur);
        ligne_code_protection(appli.cache_icones, p.couleur(Role::Accent), appli.code_protection);
        fin_carte();
    }

    if (!rapport.recu_confirme) {
        // Every byte reached the new PC, which checks and keeps them whether or
        // not this PC waits: its screen says how the transfer ended.
        espace(8);
        debut_carte(p, p.couleur(Role::FondAvertissement), Marges::egales(16), largeur);
        etiquette(texte_gras("Confirmation du nouveau PC non attendue", 14.0f).avec_couleur(p.couleur(Role::Avertissement)),
                  largeur - 32);
        etiquette(texte_normal("Tout a été envoyé, puis « Annuler » a arrêté l'attente de sa confirmation. Le nouveau "
                               "PC vérifie et garde ce qu'il a reçu : son écran dit si la réception est complète.",
                               12.5f)
                      .avec_couleur(p.couleur(Role::TexteSecondaire)),
                  largeur - 32);
        fin_carte();
    }

    espace(8);
    // The next-step sentence is checked in this order: direct transfer not confirmed, direct
    // transfer confirmed, folder for a backup, folder for a capture. For example, with no folder
    // and recu_confirme true, the second sentence is chosen.
    const char* suite =
        !appli.dossier_capture && !rapport.recu_confirme
            ? "Sur le nouveau PC : une fois la réception terminée, continuer la restauration."
        : !appli.dossier_capture ? "Le nouveau PC a reçu les données : continuer la restauration sur le nouveau PC."
        : appli.parcours == Parcours::ParcoursSauvegarde
            ? "Après la réinstallation de Windows : brancher ce disque, ouvrir Brenvik Vodezevur > « Restaurer »."
            : "Sur le nouveau PC : ouvrir Brenvik Vodezevur > « Restaurer » > depuis un dossier.";
    etiquette(texte_normal(suite, 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire)), largeur);
    espace(12);
    boutons_fin_copie(appli.cache_icones, appli.dossier_capture, p, clics);
    if (appli.controle && appli.controle->etape == Etape::PageFinCopie) {
        // While the audit is read back, beside the buttons: they stay where they are
        // when the folder holds no audit.
        ImGui::SameLine(0.0f, 14.0f);
        // Centres the 14-point text against the 36-pixel buttons: (36 - 16.8) / 2 = 9.6 px down.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (36 - 14 * 1.2f) * 0.5f);
        etiquette(texte_normal(appli.controle->texte, 14.0f).avec_couleur(p.couleur(Role::TexteSecondaire)));
    }
}

// Failure layout: the error text, a note that relaunching into the same folder resumes (only when
// the target was a folder), and a Revenir button.
void variante_echec(EtatAppli& appli, const std::string& erreur, ClicsFin& clics) {
    const Palette p = appli.palette;
    const float largeur = largeur_colonne();
    entete_fin_echec(appli.cache_icones, p.couleur(Role::Avertissement));
    espace(8);
    etiquette(texte_normal(erreur, 14.0f), largeur);
    espace(4);
    if (appli.dossier_capture)
        etiquette(texte_normal("Relancer la copie vers le même dossier reprend là où elle s'est arrêtée.", 14.0f)
                      .avec_couleur(p.couleur(Role::TexteSecondaire)),
                  largeur);
    espace(12);
    clics.revenir = bouton_icone(p, appli.cache_icones, "retour", "Revenir", true, true).clique;
}

}  // namespace

// Draws nothing until a result exists. The click handlers run after either layout has been drawn;
// opening the folder checks again that a folder is set, and Revenir returns to the destination
// page.
void page_fin_copie(EtatAppli& appli) {
    if (!appli.fin_capture) return;
    ClicsFin clics;
    if (appli.fin_capture->ok())
        variante_reussie(appli, appli.fin_capture->valeur(), clics);
    else
        variante_echec(appli, appli.fin_capture->erreur(), clics);

    if (clics.ouvrir && appli.dossier_capture)
        appli.ouvrir_sur_le_bureau(*appli.dossier_capture, EtatAppli::dossier_non_ouvert);
    if (clics.imprimer) appli.imprimer_fiche();
    if (clics.accueil) revenir_accueil(appli);
    if (clics.revenir) appli.etape = Etape::PageDestination;
}

}  // namespace bv
