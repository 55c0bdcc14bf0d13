// "--essai-recevoir" and "--essai-envoyer" as two processes of the program, in a
// private network namespace entered by the test (the children inherit it).

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <set>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "elements/tailles.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/profil_windows.hpp"
#include "kit/reseau_prive.hpp"
#include "modele/manifeste.hpp"
#include "reseau/envoi.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using essai::DossierEssai;
using essai::sortie_de;
using nlohmann::json;

std::string cite(const fs::path& chemin) { return "'" + chemin.string() + "'"; }

// A "--essai-recevoir" running in the background.
struct Recepteur {
    ProcessusEnfant processus;
    std::string premiere_ligne;

    explicit Recepteur(const fs::path& dossier) {
        ProcessusEnfant::Options options;
        options.erreur = ProcessusEnfant::Flux::Nul;
        processus = ProcessusEnfant::lancer({BV_PROGRAMME, "--essai-recevoir", dossier.string()}, options);
        char c;
        pollfd attente{processus.fd_sortie(), POLLIN, 0};
        while (::poll(&attente, 1, 10000) == 1 && ::read(processus.fd_sortie(), &c, 1) == 1 && c != '\n')
            premiere_ligne += c;
    }
    std::string code() const { return premiere_ligne.starts_with("CODE ") ? premiere_ligne.substr(5) : ""; }
    // The rest of the output once the reception has ended, and the exit status.
    std::pair<std::string, int> fin() {
        std::string reste = lire_tuyau(processus.fd_sortie());
        return {reste, ProcessusEnfant::code_de_sortie(processus.attendre())};
    }
};

std::string envoyer(const fs::path& profil, const std::string& adresse, const std::string& code, int* statut) {
    return sortie_de(std::string(BV_PROGRAMME) + " --essai-envoyer " + cite(profil) + " " + adresse + " '" + code +
                         "' 2>&1",
                     statut);
}

// Every file of a migration folder: contents and modification time.
std::map<std::string, std::pair<std::string, double>> fichiers(const fs::path& dossier) {
    std::map<std::string, std::pair<std::string, double>> trouves;
    for (const auto& entree : fs::recursive_directory_iterator(dossier))
        if (entree.is_regular_file())
            trouves[entree.path().lexically_relative(dossier).generic_string()] = {
                essai::lire_fichier(entree.path()), taille_et_date_modif(entree.path()).second};
    return trouves;
}

// A profile folder that cannot be read is no capture of nothing: the send
// fails before it reaches the new PC, which goes on waiting for a sender.
TEST(EssaiReseau, UnProfilAbsentNEnvoieRien) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    DossierEssai racine;
    Recepteur recepteur(racine / "recu");
    ASSERT_EQ(recepteur.code().size(), 6u) << recepteur.premiere_ligne;
    const fs::path absent = racine / "Users/Personne";
    int statut = -1;
    EXPECT_EQ(envoyer(absent, "127.0.0.1", recepteur.code(), &statut),
              "Échec : Impossible de lire le dossier de profil " + texte_chemin(absent) +
                  " : Aucun fichier ou dossier de ce nom\n");
    EXPECT_EQ(statut, 1);
    EXPECT_FALSE(fs::exists(racine / "recu/manifest.json"));
}

TEST(EssaiReseau, UnEnvoiRecuDonneLaMemeMigrationQuUneCapture) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    essai::ProfilWindows profil;
    DossierEssai racine;
    ASSERT_NE(sortie_de(std::string(BV_PROGRAMME) + " --essai-capture " + cite(profil.chemin()) + " " +
                        cite(racine / "capture") + " 2>&1")
                  .find("Capture terminée"),
              std::string::npos);

    Recepteur recepteur(racine / "recu");
    ASSERT_EQ(recepteur.code().size(), 6u) << recepteur.premiere_ligne;
    int statut = -1;
    const std::string sortie = envoyer(profil.chemin(), "127.0.0.1", recepteur.code(), &statut);
    const auto [fin_reception, statut_reception] = recepteur.fin();
    EXPECT_EQ(statut, 0);
    EXPECT_EQ(statut_reception, 0);

    std::set<std::string> stockages;
    std::uint64_t total = 0;
    std::size_t nombre = 0;
    for (const auto& e : catalogue_elements(profil.chemin(), false)) {
        if (!e.coche) continue;
        total += mesurer_selection(e).octets;
        ++nombre;
        for (const auto& s : e.sources) stockages.insert(s.stockage);
    }
    EXPECT_EQ(sortie, remplir("  {} / {} — 0 erreur(s)\nEnvoi terminé : {} élément(s), 0 abîmé(s)\n",
                              {taille_en_texte(total), taille_en_texte(total), std::to_string(nombre)}));
    const std::string debut = remplir("Réception terminée : None — reçu de Some(\"{} (127.0.0.1)\")\n  ",
                                      {nom_ordinateur()});
    EXPECT_TRUE(fin_reception.starts_with(debut)) << fin_reception;
    EXPECT_TRUE(fin_reception.ends_with(" / " + taille_en_texte(total) + " — 0 erreur(s)\n")) << fin_reception;

    const fs::path recu = racine / "recu";
    // The folder the reception made is its owner's alone, as a migration folder is.
    EXPECT_EQ(fs::status(recu).permissions(), fs::perms::owner_all);
    EXPECT_EQ(essai::ecarts_migration(recu, profil, stockages), std::vector<std::string>{});
    auto attendus = fichiers(racine / "capture");
    auto trouves = fichiers(recu);
    ASSERT_TRUE(attendus.count("manifest.json") && trouves.count("manifest.json"));
    // The manifest differs by its date and its witness: the send encrypts with the
    // pairing code, the capture was given none. The manifest and the hash table are
    // written at the end, each at its own time.
    for (auto* liste : {&attendus, &trouves}) {
        json manifeste = json::parse((*liste)["manifest.json"].first);
        manifeste.erase("date");
        manifeste.erase("temoin");
        (*liste)["manifest.json"] = {manifeste.dump(), 0};
        (*liste)["controle.json"].second = 0;
    }
    std::vector<std::string> ecarts;
    for (const auto& [relatif, fichier] : attendus) {
        const auto trouve = trouves.find(relatif);
        if (trouve == trouves.end()) ecarts.push_back("manque : " + relatif);
        else if (trouve->second.first != fichier.first) ecarts.push_back("contenu : " + relatif);
        else if (trouve->second.second != fichier.second) ecarts.push_back("date : " + relatif);
    }
    for (const auto& [relatif, _] : trouves)
        if (!attendus.count(relatif)) ecarts.push_back("en trop : " + relatif);
    EXPECT_EQ(ecarts, std::vector<std::string>{});
    const auto manifeste = lire_manifeste(recu);
    ASSERT_TRUE(manifeste) << manifeste.erreur();
    ASSERT_TRUE(manifeste->temoin);
    EXPECT_TRUE(verifier_code(recepteur.code(), *manifeste->temoin));
    EXPECT_FALSE(fs::exists(recu / "fichiers-incomplets.txt"));
}

TEST(EssaiReseau, EchecsDeLEnvoiEtDeLaReception) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    DossierEssai racine;
    essai::ecrire_fichier(racine / "Users/Jo/Documents/a.txt", "abc");
    const std::string avancement = remplir("  0 o / {} — 0 erreur(s)\n", {taille_en_texte(3)});
    const std::pair<std::string, std::string> cas[] = {
        {"", "Échec : Aucun code d'appairage : tape les 6 chiffres affichés sur le nouveau PC.\n"},
        {"123456", "Échec : Impossible de joindre le nouveau PC (127.0.0.1:47290) : " +
                       texte_errno(ECONNREFUSED) + "\n"},
    };
    for (const auto& [code, attendu] : cas) {
        int statut = -1;
        EXPECT_EQ(envoyer(racine / "Users/Jo", "127.0.0.1", code, &statut), avancement + attendu);
        EXPECT_EQ(statut, 1);
    }

    // A second reception cannot open the port the first one holds: status 1, nothing written.
    Recepteur premier(racine / "r1");
    ASSERT_FALSE(premier.code().empty());
    int statut = -1;
    EXPECT_EQ(sortie_de(std::string(BV_PROGRAMME) + " --essai-recevoir " + cite(racine / "r2") + " 2>&1", &statut),
              "");
    EXPECT_EQ(statut, 1);

    // A wrong code: the sender is refused, the reception goes on waiting.
    const std::string faux_code = premier.code() == "000000" ? "000001" : "000000";
    EXPECT_EQ(envoyer(racine / "Users/Jo", "127.0.0.1", faux_code, &statut),
              avancement + "Échec : Code refusé par le nouveau PC. Vérifie les 6 chiffres affichés sur son écran.\n");
    EXPECT_EQ(statut, 1);
    EXPECT_FALSE(premier.processus.etat_sans_attendre());

    // A reception that cannot write what it receives ends with its error: status 1 on both sides.
    essai::ecrire_fichier(racine / "r1/fichiers", "un fichier là où irait un dossier");
    EXPECT_TRUE(envoyer(racine / "Users/Jo", "127.0.0.1", premier.code(), &statut).find("\nÉchec : ") !=
                std::string::npos);
    EXPECT_EQ(statut, 1);
    const auto [reste, fin] = premier.fin();
    EXPECT_TRUE(reste.starts_with("Réception terminée : Some(")) << reste;
    EXPECT_EQ(fin, 1);
}

// A reception cut in the middle of the transfer, before the manifest came or
// after: both restore modes say on their output that the folder is incomplete,
// and end with status 1.
TEST(EssaiReseau, UneReceptionCoupeeSeDitIncompleteALaRestauration) {
    BV_RESEAU_PRIVE();
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    for (const bool avec_manifeste : {false, true}) {
        SCOPED_TRACE(avec_manifeste ? "manifeste reçu" : "sans manifeste");
        DossierEssai racine;
        Recepteur recepteur(racine / "recu");
        ASSERT_EQ(recepteur.code().size(), 6u) << recepteur.premiere_ligne;
        {
            auto canal = connecter_nouveau_pc("127.0.0.1", recepteur.code(), 0);
            ASSERT_TRUE(canal) << canal.erreur();
            Progression progression;
            DestinationReseau destination(*canal, &progression.annuler);
            ASSERT_TRUE(destination.ecrire_contenu("fichiers/Documents/lettre.txt", "lettre"));
            if (avec_manifeste) {
                ASSERT_TRUE(destination.ecrire_contenu("manifest.json", texte_manifeste(Manifeste{})));
            }
            ASSERT_TRUE(canal->attendre_envois());
        }
        const auto [fin, statut_reception] = recepteur.fin();
        EXPECT_TRUE(fin.starts_with("Réception terminée : Some(\"Transfert interrompu : ")) << fin;
        EXPECT_EQ(statut_reception, 1);
        EXPECT_EQ(fs::exists(racine / "recu/manifest.json"), avec_manifeste);
        for (const char* mode : {" --essai-restaurer ", " --essai-linux "}) {
            SCOPED_TRACE(mode);
            int statut = -1;
            EXPECT_EQ(sortie_de(std::string(BV_PROGRAMME) + mode + cite(racine / "recu") + " " +
                                    cite(racine / "cible") + " 2>&1",
                                &statut),
                      "Échec : " + std::string(texte_reception_interrompue) + "\n");
            EXPECT_EQ(statut, 1);
        }
        EXPECT_FALSE(fs::exists(racine / "cible"));
    }
}

}  // namespace
}  // namespace bv
