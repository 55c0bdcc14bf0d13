// Both restore modes onto a target disk that stops taking anything in the
// middle of a browser's profile (as a disk turned read-only does): what could
// not be written is said on the element's line and in the to-dos, and the mode
// fails.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <regex>

#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "kit/avant_ouverture.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::ecrire_fichier;
namespace fs = std::filesystem;

TEST(EssaiCibleEnPanne, CeQuUnDossierDeProgrammeNAPasPuPrendreEstDitEtLeModeEchoue) {
    struct Cas {
        std::string mode;
        std::string ligne;  // the beginning of the browser's line
    };
    for (const Cas& c : {Cas{"--essai-restaurer", "  Mozilla Firefox : "}, Cas{"--essai-linux", "  Mozilla Firefox : "}}) {
        DossierEssai migration{"bv-migration"}, disque{"bv-disque"};
        const std::map<std::string, std::string> stockes = {
            {"navigateurs/firefox/profiles.ini",
             "[Profile0]\nName=p\nIsRelative=1\nPath=Profiles/p\nDefault=1\n"},
            {"navigateurs/firefox/Profiles/p/cookies.sqlite", std::string(4096, 'c')},
            {"navigateurs/firefox/Profiles/p/places.sqlite", std::string(8192, 'p')},
            {"navigateurs/firefox/Profiles/p/prefs.js", "user_pref(\"a\", 1);"},
        };
        Controle controle;
        for (const auto& [relatif, contenu] : stockes) {
            ecrire_fichier(migration / relatif, contenu);
            fixer_date_modif(migration / relatif, 1700000000.25);
            controle[relatif] = blake3_hex(contenu);
        }
        Manifeste m{.app = "Brenvik Vodezevur", .format = 2, .version = "3.0.0", .profil = "C:\\Users\\Ana"};
        m.elements = {ManElement{.id = "nav.firefox", .cat = "navigateurs", .nom = "Mozilla Firefox"}};
        ecrire_fichier(migration / "controle.json", texte_controle(controle));
        ecrire_fichier(migration / "manifest.json", texte_manifeste(m));

        const fs::path point = disque / "point";
        fs::create_directories(point);
        std::string sortie;
        int code = -1;
        bool arrete = false;
        std::optional<std::string> impossible;
        const auto raison = essai::sur_image_disque("ext4", disque / "image", point, [&] {
            // The disk's own way to stop every change at once (EXT4_IOC_SHUTDOWN, without flushing its journal).
            constexpr unsigned long arreter = _IOR('X', 125, std::uint32_t);
            const Descripteur racine(::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            essai::AvantLecture lecture(migration / "navigateurs/firefox/Profiles/p/prefs.js", [&](int n) {
                std::uint32_t sans_journal = 2;
                if (n == 1) arrete = ::ioctl(racine.fd(), arreter, &sans_journal) == 0;
            });
            if (lecture.erreur) {
                impossible = lecture.erreur;
                return;
            }
            sortie = essai::sortie_de("env -u QMX_TOUT " + std::string(BV_PROGRAMME) + " " + c.mode + " '" +
                                          migration.chemin().string() + "' '" + point.string() + "' 2>&1",
                                      &code);
            lecture.arreter();
        });
        if (raison) BV_IMPOSSIBLE_ICI(*raison);
        if (impossible) BV_IMPOSSIBLE_ICI(*impossible);
        ASSERT_TRUE(arrete) << c.mode << "\n" << sortie;

        EXPECT_EQ(code, 1) << c.mode << "\n" << sortie;
        // The files of the profile before the one being read when the disk
        // stopped went in; that one and whatever came after it did not.
        std::smatch trouve;
        ASSERT_TRUE(std::regex_search(sortie, trouve,
                                      std::regex(c.ligne + "([0-9]+) fichier\\(s\\) [^\n]* ; ([0-9]+) non copié\\(s\\)")))
            << c.mode << "\n" << sortie;
        const int restaures = std::stoi(trouve[1]), non_copies = std::stoi(trouve[2]);
        EXPECT_EQ(restaures + non_copies, 4) << sortie;
        // The profile's files are taken in the order its folder lists them;
        // profiles.ini, in the folder above, is written beside them and may
        // or may not have gone in when the disk stopped.
        int avant = 0, apres = 0;
        bool vu = false;
        for (const auto& f : fs::directory_iterator(migration / "navigateurs/firefox/Profiles/p")) {
            if (f.path().filename() == "prefs.js")
                vu = true;
            else
                ++(vu ? apres : avant);
        }
        EXPECT_GE(restaures, avant) << sortie;
        EXPECT_GE(non_copies, 1 + apres) << sortie;
        const std::string a_faire = "  À FAIRE : Mozilla Firefox : " + std::to_string(non_copies) +
                                    " fichier(s) non copié(s) dans ";
        EXPECT_NE(sortie.find(a_faire), std::string::npos) << c.mode << "\n" << sortie;
        EXPECT_NE(sortie.find("\nÉchec : " + std::to_string(non_copies) + " fichier(s) non copié(s), voir « À FAIRE »\n"),
                  std::string::npos)
            << c.mode << "\n" << sortie;
    }
}

}  // namespace
}  // namespace bv
