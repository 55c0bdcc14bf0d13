// The old PC's launchers: each turns a click into state changes and, where work
// is needed, one task holding copies of what it needs.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "capture/mots_de_passe.hpp"
#include "capture/session.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "fiches/fiches.hpp"
#include "reseau/capture_reseau.hpp"
#include "travaux/fichiers_prives.hpp"
#include "travaux/travaux.hpp"
#include "veille/veille.hpp"

namespace bv {

namespace {

// Only digits survive: a code typed as "123 456" is the six digits.
std::string chiffres_seuls(std::string_view texte) {
    std::string chiffres;
    for (char c : texte)
        if (c >= '0' && c <= '9') chiffres += c;
    return chiffres;
}

}  // namespace

void EtatTravaux::commencer_parcours(Parcours choix) {
    parcours = choix;
    if (choix == Parcours::ParcoursRestauration) {
        etape = Etape::PageSource;
        return;
    }
    vers_reseau = false;
    etape = Etape::PageNettoyage;
    // The list kept from an earlier flow is measured again: its files may have
    // changed since, and the way home stopped the scan it had.
    if (!elements.empty()) {
        annuler_estimation->store(true);
        estimer_tailles();
    }

    // The list looks at the home folder's caches, which may lie on a disk that
    // does not answer: it is read on a task, and until it comes the page waits
    // as for the analysis that follows. Fresh slots: an analysis of an earlier
    // flow, still running, fills its own.
    articles_nettoyage.clear();
    articles_coches.clear();
    bilan_nettoyage.reset();
    resultats_analyse = std::make_shared<ResultatsAnalyse>();
    analyse_finie = std::make_shared<std::atomic<bool>>(false);
    lecture_nettoyage.abandonner();
    lecture_nettoyage = taches.calculer<std::vector<ArticleNettoyage>>([](const std::atomic<bool>&) {
        // The application caches never appear in this step.
        std::vector<ArticleNettoyage> gardes;
        for (auto& article : catalogue_nettoyage())
            if (article.disponible && article.groupe != "Applications") gardes.push_back(std::move(article));
        return gardes;
    });
}

void EtatTravaux::relever_lecture_nettoyage() {
    if (!lecture_nettoyage.en_cours()) return;
    if (etape != Etape::PageNettoyage) {
        lecture_nettoyage.abandonner();
        return;
    }
    auto gardes = lecture_nettoyage.prendre();
    if (!gardes) return;
    articles_coches.clear();
    for (const auto& article : *gardes) articles_coches.push_back(article.coche);
    {
        std::lock_guard garde(resultats_analyse->verrou);
        resultats_analyse->tailles.assign(gardes->size(), std::nullopt);
    }
    analyse_finie->store(false);
    std::vector<ArticleNettoyage> copies;
    for (const auto& article : *gardes) copies.push_back(copier_article_nettoyage(article));
    articles_nettoyage = std::move(*gardes);
    // Once started, the analysis is not cancelled: it only measures.
    taches.lancer([copies = std::move(copies), resultats = resultats_analyse, finie = analyse_finie]() mutable {
        fil_analyse_nettoyage(std::move(copies), resultats, finie);
    });
}

void EtatTravaux::lancer_nettoyage(std::vector<ArticleNettoyage> choisis, std::uint64_t total) {
    auto progression = std::make_shared<Progression>(total);
    resultat_nettoyage = std::make_shared<EmplacementNettoyage>();
    // "Annuler" stops it between items and files; the administrator batch, once
    // authorised, runs to its end.
    taches.lancer(
        [choisis = std::move(choisis), progression, bilan = resultat_nettoyage]() mutable {
            fil_nettoyage(std::move(choisis), progression, bilan);
        },
        [progression] { progression->annuler = true; });
    afficher_progression(progression, "Nettoyage en cours", "Suppression des caches et fichiers temporaires",
                         TravailFini::FiniNettoyage);
}

namespace {

bool est_session_actuelle(const std::filesystem::path& profil, bool tester_session) {
    return tester_session && cle_chemin(profil) == cle_chemin(dossier_maison());
}

ExportMotsDePasse ligne_export(const Navigateur& navigateur) {
    // The Firefox family lists no address of its own: its password page is about:logins.
    const std::string_view adresse = navigateur.gestionnaire_mdp.empty() ? "about:logins" : navigateur.gestionnaire_mdp;
    return ExportMotsDePasse{std::nullopt, std::string(navigateur.id), std::string(navigateur.libelle),
                             std::string(adresse)};
}

// Everything a profile's list is made of that lies on its disk.
ProfilLu lire_profil(const std::filesystem::path& profil, bool session_actuelle) {
    ProfilLu lu;
    lu.elements = catalogue_elements(profil, session_actuelle);
    if (!session_actuelle) return lu;
    for (const Navigateur& navigateur : navigateurs_connus()) {
        std::error_code erreur;
        if (!std::filesystem::is_directory(dossier_navigateur(profil, navigateur), erreur)) continue;
        if (!navigateur.mdp_lies) {
            // The Firefox family: its first browser present takes a Firefox export.
            if (!lu.ligne_firefox) lu.ligne_firefox = ligne_export(navigateur);
            continue;
        }
        lu.exports.push_back(ligne_export(navigateur));
    }
    // A Firefox export met on a PC without Firefox's folder: Firefox's own row.
    if (!lu.ligne_firefox)
        if (const Navigateur* firefox = navigateur_par_id("firefox")) lu.ligne_firefox = ligne_export(*firefox);
    return lu;
}

void adopter_profil(EtatTravaux& appli, const std::filesystem::path& profil, bool de_ce_pc, bool session_actuelle,
                    ProfilLu lu) {
    appli.annuler_estimation->store(true);
    appli.profil_non_lu.reset();
    appli.session_actuelle = session_actuelle;
    appli.profil_de_ce_pc = de_ce_pc;
    appli.dossier_profil = texte_chemin(profil);
    appli.elements = std::move(lu.elements);
    appli.elements_coches.clear();
    for (const auto& element : appli.elements) appli.elements_coches.push_back(element.coche);
    appli.exports_mdp = std::move(lu.exports);
    appli.ligne_firefox = std::move(lu.ligne_firefox);
    appli.estimer_tailles();
}

}  // namespace

void EtatTravaux::choisir_profil_source(std::filesystem::path profil, bool de_ce_pc, bool tester_session) {
    // A read still running for a click would replace this profile when it answers.
    if (lecture_profil) lecture_profil->lu.abandonner();
    lecture_profil.reset();
    const bool session = est_session_actuelle(profil, tester_session);
    adopter_profil(*this, profil, de_ce_pc, session, lire_profil(profil, session));
}

void EtatTravaux::lancer_lecture_profil(std::filesystem::path profil, bool de_ce_pc, bool tester_session) {
    if (lecture_profil) lecture_profil->lu.abandonner();
    profil_non_lu.reset();
    const bool session = est_session_actuelle(profil, tester_session);
    // What a disk that does not answer holds stays with its thread; the window goes on without it.
    auto lu = taches.calculer<ProfilLu>(
        [profil, session](const std::atomic<bool>&) { return lire_profil(profil, session); });
    lecture_profil = LectureProfil{std::move(profil), de_ce_pc, session, std::move(lu)};
}

void EtatTravaux::relever_lecture_profil() {
    if (!lecture_profil) return;
    if (etape != Etape::PageChoixElements) {
        lecture_profil->lu.abandonner();
        lecture_profil.reset();
        return;
    }
    auto lu = lecture_profil->lu.prendre();
    if (!lu) return;
    const LectureProfil lecture = std::move(*lecture_profil);
    lecture_profil.reset();
    adopter_profil(*this, lecture.dossier, lecture.de_ce_pc, lecture.session_actuelle, std::move(*lu));
}

void EtatTravaux::estimer_tailles() {
    annuler_estimation = std::make_shared<std::atomic<bool>>(false);
    estimation_tailles = std::make_shared<EstimationTailles>(elements.size());
    taches.lancer(
        [copies = elements, annuler = annuler_estimation, estimation = estimation_tailles]() mutable {
            fil_estimation_tailles(std::move(copies), annuler, estimation);
        },
        [annuler = annuler_estimation] { *annuler = true; });
}

std::vector<Element> EtatTravaux::elements_choisis() {
    std::lock_guard garde(estimation_tailles->verrou);
    std::vector<Element> choisis;
    const std::size_t n = std::min(elements.size(), elements_coches.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!elements_coches[i]) continue;
        Element copie = elements[i];
        if (i < estimation_tailles->tailles.size() && estimation_tailles->tailles[i]) {
            copie.taille_estimee = estimation_tailles->tailles[i]->octets;
            copie.fichiers_estimes = estimation_tailles->tailles[i]->fichiers;
        }
        choisis.push_back(std::move(copie));
    }
    return choisis;
}

void EtatTravaux::lancer_capture(std::vector<Element> choisis) {
    annuler_estimation->store(true);
    std::uint64_t total = 0;
    for (const auto& element : choisis) total += element.taille_estimee.value_or(0);
    auto progression = std::make_shared<Progression>(total);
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
    for (const auto& ligne : exports_mdp)
        if (ligne.fichier && ligne.identite) options.identites_exports[ligne.fichier->native()] = *ligne.identite;
    options.code = code;
    options.octets_liberes = octets_liberes;
    options.cliche_windows = cliche_windows;
    options.effacer_exports_clairs = effacer_exports_clairs;

    resultat_capture = std::make_shared<EmplacementCapture>();
    if (vers_reseau) {
        const std::string adresse = sans_blancs(adresse_saisie);
        libelle_destination = remplir("nouveau PC ({})", {adresse});
        dossier_capture.reset();
        taches.lancer(
            [adresse, code, options = std::move(options), progression, resultat = resultat_capture, total,
             session = session_actuelle]() mutable {
                fil_capture_reseau(adresse, code, std::move(options), progression, resultat, total, session);
            },
            [progression] { progression->annuler = true; });
    } else {
        const std::string nom = slugifier(remplir("Migration_{}_{}_{}", {nom_ordinateur(), nom_de_fichier(dossier_profil),
                                                                          date_locale("%Y-%m-%d")}));
        const std::filesystem::path destination = std::filesystem::path(sans_blancs(dossier_destination)) / nom;
        libelle_destination = texte_chemin(destination);
        dossier_capture = libelle_destination;
        taches.lancer(
            [destination, options = std::move(options), progression, resultat = resultat_capture,
             session = session_actuelle]() mutable {
                fil_capture_dossier(destination, std::move(options), progression, resultat, session);
            },
            [progression] { progression->annuler = true; });
    }
    afficher_progression(progression,
                         parcours == Parcours::ParcoursSauvegarde ? "Sauvegarde en cours" : "Capture en cours",
                         remplir("Vers : {}", {libelle_destination}), TravailFini::FiniCapture);
}

void EtatTravaux::lancer_recherche() {
    recherche_en_cours = true;
    // A new slot: the answer of an earlier search is never taken for this one.
    decouverte = std::make_shared<ResultatDecouverte>();
    taches.lancer([resultat = decouverte] { fil_decouverte(resultat); });
}

void EtatTravaux::afficher_progression(std::shared_ptr<Progression> progression, std::string titre,
                                       std::string sous_titre, TravailFini travail) {
    page_progression.reset();
    page_progression = PageProgression{std::move(titre), std::move(sous_titre), {}, std::move(progression), travail};
    etape = Etape::PageCopie;
}

void fermer_programmes_maintenant(const std::vector<std::string>& programmes, const std::atomic<bool>& annule) {
    using horloge = std::chrono::steady_clock;
    const auto limite = horloge::now() + delai_fermeture_programmes;
    for (const auto& programme : programmes) {
        const auto reste = std::chrono::ceil<std::chrono::seconds>(limite - horloge::now()).count();
        if (annule || reste <= 0) break;
        // Its outputs are read to the end and ignored; a failure to start is ignored too.
        (void)lancer_et_lire({"taskkill", "/IM", programme, "/F", "/T"}, static_cast<unsigned>(reste), &annule);
    }
    const auto fin = horloge::now() + std::chrono::milliseconds(1500);
    while (!annule && horloge::now() < fin) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::optional<std::set<std::string>> programmes_en_cours_au_plus(std::chrono::milliseconds limite) {
    struct Liste {
        std::mutex verrou;
        std::condition_variable prete;
        std::optional<std::set<std::string>> noms;
    };
    auto liste = std::make_shared<Liste>();
    // A walk held in the kernel stays with its thread; the caller goes on without it.
    std::thread([liste] {
        auto noms = processus_en_cours();
        std::lock_guard garde(liste->verrou);
        liste->noms = std::move(noms);
        liste->prete.notify_all();
    }).detach();
    std::unique_lock garde(liste->verrou);
    liste->prete.wait_for(garde, limite, [&] { return liste->noms.has_value(); });
    return liste->noms;
}

void EtatTravaux::fermer_programmes(std::function<std::vector<std::string>()> a_fermer,
                                    std::function<bool(const EtatTravaux&)> toujours_voulu,
                                    std::function<void(EtatTravaux&)> ensuite) {
    lancer_controle_annulable(
        std::string(fermeture_programmes), std::move(toujours_voulu),
        [a_fermer = std::move(a_fermer), ensuite = std::move(ensuite)](const std::atomic<bool>& annule) {
            fermer_programmes_maintenant(a_fermer(), annule);
            return ensuite;
        });
}

void EtatTravaux::joindre_export_mots_de_passe(std::size_t ligne, std::filesystem::path fichier) {
    if (ligne >= exports_mdp.size()) return;
    // The file may lie on a share that does not answer: it is read on a task,
    // and its answer holds for this row of this profile only.
    const std::string navigateur = exports_mdp[ligne].navigateur;
    const std::string profil = dossier_profil;
    lancer_controle(
        std::string(verification_export),
        [ligne, navigateur, profil](const EtatTravaux& a) {
            return a.dossier_profil == profil && ligne < a.exports_mdp.size() &&
                   a.exports_mdp[ligne].navigateur == navigateur;
        },
        [ligne, fichier = std::move(fichier), profil]() -> std::function<void(EtatTravaux&)> {
            const std::string nom = nom_de_fichier(fichier);
            auto examine = examiner_export(fichier);
            if (!examine) {
                const std::string texte =
                    examine.erreur() == texte_pas_un_export
                        ? remplir("« {} » n'est pas un export de mots de passe : rien n'est joint.", {nom}) +
                              "\n\nLe fichier à joindre est celui que le navigateur enregistre avec « Exporter "
                              "les mots de passe »."
                        : remplir("« {} » ne peut pas être joint : {}.", {nom, examine.erreur()});
                return [texte](EtatTravaux& a) { a.dialogue = DialogueMessage{texte}; };
            }
            const std::string lieu = lieu_export(profil, examine->fichier.parent_path());
            return [ligne, examine = std::move(*examine), lieu](EtatTravaux& a) {
                auto& rangee = a.exports_mdp[ligne];
                // One file is one browser's export: sealed for one, it would be wiped for the other.
                for (const auto& autre : a.exports_mdp)
                    if (&autre != &rangee && autre.identite == examine.identite) {
                        a.dialogue = DialogueMessage{
                            remplir("« {} » est déjà joint pour {} : rien n'est joint pour {}.",
                                    {nom_de_fichier(examine.fichier), autre.nom, rangee.nom}) +
                            "\n\nChaque navigateur a son propre export : « Ouvrir l'export » sur sa ligne."};
                        return;
                    }
                a.dialogue = DialogueMessage{
                    remplir("« {} » est joint pour {}.", {nom_de_fichier(examine.fichier), rangee.nom}) +
                    remplir("\n\nLe fichier sera chiffré dans la migration et effacé {}.", {lieu})};
                rangee.fichier = examine.fichier;
                rangee.identite = examine.identite;
            };
        });
}

void EtatTravaux::lancer_controle(std::string texte, std::function<bool(const EtatTravaux&)> toujours_voulu,
                                  std::function<std::function<void(EtatTravaux&)>()> verification) {
    lancer_controle_annulable(std::move(texte), std::move(toujours_voulu),
                              [verification = std::move(verification)](const std::atomic<bool>&) {
                                  return verification();
                              });
}

void EtatTravaux::lancer_controle_annulable(
    std::string texte, std::function<bool(const EtatTravaux&)> toujours_voulu,
    std::function<std::function<void(EtatTravaux&)>(const std::atomic<bool>& annule)> travail) {
    if (controle) controle->issue.abandonner();
    // What a stuck disk never answers stays with its thread; the window goes on without it.
    auto issue = taches.calculer<std::function<void(EtatTravaux&)>>(std::move(travail));
    controle = ControleEnCours{etape, std::move(texte), std::move(toujours_voulu), std::move(issue)};
}

void EtatTravaux::relever_controle() {
    if (!controle) return;
    if (etape != controle->etape || !controle->toujours_voulu(*this)) {
        controle->issue.abandonner();
        controle.reset();
        return;
    }
    auto issue = controle->issue.prendre();
    if (!issue) return;
    controle.reset();
    (*issue)(*this);
}

void EtatTravaux::imprimer_fiche() {
    if (tache_fiche.en_cours() || !fin_capture || !fin_capture->ok() || !dossier_capture) return;
    const fs::path dossier(*dossier_capture);
    tache_fiche = taches.calculer<std::optional<std::string>>(
        [m = fin_capture->valeur().manifeste, exports = fin_capture->valeur().exports, dossier, code = code_protection,
         privees = fiches_privees, echecs = ouvertures_echouees,
         reveil = reveil](const std::atomic<bool>&) -> std::optional<std::string> {
            const fs::path fiche = dossier / "Fiche-de-sauvegarde.html";
            // The copy kept with the capture never holds the code: the encrypted secrets lie beside it.
            if (const Statut ecrit =
                    ecrire_sous(dossier, "Fiche-de-sauvegarde.html",
                                fiche_capture(m, texte_chemin(dossier), std::nullopt, exports));
                !ecrit)
                return remplir("Fiche non enregistrée : {}", {ecrit.erreur()});
            if (!m.temoin) {
                ouvrir_externe(fiche.string(),
                               issue_impression(echecs, reveil, fiche,
                                                "Fiche enregistrée, mais elle n'a pas pu s'ouvrir :\n{}\n\nOuvre ce "
                                                "fichier dans un navigateur pour l'imprimer."));
                return std::nullopt;
            }
            auto privee =
                privees->creer("Fiche-de-sauvegarde", ".html", fiche_capture(m, texte_chemin(dossier), code, exports));
            if (!privee) return remplir("Fiche non enregistrée : {}", {privee.erreur()});
            // This copy carries the code: it goes when the program ends, and the message says so.
            ouvrir_externe(privee->string(),
                           issue_impression(echecs, reveil, *privee,
                                            "Fiche enregistrée, mais elle n'a pas pu s'ouvrir :\n{}\n\nOuvre ce "
                                            "fichier dans un navigateur pour l'imprimer. Il est effacé à la fermeture "
                                            "du programme."));
            return std::nullopt;
        });
}

}  // namespace bv
