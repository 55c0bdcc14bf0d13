// The last page of a restoration: what was done, the site-password files to
// import, what is left to do by hand, the printable report and the PC profile
// for Ostaro.

#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "restauration/rapport_migration.hpp"
#include "travaux/outils_restauration.hpp"
#include "ui/cadres.hpp"
#include "ui/pages.hpp"
#include "ui/widgets.hpp"
#include "veille/veille.hpp"
#include "vers_linux/bureau.hpp"

namespace bv {

namespace {

// What the page asked for while it was drawn, carried out afterwards.
struct ActionsRapport {
    std::optional<FichierMotsDePasse> import;
    bool effacer = false;
    bool rapport = false;
    bool ostaro = false;
    bool accueil = false;
};

// One software result as the summary shows it, whichever system installed it.
struct ResultatInstallation {
    std::string nom;
    std::string id;
    std::string message;
    bool echec = false;
};

// Puts Windows-side and Linux-side installs into one list, Windows first; the Linux results fill
// id with the package name.
std::vector<ResultatInstallation> resultats_installation(const FinRestauration& fin) {
    std::vector<ResultatInstallation> resultats;
    for (const auto& r : fin.installations)
        resultats.push_back({r.nom, r.id, r.message, r.statut == StatutInstallation::Echec});
    for (const auto& r : fin.installations_linux)
        resultats.push_back({r.nom, r.paquet, r.message, r.statut == StatutInstallation::Echec});
    return resultats;
}

// The text width is the available width minus 16-pixel margins on each side. Anything that did not
// fail counts as done: 5 results with 1 failure read "4 sur 5", and the failure is listed with its
// id when it has no name.
void carte_resume(const FinRestauration& fin, const Palette& palette) {
    const float largeur = ImGui::GetContentRegionAvail().x - 32.0f;
    debut_carte(palette, palette.couleur(Role::FondCarte), Marges::egales(16.0f), largeur + 32.0f);
    const auto resultats = resultats_installation(fin);
    if (!resultats.empty()) {
        const auto reussis = std::count_if(resultats.begin(), resultats.end(),
                                           [](const ResultatInstallation& r) { return !r.echec; });
        etiquette_marquee("•  ",
                          texte_normal(remplir("Logiciels : {} sur {} installé(s) ou déjà présent(s)",
                                               {std::to_string(reussis), std::to_string(resultats.size())}),
                                       14.0f),
                          largeur);
        for (const auto& r : resultats)
            if (r.echec)
                etiquette_marquee("      ✘ ",
                                  texte_normal(remplir("{} — {}", {r.nom.empty() ? r.id : r.nom, r.message}), 14.0f)
                                      .avec_couleur(palette.couleur(Role::Avertissement)),
                                  largeur);
    }
    for (const auto& ligne : fin.rapport.lignes)
        etiquette_marquee("•  ", texte_normal(remplir("{} : {}", {ligne.libelle, ligne.texte}), 14.0f), largeur);
    fin_carte();
}

// Each file row is indented 26 px. Each link is named "##import", so PushID(i) keeps them apart,
// and a click stores a copy of the file in actions to be handled after drawing.
void carte_mots_de_passe(const RapportRestauration& rapport, EtatAppli& appli, const Palette& palette,
                         ActionsRapport& actions) {
    const float largeur = ImGui::GetContentRegionAvail().x - 32.0f;
    debut_carte(palette, palette.couleur(Role::FondCarte), Marges::egales(16.0f), largeur + 32.0f);
    image(texture_icone(appli.cache_icones, "cadenas", palette.couleur(Role::Accent), 18.0f, 1.8f), 18.0f, 18.0f);
    ImGui::SameLine(0.0f, 8.0f);
    etiquette(texte_gras("Mots de passe des sites à importer", 14.0f));
    etiquette(texte_normal("Dans le navigateur : page des mots de passe > Importer > choisir le fichier. Puis effacer "
                           "les fichiers.",
                           12.5f)
                  .avec_couleur(palette.couleur(Role::TexteSecondaire)),
              largeur);
    for (std::size_t i = 0; i < rapport.fichiers_mots_de_passe.size(); ++i) {
        const auto& fichier = rapport.fichiers_mots_de_passe[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Dummy(ImVec2(26.0f, 0.0f));
        ImGui::SameLine(0.0f, 0.0f);
        etiquette(texte_normal(nom_affiche_navigateur(fichier.navigateur), 14.0f));
        ImGui::SameLine(0.0f, 12.0f);
        if (bouton_sans_cadre(texte_gras("Ouvrir l'import", 13.0f).avec_couleur(palette.couleur(Role::AccentFort)),
                              "##import"))
            actions.import = fichier;
        ImGui::PopID();
    }
    espace(4);
    if (bouton_icone(palette, appli.cache_icones, "corbeille", "Effacer les fichiers de mots de passe", false, true)
            .clique)
        actions.effacer = true;
    fin_carte();
}

void carte_a_faire(const RapportRestauration& rapport, const Palette& palette) {
    const float largeur = ImGui::GetContentRegionAvail().x - 32.0f;
    debut_carte(palette, palette.couleur(Role::FondCarte), Marges::egales(16.0f), largeur + 32.0f);
    etiquette(texte_gras("À faire", 14.0f));
    for (const auto& ligne : rapport.a_faire)
        etiquette_marquee("•  ", texte_normal(ligne, 14.0f).avec_couleur(palette.couleur(Role::TexteSecondaire)),
                          largeur);
    // An account with no server is shown as "serveur automatique".
    for (const auto& compte : rapport.comptes)
        etiquette_marquee("      ",
                          texte_normal(remplir("{} — {} ({})", {compte.nom, compte.genre,
                                                                compte.serveur.empty()
                                                                    ? std::string("serveur automatique")
                                                                    : compte.serveur}),
                                       12.5f)
                              .avec_couleur(palette.couleur(Role::TexteSecondaire)),
                          largeur);
    fin_carte();
}

}  // namespace

// On Linux it launches the export's own browser at the address import_linux gives, or shows a
// dialog naming the browser and suggesting another. Elsewhere it launches the installed browser on
// its password page when it finds one and does nothing otherwise. In both cases it then opens the
// file's folder so the file can be picked in the import dialog.
void ouvrir_import(EtatAppli& appli, const FichierMotsDePasse& fichier) {
    if (appli.sur_linux) {
        // The browser the export came from: the passwords go back where the person kept them.
        if (const auto import = import_linux(fichier.navigateur))
            lancer_sans_attendre({import->programme, import->adresse});
        else
            appli.dialogue = DialogueMessage{
                remplir("{} n'est pas installé sur ce PC : l'installer, ou importer le fichier dans un autre "
                        "navigateur (Firefox : about:logins > ⋯ > Importer depuis un fichier).",
                        {nom_affiche_navigateur(fichier.navigateur)})};
    } else if (const Navigateur* n = navigateur_par_id(fichier.navigateur)) {
        if (auto programme = trouver_navigateur(n->chemins_programme))
            lancer_sans_attendre({programme->string(), std::string(n->gestionnaire_mdp)});
    }
    if (fichier.chemin.has_parent_path())
        appli.ouvrir_sur_le_bureau(fichier.chemin.parent_path().string(), EtatAppli::dossier_non_ouvert);
}

namespace {

void page_echec(EtatAppli& appli, const std::string& erreur, const Palette& palette) {
    etiquette(texte_gras("La restauration n'a pas abouti", 26.0f).avec_couleur(palette.couleur(Role::Avertissement)));
    etiquette(texte_normal(erreur, 14.0f), ImGui::GetContentRegionAvail().x);
    espace(10);
    // Going back leads to the choice of a restoration source.
    if (bouton_texte(palette, "Revenir", true).clique) appli.etape = Etape::PageChoixRestauration;
}

}  // namespace

void page_rapport(EtatAppli& appli) {
    const Palette palette = appli.palette;
    if (!appli.rapport_restauration) return;
    if (!appli.rapport_restauration->ok()) {
        page_echec(appli, appli.rapport_restauration->erreur(), palette);
        return;
    }
    const FinRestauration& fin = **appli.rapport_restauration;
    const RapportRestauration& rapport = fin.rapport;
    ActionsRapport actions;

    image(texture_icone(appli.cache_icones, "ok", palette.couleur(Role::Succes), 34.0f, 1.6f), 34.0f, 34.0f);
    ImGui::SameLine(0.0f, 10.0f);
    etiquette(texte_gras("Vodezevur terminée", 26.0f).avec_couleur(palette.couleur(Role::Succes)));
    espace(10);

    // The cards scroll only when they are taller than the room above the
    // buttons; otherwise the buttons follow them. Their height is the one
    // measured in the previous frame.
    const float hauteur_max = std::max(ImGui::GetContentRegionAvail().y - 70.0f, 200.0f);
    // The group height is kept in ImGui state storage, which persists across frames. The first
    // frame reads 0, so it never scrolls, and a change in height takes effect one frame later.
    ImGuiStorage* memoire = ImGui::GetStateStorage();
    const ImGuiID id_hauteur = ImGui::GetID("##hauteur_cartes");
    const bool defile = memoire->GetFloat(id_hauteur, 0.0f) > hauteur_max;
    if (defile) {
        defilement_neuf("cartes_rapport");
        ImGui::BeginChild("cartes_rapport", ImVec2(0, hauteur_max), false);
    }
    ImGui::BeginGroup();
    carte_resume(fin, palette);
    if (!rapport.fichiers_mots_de_passe.empty()) {
        espace(8);
        carte_mots_de_passe(rapport, appli, palette, actions);
    }
    if (!rapport.a_faire.empty() || !rapport.comptes.empty()) {
        espace(8);
        carte_a_faire(rapport, palette);
    }
    // Files not copied and files not intact are counted together; the details stay in the report.
    if (const std::size_t abimes = rapport.non_copies.size() + rapport.non_intacts.size(); abimes > 0) {
        espace(8);
        etiquette(
            texte_normal(remplir("{} élément(s) non copié(s) ou abîmé(s) — voir le rapport.", {std::to_string(abimes)}),
                         14.0f)
                .avec_couleur(palette.couleur(Role::Avertissement)),
            ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndGroup();
    // Called right after EndGroup, the item rect is the whole group, so this stores the height of
    // the cards.
    memoire->SetFloat(id_hauteur, ImGui::GetItemRectSize().y);
    if (defile) ImGui::EndChild();

    espace(10);
    if (bouton_icone(palette, appli.cache_icones, "fichier", "Voir / imprimer le rapport", true, true).clique)
        actions.rapport = true;
    // Drawn only when the optional flag holds true; an unset flag counts as false.
    if (appli.profil_ostaro.value_or(false)) {
        ImGui::SameLine(0.0f, 10.0f);
        if (bouton_texte(palette, "Enregistrer comme profil Ostaro…", false).clique) actions.ostaro = true;
    }
    ImGui::SameLine(0.0f, 10.0f);
    if (bouton_icone(palette, appli.cache_icones, "maison", "Accueil", false, true).clique) actions.accueil = true;

    // The actions run in this order after the page is drawn, and at most one button is clicked in
    // a frame.
    if (actions.import) ouvrir_import(appli, *actions.import);
    if (actions.effacer) appli.effacer_exports();
    if (actions.rapport) appli.enregistrer_rapport();
    if (actions.ostaro)
        appli.choisir_chemin({"Dossier « profils » de Brenvik Ostaro", true, {}, {}, {}},
                             [](EtatAppli& a, fs::path dossier) { a.exporter_ostaro(std::move(dossier)); });
    // A click on Accueil is dropped while a progress page is set. Otherwise it stops and drops any
    // reception still running, asks the estimate to stop, deletes the password exports, and only
    // then goes home.
    if (actions.accueil && !appli.page_progression) {
        if (appli.reception) {
            appli.reception->etat->arreter();
            appli.reception.reset();
        }
        appli.annuler_estimation->store(true);
        appli.effacer_exports();
        appli.etape = Etape::PageAccueil;
    }
}

}  // namespace bv
