#include "commun/processus.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commun/systeme.hpp"
#include "kit/bac_a_sable.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/programme_nomme.hpp"

namespace bv {

// The pipes this process may still make before the next one fails as with a
// full descriptor table, once; negative: none fails. Read by `pipe2` below.
std::atomic<int> tuyaux_avant_echec{-1};

namespace {

using namespace std::chrono;
using essai::FauxProgrammes;
namespace fs = std::filesystem;

double secondes_depuis(steady_clock::time_point debut) {
    return duration<double>(steady_clock::now() - debut).count();
}

std::string marque_unique(const char* nom) {
    return std::string("bv-marque-") + nom + "-" + std::to_string(::getpid());
}

TEST(LancerAvecDelai, LitPlusieursMegaoctetsSurLesDeuxSorties) {
    const auto r = lancer_avec_delai(
        {"sh", "-c", "yes abcdefg | head -c 4000000; yes xyz | head -c 3000000 >&2; exit 3"}, 30);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.sortie.size(), 4000000u);
    EXPECT_EQ(r.sortie_erreur.size(), 3000000u);
    EXPECT_EQ(r.sortie.substr(0, 8), "abcdefg\n");
}

// The programs below never end by themselves: only the cut can make a call
// return. The limit leaves a loaded machine time to run the shell's first lines.
TEST(LancerAvecDelai, LeDelaiTueLeGroupeEntierMemeAvecUnPetitEnfant) {
    const std::string marque = marque_unique("delai");
    const auto debut = steady_clock::now();
    const auto r = lancer_avec_delai(
        {"sh", "-c", "printf abc >&2; sh -c 'sleep infinity; :' " + marque + " & sleep infinity"}, 3);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.sortie_erreur, "abcdélai dépassé");
    EXPECT_GE(secondes_depuis(debut), 3.0);
    EXPECT_TRUE(essai::processus_disparu(marque));
}

TEST(LancerAvecDelai, UnPetitEnfantQuiGardeLesTuyauxNeRetientPasAuDelaDeLaLimite) {
    const std::string marque = marque_unique("orphelin");
    const auto r = lancer_avec_delai({"sh", "-c", "echo parti; sh -c 'sleep infinity; :' " + marque + " &"}, 3);
    EXPECT_EQ(r.sortie, "parti\n");
    EXPECT_TRUE(essai::processus_disparu(marque));
}

TEST(LancerAvecDelai, UnProgrammeSortiSeulGardeSonCodeMemeSiUnEnfantTientLaSortie) {
    const std::string marque = marque_unique("tenace");
    const auto r =
        lancer_avec_delai({"sh", "-c", "echo fait; sh -c 'sleep infinity; :' " + marque + " & exit 0"}, 3);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sortie, "fait\n");
    EXPECT_EQ(r.sortie_erreur, "");
    EXPECT_TRUE(essai::processus_disparu(marque));
}

TEST(LancerAvecDelai, EchecsDeDemarrageEtSignal) {
    const auto absent = lancer_avec_delai({"bv-programme-qui-n-existe-pas"}, 60);
    EXPECT_EQ(absent.code, -1);
    EXPECT_EQ(absent.erreur_lancement, ENOENT);
    EXPECT_EQ(absent.sortie_erreur, "Aucun fichier ou dossier de ce nom");

    const auto tue = lancer_avec_delai({"sh", "-c", "echo avant; kill -9 $$"}, 60);
    EXPECT_EQ(tue.code, -1);
    EXPECT_EQ(tue.sortie, "avant\n");

    // With no time at all, a child still running at the first poll is stopped.
    const auto sans_delai = lancer_avec_delai({"sleep", "infinity"}, 0);
    EXPECT_EQ(sans_delai.code, -2);
    EXPECT_EQ(sans_delai.sortie_erreur, "délai dépassé");
}

TEST(LancerAvecDelai, DeuxExecutionsSimultaneesRestentSeparees) {
    // A writes only once B has started, so that the two really run side by side.
    essai::DossierEssai dossier("bv-simultanees");
    const std::string parti = (dossier / "b-parti").string();
    SortieCommande a, b;
    std::thread ta([&] {
        a = lancer_avec_delai({"sh", "-c",
                               "for i in $(seq 6000); do [ -e '" + parti + "' ] && break; sleep 0.01; done; "
                               "yes A | head -c 200000"},
                              120);
    });
    std::thread tb([&] { b = lancer_avec_delai({"sh", "-c", ": > '" + parti + "'; yes B | head -c 300000; exit 7"}, 120); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(b.code, 7);
    EXPECT_EQ(a.sortie.find('B'), std::string::npos);
    EXPECT_EQ(b.sortie.find('A'), std::string::npos);
    EXPECT_EQ(a.sortie.size(), 200000u);
    EXPECT_EQ(b.sortie.size(), 300000u);
}

TEST(LancerAvecDelai, LesSortiesNonUtf8PassentParLaPageDeCode850) {
    const auto r = lancer_avec_delai({"printf", "\\202t\\351"}, 60);
    EXPECT_EQ(r.sortie, "étÚ");
    const auto utf8 = lancer_avec_delai({"printf", "\xC3\xA9t\xC3\xA9"}, 60);
    EXPECT_EQ(utf8.sortie, "été");
}

TEST(LancerEtLire, JointLesSortiesEtSignaleLesEchecs) {
    EXPECT_EQ(lancer_et_lire({"bv-programme-qui-n-existe-pas"}), std::make_pair(127, std::string("introuvable")));
    EXPECT_EQ(lancer_et_lire({"sh", "-c", "echo dehors; echo erreur >&2; exit 4"}),
              std::make_pair(4, std::string("dehors\nerreur\n")));
    EXPECT_EQ(lancer_et_lire({"printf", "a\\351b"}), std::make_pair(0, std::string("a\xEF\xBF\xBD" "b")));
    EXPECT_EQ(lancer_et_lire({"sh", "-c", "kill -9 $$"}).first, 1);
}

// Programs that never end by themselves, and a grandchild holding the outputs:
// the limit or the cancel flag alone makes the call return, and nothing of
// theirs is left running.
TEST(LancerEtLire, LaLimiteEtLAnnulationArretentUnProgrammeSansFin) {
    essai::DossierEssai dossier("bv-sans-fin");
    const fs::path parti = dossier / "parti";
    const std::string marque = marque_unique("sans-fin");
    const std::vector<std::string> sans_fin = {
        "sh", "-c",
        "echo debut; : > '" + parti.string() + "'; sh -c 'sleep infinity; :' " + marque + " & sleep infinity"};

    const auto debut = steady_clock::now();
    const auto limite = essai::dans_la_borne([sans_fin] { return lancer_et_lire(sans_fin, 2); });
    ASSERT_TRUE(limite) << "toujours en cours";
    EXPECT_EQ(*limite, std::make_pair(-2, std::string("debut\ndélai dépassé")));
    EXPECT_GE(secondes_depuis(debut), 2.0);
    EXPECT_TRUE(essai::processus_disparu(marque));

    fs::remove(parti);
    auto annuler = std::make_shared<std::atomic<bool>>(false);
    std::thread leve([&] {
        essai::attendre_que([&] { return fs::exists(parti); }, 120);
        *annuler = true;
    });
    const auto resultat =
        essai::dans_la_borne([sans_fin, annuler] { return lancer_et_lire(sans_fin, 3600, annuler.get()); });
    leve.join();
    ASSERT_TRUE(resultat) << "toujours en cours";
    EXPECT_EQ(*resultat, std::make_pair(-1, std::string("debut\n")));
    EXPECT_TRUE(essai::processus_disparu(marque));

    // Within its limit a program gives what it gives without one.
    EXPECT_EQ(lancer_et_lire({"sh", "-c", "echo a; echo b >&2; exit 3"}, 60), std::make_pair(3, std::string("a\nb\n")));
    // Its grandchild may keep the outputs after it ended: not past the limit.
    const std::string tenace = marque_unique("tenace-lire");
    const auto garde = essai::dans_la_borne(
        [tenace] { return lancer_et_lire({"sh", "-c", "echo fait; sh -c 'sleep infinity; :' " + tenace + " &"}, 2); });
    ASSERT_TRUE(garde) << "toujours en cours";
    EXPECT_EQ(*garde, std::make_pair(0, std::string("fait\n")));
    EXPECT_TRUE(essai::processus_disparu(tenace));
}

// Whichever of the pipes a run needs cannot be made, the run is an error with
// the system's words, and the program never starts.
TEST(LancerEtLire, UnTuyauImpossibleEstUneErreurEtRienNeDemarre) {
    essai::DossierEssai dossier("bv-tuyaux");
    const fs::path trace = dossier / "lance";
    const std::vector<std::string> programme = {"sh", "-c", ": > '" + trace.string() + "'"};
    for (int permis : {0, 1, 2}) {
        tuyaux_avant_echec = permis;
        const auto lu = lancer_et_lire(programme);
        tuyaux_avant_echec = permis;
        const auto borne = lancer_et_lire(programme, 60);
        tuyaux_avant_echec = permis;
        const auto delai = lancer_avec_delai(programme, 60);
        tuyaux_avant_echec = -1;
        EXPECT_EQ(lu, std::make_pair(1, texte_errno(EMFILE))) << permis;
        EXPECT_EQ(borne, std::make_pair(1, texte_errno(EMFILE))) << permis;
        EXPECT_EQ(delai.code, -1) << permis;
        EXPECT_EQ(delai.erreur_lancement, EMFILE) << permis;
        EXPECT_EQ(delai.sortie_erreur, texte_errno(EMFILE)) << permis;
        EXPECT_FALSE(fs::exists(trace)) << permis;
    }
    EXPECT_EQ(lancer_et_lire(programme).first, 0);
    EXPECT_TRUE(fs::exists(trace));
}

// A child's lines, its last one without an end handed over or not; and the
// reading given up, by the flag or by the reader, while the child still holds
// its output open.
TEST(LireLignes, LignesDUnEnfantDerniereSansFinEtArret) {
    using V = std::vector<std::string>;
    for (const bool derniere : {true, false}) {
        auto enfant = ProcessusEnfant::lancer({"printf", "un\\r\\ndeux\\n\\ntrois"});
        ASSERT_TRUE(enfant.demarre());
        V recues;
        EXPECT_TRUE(lire_lignes(
            enfant.fd_sortie(), {}, FinsDeLigne::CrLf,
            [&](std::string_view l) {
                recues.emplace_back(l);
                return true;
            },
            derniere));
        const V attendu = derniere ? V{"un", "deux", "", "trois"} : V{"un", "deux", ""};
        EXPECT_EQ(recues, attendu);
    }

    std::atomic<bool> arret{false};
    auto lent = ProcessusEnfant::lancer({"sh", "-c", "printf 'un\\ndeux'; exec sleep 3600"});
    V recues;
    EXPECT_FALSE(lire_lignes(lent.fd_sortie(), {.drapeau = &arret}, FinsDeLigne::CrLf, [&](std::string_view l) {
        recues.emplace_back(l);
        arret = true;
        return true;
    }));
    // "deux" has no end, and the reading stopped before the output's.
    EXPECT_EQ(recues, V{"un"});

    auto bavard = ProcessusEnfant::lancer({"sh", "-c", "printf 'un\\ndeux\\n'; exec sleep 3600"});
    recues.clear();
    EXPECT_FALSE(lire_lignes(bavard.fd_sortie(), {}, FinsDeLigne::CrLf, [&](std::string_view l) {
        recues.emplace_back(l);
        return false;
    }));
    EXPECT_EQ(recues, V{"un"});
}

TEST(ExecuterPowershell, EcritLeScriptAvecMarqueEtPreambulePuisLeSupprime) {
    FauxProgrammes faux;
    essai::DossierEssai tmp;
    essai::VariableEnv tmpdir("TMPDIR", tmp.chemin().c_str());
    essai::VariableEnv racine("SystemRoot", nullptr);
    faux.ajouter("powershell", {.sortie = "sortie\n", .erreur = "avertissement\n", .code = 3, .copier_apres = "-File"});

    const auto [code, texte] = executer_powershell("Get-Printer | Out-Null\r\n");
    EXPECT_EQ(code, 3);
    EXPECT_EQ(texte, "sortie\navertissement\n");

    const auto appels = faux.appels("powershell");
    ASSERT_EQ(appels.size(), 1u);
    const auto& args = appels[0].arguments;
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File"}));
    const std::filesystem::path script = args[5];
    EXPECT_EQ(script.parent_path(), tmp.chemin());
    const std::string nom = script.filename().string();
    EXPECT_EQ(nom.rfind("qmx_mig_" + std::to_string(::getpid()) + "_", 0), 0u) << nom;
    EXPECT_EQ(nom.size(), std::string("qmx_mig_" + std::to_string(::getpid()) + "_12345678.ps1").size());
    EXPECT_FALSE(std::filesystem::exists(script));

    const std::string attendu =
        "\xEF\xBB\xBF"
        "$ErrorActionPreference='SilentlyContinue'\r\n"
        "$ProgressPreference='SilentlyContinue'\r\n"
        "try{[Console]::OutputEncoding=[Text.Encoding]::UTF8}catch{}\r\n"
        "Get-Printer | Out-Null\r\n";
    ASSERT_TRUE(appels[0].fichier_present);
    EXPECT_EQ(appels[0].fichier, attendu);
    EXPECT_EQ(attendu.size() - 3 - std::string("Get-Printer | Out-Null\r\n").size(), 144u);
}

TEST(ExecuterPowershell, PrendLePowershellDeSystemRootQuandIlExiste) {
    FauxProgrammes faux;
    essai::DossierEssai racine;
    const auto chemin = racine / "System32/WindowsPowerShell/v1.0/powershell.exe";
    std::filesystem::create_directories(chemin.parent_path());
    std::filesystem::copy_file(faux.ajouter("autre", {.sortie = "windows"}), chemin);
    faux.ajouter("powershell", {.sortie = "chemin"});
    essai::VariableEnv env("SystemRoot", racine.chemin().c_str());
    EXPECT_EQ(executer_powershell("").second, "windows");
}

TEST(ExecuterPowershell, DossierTemporaireInaccessibleNeLanceRien) {
    FauxProgrammes faux;
    faux.ajouter("powershell");
    essai::VariableEnv tmpdir("TMPDIR", "/dossier/qui/n/existe/pas");
    EXPECT_EQ(executer_powershell("Write-Output 1"), std::make_pair(-1, std::string()));
    EXPECT_TRUE(faux.appels("powershell").empty());
}

TEST(LitteralPowershell, DoubleChaqueGuillemetSimpleQueConnaitPowershell) {
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"HP LaserJet", "'HP LaserJet'"},
        {"", "''"},
        {"l'atelier", "'l''atelier'"},
        {"d’Anne", "'d’’Anne'"},
        {"‘a‚b‛", "'‘‘a‚‚b‛‛'"},
        {"$env:x \"y\" `z", "'$env:x \"y\" `z'"},
        {"“guillemets doubles”", "'“guillemets doubles”'"},
    };
    for (const auto& [valeur, attendu] : cas) EXPECT_EQ(litteral_powershell(valeur), attendu) << valeur;
}

TEST(ExtraireEntreMarqueurs, Cas) {
    const struct {
        const char* texte;
        std::optional<std::string> attendu;
    } cas[] = {
        {"junk <<<J {\"a\":1} J>>> tail", "{\"a\":1}"},
        {"J>>> <<<J", std::nullopt},
        {"<<<JJ>>>", std::nullopt},
        {"<<<J  \r\n J>>>", std::nullopt},
        {"<<<J\r\n[]\r\nJ>>>\r\n<<<J [1] J>>>", "[]"},
        {"rien", std::nullopt},
    };
    for (const auto& c : cas) EXPECT_EQ(extraire_entre_marqueurs(c.texte), c.attendu) << c.texte;
}

// In a sandbox whose /proc shows only the test's own processes, not the
// machine's (the test runner that started this one among them).
TEST(ProcessusEnCours, ParCommEtParLigneDeCommande) {
    BV_BAC_A_SABLE();
    essai::ProgrammeNomme firefox(essai::maison_bac / "bin", "Firefox-ESR");
    // Its command line begins with a bare name of its own.
    essai::ProgrammeNomme vivaldi(essai::maison_bac / "bin", "vivaldi-bin", "Vivaldi");
    const auto noms = processus_en_cours();
    EXPECT_TRUE(noms.contains("firefox-esr"));
    EXPECT_FALSE(noms.contains("Firefox-ESR"));
    EXPECT_TRUE(noms.contains("vivaldi-bin"));  // from its comm
    EXPECT_TRUE(noms.contains("vivaldi"));      // from its command line
    // This very test program, by its argv[0] and its comm; nothing else.
    EXPECT_EQ(noms, (std::set<std::string>{"firefox-esr", "vivaldi-bin", "vivaldi", "essais_commun"}));
}

}  // namespace
}  // namespace bv

// The descriptor table seen as full when the test says so; otherwise the
// system's own pipe2.
extern "C" int pipe2(int bouts[2], int drapeaux) noexcept {
    if (int reste = bv::tuyaux_avant_echec.load(); reste >= 0) {
        bv::tuyaux_avant_echec = reste - 1;
        if (reste == 0) {
            errno = EMFILE;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_pipe2, bouts, drapeaux));
}
