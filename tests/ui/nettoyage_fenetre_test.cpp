// The cleaning step as a person meets it: the window opens on the cleaning page,
// the analysis measures what was planted, "Nettoyer et continuer" empties it and
// the page tells how each item ended. Everything happens in the cleaner's sandbox.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "pilote_fenetre.hpp"
#include "ui/aide_ui.hpp"
#include "ui/appli.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"

namespace bv {
namespace {

namespace fs = std::filesystem;

using essai::ecrire_fichier;
using essai::maison_bac;

TEST(NettoyageFenetre, NettoyerEtContinuerVideCeQuiEtaitPlanteEtLeDit) {
    BV_BAC_A_SABLE();
    const fs::path m = maison_bac;
    // 3 MiB in the items ticked by default: trash, thumbnails, a crash dump.
    const std::vector<std::pair<fs::path, std::size_t>> plantes = {
        {m / ".local/share/Trash/files/vieux.odt", 1 << 20},
        {m / ".cache/thumbnails/normal/a.png", 1 << 20},
        {m / ".cache/thumbnails/large/b.png", 1 << 19},
        {"/var/lib/systemd/coredump/core.1", 1 << 19},
    };
    for (const auto& [chemin, taille] : plantes) ecrire_fichier(chemin, std::string(taille, 'x'));
    ecrire_fichier(m / ".mozilla/firefox/p.default/prefs.js", "//");
    ecrire_fichier(m / "Documents/lettre.odt", "à garder");
    // The tools of the items run as administrator, and flatpak.
    essai::FauxProgrammes faux;
    for (auto nom : {"apt-get", "dnf", "zypper", "pacman", "paccache", "journalctl", "flatpak", "pkexec"}) {
        faux.ajouter(nom);
    }

    essai::VariableEnv page{"QMX_CAPTURE_PAGE", "nettoyage"};
    essai::VariableEnv capture{"QMX_CAPTURE", nullptr};
    essai::VariableEnv windows{"QMX_WINDOWS", nullptr};
    essai::ImGuiSansEcran imgui(false);
    essai::ContexteFaux contexte;
    auto appli = creer_appli(contexte);
    ASSERT_EQ(appli->etape, Etape::PageNettoyage);
    const auto trame = [&] { mise_a_jour_trame(*appli, contexte); };
    const auto boutons = [&] {
        ++contexte.trame;
        std::vector<std::string> libelles;
        for (const auto& b : imgui.trame(trame)) libelles.push_back(b.libelle);
        return libelles;
    };

    ASSERT_TRUE(essai::attendre_que([&] {
        boutons();
        return appli->analyse_finie->load();
    }));
    ASSERT_TRUE(imgui.cliquer("Nettoyer et continuer", trame));
    ASSERT_TRUE(essai::attendre_que([&] {
        boutons();
        return appli->bilan_nettoyage.has_value();
    }, 180));
    // The cleaning page tells how each item ended, then leads on.
    EXPECT_EQ(appli->etape, Etape::PageNettoyage);
    EXPECT_EQ(appli->octets_liberes, 3u << 20);
    EXPECT_FALSE(appli->bilan_nettoyage->annule);
    EXPECT_EQ(appli->bilan_nettoyage->liberes, 3u << 20);
    // A clone that lies under /var/tmp is put back there as a mount of its own,
    // which the temporary files' item rightly leaves aside and says; nothing
    // else warns.
    const auto arbres = essai::arbres_remis_sous("/var/tmp");
    for (const auto& r : appli->bilan_nettoyage->resultats) {
        if (arbres && r.id == "lin_tmp") {
            const char* s = arbres > 1 ? "s" : "";
            EXPECT_EQ(r.lignes, std::vector<std::string>{std::to_string(arbres) + " dossier" + s + " monté" + s +
                                                         " laissé" + s + " de côté"});
            continue;
        }
        EXPECT_NE(r.etat, EtatArticle::Avertissement) << r.id;
    }
    EXPECT_TRUE(std::holds_alternative<AucunDialogue>(appli->dialogue));
    const auto vus = boutons();
    EXPECT_NE(std::find(vus.begin(), vus.end(), "Continuer"), vus.end());
    ASSERT_TRUE(imgui.cliquer("Continuer", trame));
    EXPECT_EQ(appli->etape, Etape::PageChoixElements);

    for (const auto& [chemin, taille] : plantes) EXPECT_FALSE(fs::exists(chemin)) << chemin;
    EXPECT_EQ(essai::lire_fichier(m / "Documents/lettre.odt"), "à garder");
    EXPECT_TRUE(fs::exists(m / ".mozilla/firefox/p.default/prefs.js"));
}

// The real window under Xvfb, on the cleaning page, in the cleaner's sandbox:
// the tools of the items are fakes first on PATH (`outils` replaces the default
// of one), what the analysis measured is on screen before the test goes on.
// The command under which the program runs as an ordinary user: in a user
// namespace, as an id no account of the machine has (what looks up its account
// finds none), the test's own files its own.
std::vector<std::string> en_utilisateur_ordinaire() {
    return {"unshare", "--user", "--map-user=4242", "--map-group=4242"};
}

// With `en_utilisateur`, the program runs as an ordinary user (the test's own
// files its own, in a user namespace), which asks for rights through pkexec,
// and in a process namespace of its own, so that what it leaves running shows.
class NettoyageDansLaFenetre {
public:
    explicit NettoyageDansLaFenetre(const std::map<std::string, essai::Comportement>& outils,
                                    const std::string& theme = "clair", bool en_utilisateur = false) {
        for (auto nom : {"apt-get", "dnf", "zypper", "pacman", "paccache", "journalctl", "flatpak", "pkexec"}) {
            const auto special = outils.find(nom);
            faux_.ajouter(nom, special == outils.end() ? essai::Comportement{} : special->second);
        }
        fenetre_.emplace(std::map<std::string, std::string>{{"HOME", maison_bac.string()},
                                                            {"XDG_CONFIG_HOME", config_.chemin().string()},
                                                            {"QMX_CAPTURE_PAGE", "nettoyage"},
                                                            {"QMX_THEME", theme}},
                         en_utilisateur, en_utilisateur ? en_utilisateur_ordinaire() : std::vector<std::string>{});
    }
    essai::FenetrePilotee& fenetre() { return *fenetre_; }
    const essai::FauxProgrammes& faux() const { return faux_; }

    // "Nettoyer et continuer" once the analysis has measured everything.
    void nettoyer() {
        ASSERT_TRUE(fenetre_->attendre([](const essai::TrameVue& t) {
            return t.commencant_par("Espace récupérable sélectionné : ") && t.trouver("Nettoyer et continuer");
        })) << fenetre_->erreurs();
        ASSERT_TRUE(fenetre_->cliquer("Nettoyer et continuer"));
    }
    // What the window shows, looked at: the texts of `textes` carry glyphs; the
    // picture is kept as `nom` for a person to look at when BV_GARDER_CAPTURES names a folder.
    void photographier(const std::string& nom, const essai::TrameVue& trame, const std::vector<std::string>& textes) {
        const auto image = fenetre_->photographier();
        ASSERT_TRUE(image);
        for (const auto& texte : textes) {
            const auto* vu = trame.trouver(texte);
            ASSERT_TRUE(vu) << texte;
            EXPECT_TRUE(essai::se_voit(*image, *vu)) << texte;
        }
        if (const char* dossier = std::getenv("BV_GARDER_CAPTURES")) (void)ecrire_png(fs::path(dossier) / (nom + ".png"), *image);
    }

private:
    essai::FauxProgrammes faux_;
    essai::DossierEssai config_{"bv-config"};
    std::optional<essai::FenetrePilotee> fenetre_;
};

// "Annuler" while an item runs (flatpak, here without end): the progress page
// is the cleaning's own (its step lit in the side panel), and once stopped the
// cleaning page says that the cleaning was cancelled, what was already freed
// and that flatpak's share is unknown, which item was cut short and which were
// never reached; then it leads on.
TEST(NettoyageFenetre, UnNettoyageAnnuleDitCeQuIlAvaitDejaLibere) {
    BV_FENETRE_PILOTEE(false);
    BV_BAC_A_SABLE();
    ecrire_fichier(maison_bac / ".local/share/Trash/files/vieux.odt", std::string(1 << 20, 'x'));
    const std::string marque = "bv-flatpak-fenetre-" + std::to_string(::getpid());
    NettoyageDansLaFenetre n(
        {{"flatpak", {.script = "case \"$1\" in uninstall) exec sh -c 'sleep infinity; :' " + marque + ";; esac"}}});
    auto& fenetre = n.fenetre();
    ASSERT_NO_FATAL_FAILURE(n.nettoyer());

    const auto en_cours = fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Nettoyage : Flatpak : composants inutilisés") &&
               t.trouver("La mise en veille est bloquée pendant le nettoyage.") && t.trouver("Annuler");
    });
    ASSERT_TRUE(en_cours) << fenetre.erreurs();
    ASSERT_TRUE(essai::attendre_que([&] { return essai::processus_existe(marque); }));
    ASSERT_NO_FATAL_FAILURE(n.photographier("nettoyage-en-cours", *en_cours,
                                            {"Nettoyage en cours", "La mise en veille est bloquée pendant le nettoyage."}));
    ASSERT_TRUE(fenetre.cliquer("Annuler"));

    // What flatpak removed before it was stopped is not known: the total says so.
    const std::string bilan_annule = "Nettoyage annulé : 1,0 Mo déjà libérés (plus une taille inconnue).";
    const auto bilan = fenetre.attendre([&](const essai::TrameVue& t) {
        return t.trouver(bilan_annule) && t.trouver("Arrêté — interrompu par « Annuler »") &&
               t.trouver("Non traité : nettoyage annulé avant cet élément") && t.trouver("Continuer");
    });
    ASSERT_TRUE(bilan) << fenetre.erreurs();
    EXPECT_TRUE(essai::processus_disparu(marque));
    EXPECT_FALSE(fs::exists(maison_bac / ".local/share/Trash/files/vieux.odt"));
    EXPECT_FALSE(bilan->trouver("Nettoyer et continuer"));
    ASSERT_NO_FATAL_FAILURE(n.photographier("nettoyage-annule", *bilan,
                                            {bilan_annule, "Arrêté — interrompu par « Annuler »"}));
    ASSERT_TRUE(fenetre.cliquer("Continuer"));
    EXPECT_TRUE(fenetre.attendre_texte("Étape 2 : quoi copier")) << fenetre.erreurs();
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

// The administrator's password asked as by a desktop's dialog that nobody
// answers: the fake pkexec notes that it was started, waits for its password
// until it is killed, and only then would note that the batch ran, and run it.
// It lies at /usr/bin/pkexec, the path through which the cleaner asks, laid
// over the machine's folder by an overlay that the sandbox's mounts keep to it.
class DemandeSansReponse {
public:
    DemandeSansReponse() {
        const fs::path haut = racine_ / "haut", travail = racine_ / "travail";
        fs::create_directories(travail);
        fs::create_directories(temoins_);
        ecrire_fichier(haut / "pkexec", "#!/bin/sh\ntouch " + essai::cite((temoins_ / "demande").string()) +
                                            "\nsh -c 'sleep infinity; :' " + marque_ + "\ntouch " +
                                            essai::cite((temoins_ / "lot").string()) + "\nexec \"$@\"\n");
        fs::permissions(haut / "pkexec", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
        const std::string options =
            "lowerdir=/usr/bin,upperdir=" + haut.string() + ",workdir=" + travail.string();
        if (::mount("overlay", "/usr/bin", "overlay", 0, options.c_str()) != 0)
            erreur_ = std::string("overlay sur /usr/bin : ") + std::strerror(errno);
    }
    ~DemandeSansReponse() {
        if (!erreur_) ::umount2("/usr/bin", MNT_DETACH);
    }
    DemandeSansReponse(const DemandeSansReponse&) = delete;
    DemandeSansReponse& operator=(const DemandeSansReponse&) = delete;

    const std::optional<std::string>& impossible() const { return erreur_; }
    bool demandee() const { return fs::exists(temoins_ / "demande"); }
    bool lot_lance() const { return fs::exists(temoins_ / "lot"); }
    // In the command line of what it waits with.
    const std::string& marque() const { return marque_; }

private:
    fs::path racine_ = "/tmp/bv-pkexec";
    fs::path temoins_ = racine_ / "temoins";
    std::string marque_ = "bv-mot-de-passe-" + std::to_string(::getpid());
    std::optional<std::string> erreur_;
};

// A cleaning as an ordinary user that frees 1 MiB of trash, then reaches the
// batch of administrator items, which waits for a password that never comes.
class NettoyageSansMotDePasse : public ::testing::Test {
protected:
    void SetUp() override {
        BV_FENETRE_PILOTEE(true);
        BV_BAC_A_SABLE();
        auto commande = en_utilisateur_ordinaire();
        commande.emplace_back("true");
        if (const auto sortie = lancer_avec_delai(commande, 30); sortie.code != 0)
            BV_IMPOSSIBLE_ICI("pas d'espace de noms d'utilisateur : " + sortie.sortie_erreur);
        ecrire_fichier(maison_bac / ".local/share/Trash/files/vieux.odt", std::string(1 << 20, 'x'));
        ecrire_fichier("/var/lib/systemd/coredump/core.1", std::string(1 << 19, 'c'));
        demande.emplace();
        if (demande->impossible()) BV_IMPOSSIBLE_ICI(*demande->impossible());
        n.emplace(std::map<std::string, essai::Comportement>{}, "clair", true);
        ASSERT_NO_FATAL_FAILURE(n->nettoyer());
        const auto attente = fenetre().attendre([](const essai::TrameVue& t) {
            return t.trouver("Autorisation administrateur…") && t.trouver("Annuler");
        });
        ASSERT_TRUE(attente) << fenetre().erreurs();
        ASSERT_TRUE(essai::attendre_que([&] { return demande->demandee() && essai::processus_existe(demande->marque()); }))
            << fenetre().erreurs();
    }
    essai::FenetrePilotee& fenetre() { return n->fenetre(); }
    // Nothing of the request outlived the window, and the batch never ran.
    void rien_ne_reste() {
        EXPECT_EQ(fenetre().processus_restants(), std::vector<std::string>{});
        EXPECT_TRUE(essai::processus_disparu(demande->marque()));
        EXPECT_FALSE(demande->lot_lance());
        EXPECT_TRUE(fs::exists("/var/lib/systemd/coredump/core.1"));
    }

    std::optional<DemandeSansReponse> demande;
    std::optional<NettoyageDansLaFenetre> n;
};

// "Annuler" while the password is asked withdraws the request at once: pkexec
// and what it started go, the batch never runs, and the page says that the
// cleaning was cancelled, what was already freed and which items were never
// reached.
TEST_F(NettoyageSansMotDePasse, AnnulerRetireLaDemande) {
    const auto attente = fenetre().derniere_trame();
    ASSERT_TRUE(attente);
    ASSERT_NO_FATAL_FAILURE(n->photographier("nettoyage-mot-de-passe", *attente, {"Autorisation administrateur…"}));
    ASSERT_TRUE(fenetre().cliquer("Annuler"));

    const auto bilan = fenetre().attendre([](const essai::TrameVue& t) {
        return t.trouver("Nettoyage annulé : 1,0 Mo déjà libérés.") && t.trouver("Vidages de plantage (coredumps)") &&
               t.compter("Non traité : nettoyage annulé avant cet élément") >= 1 && t.trouver("Continuer");
    });
    ASSERT_TRUE(bilan) << fenetre().erreurs();
    EXPECT_TRUE(essai::processus_disparu(demande->marque()));
    EXPECT_FALSE(fs::exists(maison_bac / ".local/share/Trash/files/vieux.odt"));
    EXPECT_FALSE(bilan->trouver("Annulé (mot de passe non fourni)"));
    ASSERT_NO_FATAL_FAILURE(n->photographier("nettoyage-mot-de-passe-annule", *bilan,
                                             {"Nettoyage annulé : 1,0 Mo déjà libérés."}));
    ASSERT_TRUE(fenetre().demander_fermeture());
    EXPECT_EQ(fenetre().attendre_fin(), 0) << fenetre().erreurs();
    rien_ne_reste();
}

// While the password is asked the page shows what was freed so far, but
// neither a rate nor a time left: they would be drawn from the trash emptied
// just before, as if the dialog were moving.
TEST_F(NettoyageSansMotDePasse, LAttenteDuMotDePasseNeDonneNiDebitNiTemps) {
    const auto attente = fenetre().derniere_trame();
    ASSERT_TRUE(attente);
    const auto* ligne = attente->commencant_par("1,0 Mo sur ");
    ASSERT_TRUE(ligne) << essai::textes_vus(fenetre());
    EXPECT_EQ(ligne->texte.find("/s"), std::string::npos) << ligne->texte;
    EXPECT_EQ(ligne->texte.find("restantes"), std::string::npos) << ligne->texte;
    ASSERT_NO_FATAL_FAILURE(
        n->photographier("nettoyage-mot-de-passe-ligne", *attente, {"Autorisation administrateur…", ligne->texte}));
    ASSERT_TRUE(fenetre().demander_fermeture());
    ASSERT_TRUE(fenetre().cliquer("Arrêter et quitter"));
    ASSERT_EQ(fenetre().attendre_fin(), 0) << fenetre().erreurs();
    rien_ne_reste();
}

// SIGTERM while the password is asked ends the program through its signal
// thread: the request goes with it, as with "Arrêter et quitter", and the
// batch can no longer run once answered.
TEST_F(NettoyageSansMotDePasse, UnSignalDeFinNeLaissePasLaDemande) {
    ASSERT_TRUE(fenetre().signaler(SIGTERM));
    // The shell's status of a program ended by that signal.
    ASSERT_EQ(fenetre().attendre_fin(), 128 + SIGTERM) << fenetre().erreurs();
    rien_ne_reste();
}

// Closing the window while the password is asked: the close guard speaks of
// the cleaning, and "Arrêter et quitter" leaves nothing behind that could
// still run the batch once answered.
TEST_F(NettoyageSansMotDePasse, ArreterEtQuitterNeLaisseRien) {
    ASSERT_TRUE(fenetre().demander_fermeture());
    const auto question = fenetre().attendre([](const essai::TrameVue& t) {
        return t.trouver("Un nettoyage est en cours") && t.trouver("Arrêter et quitter", "bouton");
    });
    ASSERT_TRUE(question) << fenetre().erreurs();
    EXPECT_FALSE(question->commencant_par("Un transfert est en cours"));
    EXPECT_FALSE(essai::montre(*question, "Une copie vers un dossier"));
    ASSERT_NO_FATAL_FAILURE(n->photographier("nettoyage-fermeture", *question, {"Un nettoyage est en cours"}));
    ASSERT_TRUE(fenetre().cliquer("Arrêter et quitter"));
    ASSERT_EQ(fenetre().attendre_fin(), 0) << fenetre().erreurs();
    rien_ne_reste();
}

// An administrator command that fails (journalctl refusing the vacuum): its
// item says which and why, in the tool's own words; the others say how they
// ended, links left aside included. In the dark look, the other's colours.
TEST(NettoyageFenetre, UnNettoyageQuiEchoueDitQuelArticleEtPourquoi) {
    BV_FENETRE_PILOTEE(false);
    BV_BAC_A_SABLE();
    ecrire_fichier(maison_bac / ".cache/thumbnails/normal/a.png", std::string(1 << 20, 'x'));
    ecrire_fichier(maison_bac / "Images/photo.png", "photo");
    fs::create_symlink(maison_bac / "Images/photo.png", maison_bac / ".cache/thumbnails/normal/photo.png");
    ecrire_fichier("/var/lib/systemd/coredump/core.1", std::string(1 << 19, 'c'));
    NettoyageDansLaFenetre n(
        {{"journalctl",
          {.script = "case \"$1\" in --vacuum*) echo 'Failed to vacuum: Permission denied' >&2; exit 1;; esac"}},
         {"flatpak", {.sortie = "Nothing unused to uninstall\n"}}},
        "sombre");
    auto& fenetre = n.fenetre();
    ASSERT_NO_FATAL_FAILURE(n.nettoyer());

    const auto bilan = fenetre.attendre([](const essai::TrameVue& t) {
        return t.trouver("Nettoyage terminé : 1,5 Mo libérés.") &&
               t.trouver("la commande a échoué (code 1) : Failed to vacuum: Permission denied") &&
               t.trouver("Nettoyé — 1 lien laissé de côté") && t.trouver("Rien à retirer");
    });
    ASSERT_TRUE(bilan) << fenetre.erreurs();
    // The reason stands under its item, before the next one.
    const auto* journal = bilan->trouver("Journaux système");
    const auto* raison = bilan->trouver("la commande a échoué (code 1) : Failed to vacuum: Permission denied");
    const auto* vidages = bilan->trouver("Vidages de plantage (coredumps)");
    ASSERT_TRUE(journal && raison && vidages);
    EXPECT_GT(raison->y0, journal->y0);
    EXPECT_LT(raison->y1, vidages->y0 + 1);
    EXPECT_TRUE(fs::is_symlink(maison_bac / ".cache/thumbnails/normal/photo.png"));
    EXPECT_FALSE(fs::exists("/var/lib/systemd/coredump/core.1"));
    ASSERT_NO_FATAL_FAILURE(n.photographier("nettoyage-echec", *bilan,
                                            {"Nettoyage terminé : 1,5 Mo libérés.",
                                             "la commande a échoué (code 1) : Failed to vacuum: Permission denied"}));
    ASSERT_TRUE(fenetre.demander_fermeture());
    EXPECT_EQ(fenetre.attendre_fin(), 0) << fenetre.erreurs();
}

}  // namespace
}  // namespace bv
