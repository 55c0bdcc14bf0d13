// The old PC's launchers: each turns a click into state changes and, where work
// is needed, one detached worker holding copies of what it needs.

#include <chrono>
#include <system_error>
#include <thread>

#include "capture/mots_de_passe.hpp"
#include "capture/session.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "reseau/capture_reseau.hpp"
#include "ui/appli.hpp"
#include "ui/selecteur.hpp"

namespace bv {

namespace {

// Only digits survive: a code typed as "123 456" is the six digits.
std::string chiffres_seuls(std::string_view texte) {
    std::string chiffres;
    // Only ASCII '0' to '9' are kept, so "12-34" gives "1234" and a text without digits gives "".
    for (char c : texte)
        if (c >= '0' && c <= '9') chiffres += c;
    return chiffres;
}

}  // namespace

void EtatAppli::commencer_parcours(Parcours choix) {
    parcours = choix;
    // A restoration only moves to the source page. The other flows go on to the cleaning page and
    // start its analysis.
    if (choix == Parcours::ParcoursRestauration) {
        etape = Etape::PageSource;
        return;
    }
    // The destination starts back on a folder and not the network, because lancer_capture picks
    // its worker from this flag.
    vers_reseau = false;
    etape = Etape::PageNettoyage;
    // The list kept from an earlier flow is measured again: its files may have
    // changed since, and the way home stopped the scan it had.
    if (!elements.empty()) {
        // The old worker's flag is set first, and estimer_tailles then makes a fresh flag. The
        // earlier scan stops while the new one is not cancelled.
        annuler_estimation->store(true);
        estimer_tailles();
    }

    // The application caches never appear in this step.
    std::vector<ArticleNettoyage> gardes;
    for (const auto& article : catalogue_nettoyage())
        if (article.disponible && article.groupe != "Applications") gardes.push_back(article);
    // articles_coches follows articles_nettoyage index by index and starts from each article's
    // default tick.
    articles_coches.clear();
    for (const auto& article : gardes) articles_coches.push_back(article.coche);
    {
        // The analysis worker writes this same vector, so the lock is held. There is one empty
        // slot per kept article.
        std::lock_guard garde(resultats_analyse->verrou);
        resultats_analyse->tailles.assign(gardes.size(), std::nullopt);
    }
    // The flag is cleared before the thread starts, so the cleaning page keeps repainting until
    // the worker sets it.
    analyse_finie->store(false);
    std::vector<ArticleNettoyage> copies;
    // The worker gets its own copies while the page keeps the originals, so the two never share an
    // article.
    for (const auto& article : gardes) copies.push_back(copier_article_nettoyage(article));
    articles_nettoyage = std::move(gardes);
    std::thread(fil_analyse_nettoyage, std::move(copies), resultats_analyse, analyse_finie).detach();
}

void EtatAppli::choisir_profil_source(std::filesystem::path profil, bool de_ce_pc, bool tester_session) {
    annuler_estimation->store(true);
    // The profile counts as the running session only when asked and when its path has the same key
    // as the home folder.
    session_actuelle = tester_session && cle_chemin(profil) == cle_chemin(dossier_maison());
    profil_de_ce_pc = de_ce_pc;
    dossier_profil = texte_chemin(profil);

    elements = catalogue_elements(profil, session_actuelle);
    elements_coches.clear();
    for (const auto& element : elements) elements_coches.push_back(element.coche);

    exports_mdp.clear();
    if (session_actuelle) {
        for (const Navigateur& navigateur : navigateurs_connus()) {
            if (!navigateur.mdp_lies) continue;
            std::error_code erreur;
            // The error_code keeps a filesystem failure from throwing: an unreadable browser
            // folder is just skipped. Each line starts with no file until one is chosen.
            if (!std::filesystem::is_directory(dossier_navigateur(profil, navigateur), erreur)) continue;
            exports_mdp.push_back(ExportMotsDePasse{std::nullopt, std::string(navigateur.id),
                                                    std::string(navigateur.libelle),
                                                    std::string(navigateur.gestionnaire_mdp)});
        }
    }
    estimer_tailles();
}

void EtatAppli::estimer_tailles() {
    // Each estimate gets a new flag and result. A cancelled worker still holds the old ones, so it
    // can never write into this estimate.
    annuler_estimation = std::make_shared<std::atomic<bool>>(false);
    estimation_tailles = std::make_shared<EstimationTailles>(elements.size());
    std::thread(fil_estimation_tailles, elements, annuler_estimation, estimation_tailles).detach();
}

std::vector<Element> EtatAppli::elements_choisis() {
    // The lock keeps the worker from writing sizes while they are copied. Only indexes present in
    // both lists are read.
    std::lock_guard garde(estimation_tailles->verrou);
    std::vector<Element> choisis;
    const std::size_t n = std::min(elements.size(), elements_coches.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!elements_coches[i]) continue;
        Element copie = elements[i];
        // A measured size and file count replace the element's own. Without a measurement, the
        // copy keeps what it had.
        if (i < estimation_tailles->tailles.size() && estimation_tailles->tailles[i]) {
            copie.taille_estimee = estimation_tailles->tailles[i]->octets;
            copie.fichiers_estimes = estimation_tailles->tailles[i]->fichiers;
        }
        choisis.push_back(std::move(copie));
    }
    return choisis;
}

void EtatAppli::lancer_capture(std::vector<Element> choisis) {
    annuler_estimation->store(true);
    std::uint64_t total = 0;
    // An unknown size counts as 0: 2 GB plus one unknown gives a total of 2 GB.
    for (const auto& element : choisis) total += element.taille_estimee.value_or(0);
    auto progression = std::make_shared<Progression>(total);
    // Over the network the typed code is used with its spaces and dashes dropped. A folder capture
    // uses code_protection.
    const std::string code = vers_reseau ? chiffres_seuls(code_saisi) : code_protection;

    OptionsCapture options;
    options.elements = std::move(choisis);
    options.dossier_profil = dossier_profil;
    options.mode = parcours == Parcours::ParcoursSauvegarde ? "formatage" : "migration";
    options.client = sans_blancs(client);
    options.technicien = sans_blancs(technicien);
    std::vector<std::pair<std::optional<std::filesystem::path>, std::string>> lignes;
    for (const auto& ligne : exports_mdp) lignes.emplace_back(ligne.fichier, ligne.navigateur);
    // The paths as they are: a name that is not valid text must still be read.
    options.fichiers_mots_de_passe = iterer_paires_textes(lignes);
    options.code = code;
    options.octets_liberes = octets_liberes;
    options.cliche_windows = cliche_windows;
    options.effacer_exports_clairs = effacer_exports_clairs;

    resultat_capture = std::make_shared<EmplacementCapture>();
    if (vers_reseau) {
        const std::string adresse = sans_blancs(adresse_saisie);
        libelle_destination = remplir("nouveau PC ({})", {adresse});
        // With no capture folder, finir_capture skips reading the audit.
        dossier_capture.reset();
        std::thread(fil_capture_reseau, adresse, code, std::move(options), progression, resultat_capture, total,
                    session_actuelle)
            .detach();
    } else {
        // The folder name joins the computer name, the profile folder's name and the local date.
        // It is slugified and placed under the typed destination, with blanks trimmed.
        const std::string nom = slugifier(remplir("Migration_{}_{}_{}", {nom_ordinateur(), nom_de_fichier(dossier_profil),
                                                                          date_locale("%Y-%m-%d")}));
        const std::filesystem::path destination = std::filesystem::path(sans_blancs(dossier_destination)) / nom;
        libelle_destination = texte_chemin(destination);
        dossier_capture = libelle_destination;
        std::thread(fil_capture_dossier, destination, std::move(options), progression, resultat_capture,
                    session_actuelle)
            .detach();
    }
    afficher_progression(progression,
                         parcours == Parcours::ParcoursSauvegarde ? "Sauvegarde en cours" : "Capture en cours",
                         remplir("Vers : {}", {libelle_destination}), TravailFini::FiniCapture);
}

void EtatAppli::afficher_progression(std::shared_ptr<Progression> progression, std::string titre,
                                     std::string sous_titre, TravailFini travail) {
    page_progression.reset();
    page_progression = PageProgression{std::move(titre), std::move(sous_titre), {}, std::move(progression), travail};
    etape = Etape::PageCopie;
}

void EtatAppli::fermer_programmes(const std::vector<std::string>& programmes) {
    for (const auto& programme : programmes) {
        // Its outputs are read to the end and ignored; a failure to start is ignored too.
        (void)lancer_et_lire({"taskkill", "/IM", programme, "/F", "/T"});
    }
    // The pause gives the killed programs time to exit before the caller goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

void EtatAppli::choisir_export_mots_de_passe(std::size_t ligne) {
    // A line out of range is ignored. A cancelled chooser leaves the earlier file in place.
    if (ligne >= exports_mdp.size()) return;
    auto choisi = choisir_fichier("Fichier des mots de passe exporté (.csv)", "Fichier CSV", "csv",
                                  dossier_connu(dossier_profil, "Téléchargements"));
    if (choisi) exports_mdp[ligne].fichier = std::move(*choisi);
}

}  // namespace bv
