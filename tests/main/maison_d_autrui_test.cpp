// Run as the administrator with a person's HOME (as `sudo -E` does), the test
// modes leave nothing of the administrator's in that home: a capture into it, a
// reception into it and a restore onto it make only the person's folders and
// files, the configuration folder and its key included.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::sortie_de;
namespace fs = std::filesystem;

constexpr uid_t ana = 4242;
constexpr gid_t groupe_ana = 4343;

std::string cite(const fs::path& chemin) { return "'" + chemin.string() + "'"; }

// The umask of a session, for the modes asserted.
class Umask {
public:
    explicit Umask(mode_t masque) : avant_(::umask(masque)) {}
    ~Umask() { ::umask(avant_); }

private:
    mode_t avant_;
};

TEST(MaisonDAutrui, RienDeLAdministrateurNeResteDansLaMaisonDeLaPersonne) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("donner à une autre personne demande root");
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    // No desktop here: the wallpaper is copied, not applied.
    faux.ajouter("gsettings", {.code = 1});
    essai::ProfilWindows profil;
    DossierEssai racine;
    // The person's home, without ~/.config, that the person may reach.
    ::chmod(racine.chemin().c_str(), 0755);
    const fs::path maison = racine / "ana";
    fs::create_directory(maison);
    ASSERT_EQ(::chmod(maison.c_str(), 0755), 0);
    ASSERT_EQ(::chown(maison.c_str(), ana, groupe_ana), 0);
    const essai::SessionEssai session(maison);
    const Umask umask(022);

    int code = -1;
    const std::string capture = sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " + cite(profil.chemin()) +
                                              " " + cite(maison / "Capture") + " 2>&1",
                                          &code);
    ASSERT_EQ(code, 0) << capture;

    const fs::path recu = maison / "Brenvik-Vodezevur/Reception_essai";
    ProcessusEnfant::Options options;
    options.erreur = ProcessusEnfant::Flux::Nul;
    auto recepteur = ProcessusEnfant::lancer({BV_PROGRAMME, "--essai-recevoir", recu.string()}, options);
    std::string ligne;
    char c;
    pollfd attente{recepteur.fd_sortie(), POLLIN, 0};
    while (::poll(&attente, 1, 120000) == 1 && ::read(recepteur.fd_sortie(), &c, 1) == 1 && c != '\n') ligne += c;
    ASSERT_TRUE(ligne.starts_with("CODE ")) << ligne;
    const std::string envoi = sortie_de(std::string(BV_PROGRAMME) + " --essai-envoyer " + cite(profil.chemin()) +
                                            " 127.0.0.1 '" + ligne.substr(5) + "' 2>&1",
                                        &code);
    EXPECT_EQ(code, 0) << envoi;
    const std::string reception = lire_tuyau(recepteur.fd_sortie());
    ASSERT_EQ(ProcessusEnfant::code_de_sortie(recepteur.attendre()), 0) << reception;

    const std::string restauration = sortie_de("env -u QMX_TOUT " + std::string(BV_PROGRAMME) + " --essai-linux " +
                                                   cite(recu) + " " + cite(maison) + " 2>&1",
                                               &code);
    EXPECT_EQ(code, 0) << restauration;

    // Everything in the home is the person's, whatever made it.
    std::size_t vus = 0;
    for (auto it = fs::recursive_directory_iterator(maison); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ASSERT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
        EXPECT_EQ(st.st_uid, ana) << it->path();
        EXPECT_EQ(st.st_gid, groupe_ana) << it->path();
        ++vus;
    }
    EXPECT_GT(vus, 50u);
    // Made as the person's own run makes them.
    const struct {
        std::string relatif;
        mode_t mode;
    } modes[] = {
        {".config", 0755},
        {".config/brenvik-migration", 0755},
        {".config/brenvik-migration/cle-temporaires", 0600},
        {"Capture", 0755},
        {"Brenvik-Vodezevur", 0755},
        {"Brenvik-Vodezevur/Reception_essai", 0700},
        {"Vodezevur Windows", 0755},
    };
    for (const auto& m : modes) {
        struct stat st {};
        ASSERT_EQ(::lstat((maison / m.relatif).c_str(), &st), 0) << m.relatif;
        EXPECT_EQ(st.st_mode & 07777, m.mode) << m.relatif;
    }
}

// The person's ~/.config a link: to a folder of the system or to another
// person's ~/.config, the capture and the restore run as the administrator
// make nothing there (their key is then one of the run's own); to a folder of
// the person's, as a dotfile manager makes, it serves as the folder itself.
TEST(MaisonDAutrui, UnLienDeLaMaisonNeMeneQueChezLaPersonne) {
    if (::geteuid() != 0) BV_IMPOSSIBLE_ICI("donner à une autre personne demande root");
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    faux.ajouter("gsettings", {.code = 1});
    essai::ProfilWindows profil;
    const Umask umask(022);
    const struct Cas {
        std::string nom;
        std::string cible;  // where ~/.config leads, in the test's folder
        bool sert;
    } cas[] = {
        {"un dossier du système", "systeme/config", false},
        {"le ~/.config d'une autre personne", "bob/.config", false},
        {"un dossier de la personne", "ana/dotfiles/config", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        DossierEssai racine;
        ::chmod(racine.chemin().c_str(), 0755);
        const fs::path maison = racine / "ana", bob = racine / "bob";
        for (const auto& [dossier, uid] : {std::pair{maison, ana}, {bob, uid_t(4343)}}) {
            fs::create_directories(dossier);
            ASSERT_EQ(::chown(dossier.c_str(), uid, uid), 0);
        }
        fs::create_directories(racine / "systeme/config");
        fs::create_directories(bob / ".config");
        ASSERT_EQ(::chown((bob / ".config").c_str(), 4343, 4343), 0);
        fs::create_directories(maison / "dotfiles/config");
        for (const fs::path& d : {maison / "dotfiles", maison / "dotfiles/config"})
            ASSERT_EQ(::chown(d.c_str(), ana, groupe_ana), 0);
        fs::create_directory_symlink(racine / c.cible, maison / ".config");
        ASSERT_EQ(::lchown((maison / ".config").c_str(), ana, groupe_ana), 0);

        int code = -1;
        const std::string capture =
            sortie_de(essai::prefixe_session(maison) + BV_PROGRAMME + " --essai-capture " + cite(profil.chemin()) +
                          " " + cite(maison / "Capture") + " 2>&1",
                      &code);
        ASSERT_EQ(code, 0) << capture;
        const std::string restauration =
            sortie_de(essai::prefixe_session(maison) + "env -u QMX_TOUT " + BV_PROGRAMME + " --essai-linux " +
                          cite(maison / "Capture") + " " + cite(maison) + " 2>&1",
                      &code);
        EXPECT_EQ(code, 0) << restauration;

        const fs::path config = racine / c.cible / "brenvik-migration";
        EXPECT_EQ(fs::exists(fs::symlink_status(config)), c.sert);
        if (c.sert) {
            struct stat st {};
            ASSERT_EQ(::lstat((config / "cle-temporaires").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, ana);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        EXPECT_TRUE(fs::is_empty(racine / "systeme/config"));
        EXPECT_TRUE(fs::is_empty(bob / ".config"));
    }
}

}  // namespace
}  // namespace bv
