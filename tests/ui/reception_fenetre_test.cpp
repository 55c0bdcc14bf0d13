// A reception driven through the window's own launcher and per-frame update: the
// old PC is "--essai-envoyer", the new PC's window opens what arrived for the
// restore choice, with the pairing code as protection code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/texte.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "modele/manifeste.hpp"
#include "pilote_fenetre.hpp"
#include "reseau/envoi.hpp"
#include "secret/protection.hpp"
#include "ui/images.hpp"
#include "ui/mise_a_jour.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using namespace std::chrono_literals;

TEST(ReceptionFenetre, LaFenetreRecoitDeLAncienPcEtOuvreCeQuiEstArrive) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    essai::ProfilWindows profil;
    DossierEssai maison("bv-maison");
    essai::VariableEnv home("HOME", maison.chemin().c_str());
    essai::VariableEnv sans_logiciels("QMX_SANS_LOGICIELS", "1");

    EtatAppli appli;
    appli.parcours = Parcours::ParcoursRestauration;
    appli.lancer_reception();
    ASSERT_EQ(appli.etape, Etape::PageReception);
    ASSERT_TRUE(appli.reception);
    const std::string code = appli.reception->etat->code_appairage();
    const fs::path recu = appli.reception->dossier_reception;
    EXPECT_EQ(recu.parent_path(), maison / "Brenvik-Vodezevur");
    EXPECT_TRUE(nom_de_fichier(recu).starts_with("Reception_")) << recu;

    int statut = -1;
    std::string envoi;
    std::thread envoyeur([&] {
        envoi = essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-envoyer '" + profil.chemin().string() +
                                     "' 127.0.0.1 " + code + " 2>&1",
                                 &statut);
    });
    bool progression_vue = false;
    essai::attendre_que([&] {
        relever_travaux(appli);
        if (appli.etape == Etape::PageCopie) progression_vue = true;
        return appli.etape == Etape::PageChoixRestauration;
    });
    envoyeur.join();
    EXPECT_EQ(statut, 0) << envoi;
    ASSERT_EQ(appli.etape, Etape::PageChoixRestauration) << envoi;
    EXPECT_TRUE(progression_vue);
    EXPECT_FALSE(appli.reception);
    EXPECT_EQ(appli.dossier_migration, recu);
    // The old PC encrypted its secrets under the pairing code: it comes prefilled,
    // and the manifest's witness accepts it.
    EXPECT_EQ(appli.code_restauration, code);
    const auto manifeste = lire_manifeste(recu);
    ASSERT_TRUE(manifeste) << manifeste.erreur();
    EXPECT_EQ(appli.manifeste, *manifeste);
    ASSERT_TRUE(manifeste->temoin);
    EXPECT_TRUE(verifier_code(code, *manifeste->temoin));
    EXPECT_EQ(appli.elements_restaurer_coches.size(), manifeste->elements.size());

    // The Linux plan of what arrived reaches the page (the worker reads the package tools).
    essai::attendre_que([&] {
        relever_travaux(appli);
        return appli.plan_linux.has_value();
    });
    ASSERT_TRUE(appli.plan_linux);
    EXPECT_EQ(appli.paquets_coches, std::vector<bool>(appli.plan_linux->natifs.size(), false));
    EXPECT_EQ(appli.flatpaks_coches, std::vector<bool>(appli.plan_linux->flatpaks.size(), false));
}

// The profile with a large file in its documents, sent by "--essai-envoyer": a
// sparse file, which takes no room on the old PC's side and makes the transfer
// last long enough to be stopped in its middle.
struct AncienPcAvecUnFilm {
    essai::ProfilWindows profil;
    std::thread envoyeur;
    std::string sortie;
    int statut = -1;

    AncienPcAvecUnFilm() {
        const fs::path film = profil.chemin() / "Documents/film.mkv";
        Descripteur fd(::open(film.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.valide() || ::ftruncate(fd.fd(), off_t{4} << 30) != 0) throw std::runtime_error("film impossible");
    }
    void envoyer(const std::string& code) {
        envoyeur = std::thread([this, code] {
            sortie = essai::sortie_de(std::string(BV_PROGRAMME) + " --essai-envoyer '" + profil.chemin().string() +
                                          "' 127.0.0.1 " + code + " 2>&1",
                                      &statut);
        });
    }
    void attendre() {
        if (envoyeur.joinable()) envoyeur.join();
    }
    ~AncienPcAvecUnFilm() { attendre(); }
};

bool film_en_cours(const Progression& progression) {
    return progression.detail().ends_with("film.mkv") && progression.fait.load() > 0;
}

// Every regular file under the folder, relative paths.
std::set<std::string> fichiers_recus(const fs::path& dossier) {
    std::set<std::string> noms;
    for (const auto& entree : fs::recursive_directory_iterator(dossier))
        if (entree.is_regular_file()) noms.insert(entree.path().lexically_relative(dossier).generic_string());
    return noms;
}

constexpr std::string_view arret_annonce_a_l_ancien_pc =
    "Échec : Transfert interrompu : le nouveau PC a arrêté le transfert (la raison est affichée sur son écran)\n";

TEST(ReceptionFenetre, AnnulerAuMilieuDUnGrosFichierArreteLesDeuxPc) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    AncienPcAvecUnFilm ancien_pc;
    DossierEssai maison("bv-maison");
    essai::VariableEnv home("HOME", maison.chemin().c_str());

    EtatAppli appli;
    appli.parcours = Parcours::ParcoursRestauration;
    appli.lancer_reception();
    ASSERT_TRUE(appli.reception);
    const fs::path recu = appli.reception->dossier_reception;
    ancien_pc.envoyer(appli.reception->etat->code_appairage());

    // "Annuler" on the progress page, once the film is on its way.
    const bool au_milieu = essai::attendre_que([&] {
        relever_travaux(appli);
        return appli.page_progression && film_en_cours(*appli.page_progression->progression);
    });
    if (au_milieu) appli.page_progression->progression->annuler = true;
    ASSERT_TRUE(au_milieu);
    ASSERT_TRUE(essai::attendre_que([&] {
        relever_travaux(appli);
        return appli.etape != Etape::PageCopie;
    }));
    ancien_pc.attendre();

    EXPECT_EQ(appli.etape, Etape::PageSource);
    EXPECT_FALSE(appli.reception);
    const auto noms = fichiers_recus(recu);
    EXPECT_FALSE(noms.empty());
    for (const auto& nom : noms) {
        EXPECT_FALSE(nom.ends_with("film.mkv")) << nom;
        EXPECT_FALSE(nom.ends_with(".qmxpart")) << nom;
    }
    const auto* message = std::get_if<DialogueMessage>(&appli.dialogue);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->texte, "Réception annulée (les fichiers reçus en entier restent dans " + texte_chemin(recu) + ").");
    // A send the new PC stopped is a failure of the old PC's run.
    EXPECT_EQ(ancien_pc.statut, 1);
    EXPECT_TRUE(ancien_pc.sortie.ends_with(arret_annonce_a_l_ancien_pc)) << ancien_pc.sortie;
}

// Closing the window ends the reception's server and announcer, as every job of
// the window, whether they wait for the old PC or receive from it: once the
// record is gone, nothing of the reception runs.
TEST(ReceptionFenetre, FermerLaFenetreTermineLesFilsDeLaReception) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    for (const bool transfert : {false, true}) {
        SCOPED_TRACE(transfert ? "pendant le transfert" : "en attente");
        AncienPcAvecUnFilm ancien_pc;
        DossierEssai maison("bv-maison");
        essai::VariableEnv home("HOME", maison.chemin().c_str());
        auto appli = std::make_unique<EtatAppli>();
        appli->lancer_reception();
        ASSERT_TRUE(appli->reception);
        const std::shared_ptr<EtatReception> etat = appli->reception->etat;
        const std::shared_ptr<Progression> progression = appli->progression_reception;
        if (transfert) {
            ancien_pc.envoyer(etat->code_appairage());
            ASSERT_TRUE(essai::attendre_que([&] { return film_en_cours(*progression); }));
        }
        appli.reset();
        EXPECT_EQ(etat.use_count(), 1);
        EXPECT_EQ(progression.use_count(), 1);
        EXPECT_EQ(progression->termine.load(), transfert);
        ancien_pc.attendre();
        if (transfert) {
            EXPECT_TRUE(ancien_pc.sortie.ends_with(arret_annonce_a_l_ancien_pc)) << ancien_pc.sortie;
        }
    }
}

// The pairing code as the reception page draws it: three digits, two spaces, three digits.
std::optional<std::string> code_affiche(const essai::TrameVue& trame) {
    for (const auto& t : trame.textes) {
        const std::string& x = t.texte;
        if (t.visible && x.size() == 8 && x.substr(3, 2) == "  " &&
            std::all_of(x.begin(), x.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); }))
            return x.substr(0, 3) + x.substr(5);
    }
    return std::nullopt;
}

// The progress card of a reception, in both looks and at the smallest and the
// usual size, as a person sees it: its step line names the element being
// received and its last line the file. Then "Annuler", or closing the window,
// stops the transfer on both PCs.
TEST(ReceptionFenetre, LaCarteDeProgressionNommeLElementEtLeFichier) {
    BV_RESEAU_PRIVE();
    BV_FENETRE_PILOTEE(false);
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    struct Cas {
        const char* theme;
        const char* taille;
        bool annuler;  // else the window is closed
    };
    const Cas cas[] = {{"clair", "1240x800", false},
                       {"sombre", "1240x800", true},
                       {"clair", "1000x640", true},
                       {"sombre", "1000x640", false}};
    for (const auto& [theme, taille, annuler] : cas) {
        const std::string nom = std::string(theme) + "-" + taille;
        SCOPED_TRACE(nom);
        const auto garder = [&](const ImageRgba& image, std::string_view quoi) {
            if (const char* dossier = std::getenv("BV_GARDER_CAPTURES"))
                (void)ecrire_png(fs::path(dossier) / (std::string(quoi) + "-" + nom + ".png"), image);
        };
        AncienPcAvecUnFilm ancien_pc;
        DossierEssai maison("bv-maison");
        essai::FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                                       {"QMX_CAPTURE_PAGE", "attente"},
                                       {"QMX_THEME", theme},
                                       {"QMX_TAILLE", taille}});
        const auto attente = fenetre.attendre([](const essai::TrameVue& t) { return code_affiche(t).has_value(); });
        ASSERT_TRUE(attente) << fenetre.erreurs();
        ancien_pc.envoyer(*code_affiche(*attente));
        // The step and the file are two lines set one after the other: a frame
        // may be drawn between the two.
        const auto trame = fenetre.attendre(
            [](const essai::TrameVue& t) {
                return t.trouver("fichiers/Documents/film.mkv", "texte") && t.trouver("Documents", "texte");
            },
            60);
        ASSERT_TRUE(trame) << fenetre.erreurs();
        const auto image = fenetre.photographier();
        ASSERT_TRUE(image);
        garder(*image, "reception");
        EXPECT_TRUE(trame->trouver("Réception en cours", "texte"));
        const auto* element = trame->trouver("Documents", "texte");
        const auto* fichier = trame->trouver("fichiers/Documents/film.mkv", "texte");
        ASSERT_TRUE(element);
        ASSERT_TRUE(fichier);
        // The element heads the card, the file closes it.
        EXPECT_LT(element->y1, fichier->y0);

        if (annuler) {
            ASSERT_TRUE(fenetre.cliquer("Annuler"));
            const auto fin = fenetre.attendre(
                [](const essai::TrameVue& t) { return t.commencant_par("Réception annulée (") != nullptr; }, 60);
            ASSERT_TRUE(fin) << fenetre.erreurs();
            EXPECT_TRUE(fin->trouver("D'où viennent les données ?", "texte"));
            if (const auto photo = fenetre.photographier()) garder(*photo, "reception-annulee");
            ASSERT_TRUE(fenetre.demander_fermeture());
        } else {
            ASSERT_TRUE(fenetre.demander_fermeture());
            ASSERT_TRUE(fenetre.attendre_texte("Arrêter et quitter", "bouton"));
            // The window may be gone, with its display, before xdotool has returned.
            (void)fenetre.cliquer("Arrêter et quitter");
        }
        EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
        ancien_pc.attendre();
        EXPECT_TRUE(ancien_pc.sortie.ends_with(arret_annonce_a_l_ancien_pc)) << ancien_pc.sortie;
    }
}

// An old PC of the test that sends a file and the manifest, then goes in the
// middle of its transfer to the new PC showing `code`.
void envoyer_puis_partir(const std::string& code) {
    auto canal = connecter_nouveau_pc("127.0.0.1", code, 0);
    ASSERT_TRUE(canal) << canal.erreur();
    Progression progression;
    DestinationReseau destination(*canal, &progression.annuler);
    ASSERT_TRUE(destination.ecrire_contenu("fichiers/Documents/lettre.txt", "lettre"));
    ASSERT_TRUE(destination.ecrire_contenu("manifest.json", texte_manifeste(Manifeste{})));
    ASSERT_TRUE(canal->attendre_envois());
}

// A reception cut in the middle of its transfer, then chosen as the folder to
// restore from: the window says the folder is incomplete and stays on the
// source page, in its own flow and as a person sees it.
TEST(ReceptionFenetre, UnDossierDontLaReceptionAEteCoupeeSeDitIncomplet) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    DossierEssai maison("bv-maison");
    essai::VariableEnv home("HOME", maison.chemin().c_str());
    fs::path recu;
    {
        EtatAppli appli;
        appli.parcours = Parcours::ParcoursRestauration;
        appli.lancer_reception();
        ASSERT_TRUE(appli.reception);
        recu = appli.reception->dossier_reception;
        envoyer_puis_partir(appli.reception->etat->code_appairage());
        ASSERT_TRUE(essai::attendre_que([&] {
            relever_travaux(appli);
            return appli.etape == Etape::PageSource;
        }));
        const auto* fin = std::get_if<DialogueMessage>(&appli.dialogue);
        ASSERT_TRUE(fin);
        EXPECT_EQ(fin->texte, "Transfert interrompu : connexion fermée par l'autre PC");

        // "Choisir le dossier…", the received folder chosen.
        appli.dialogue = AucunDialogue{};
        appli.lancer_ouverture_dossier(recu);
        ASSERT_TRUE(essai::attendre_que([&] {
            relever_travaux(appli);
            return std::holds_alternative<DialogueMessage>(appli.dialogue);
        }));
        EXPECT_EQ(std::get<DialogueMessage>(appli.dialogue).texte, texte_reception_interrompue);
        EXPECT_EQ(appli.etape, Etape::PageSource);
        EXPECT_TRUE(appli.dossier_migration.empty());
    }

    BV_FENETRE_PILOTEE(false);
    for (const char* theme : {"clair", "sombre"}) {
        SCOPED_TRACE(theme);
        essai::FenetrePilotee fenetre({{"HOME", maison.chemin().string()},
                                       {"QMX_CAPTURE_PAGE", "restaurer"},
                                       {"QMX_PAQUET", recu.string()},
                                       {"QMX_THEME", theme},
                                       {"QMX_TAILLE", "1000x640"}});
        essai::voir_puis_fermer(fenetre, texte_reception_interrompue, std::string("reception-coupee-") + theme);
    }
}

}  // namespace
}  // namespace bv
