// The two ends of a transfer against each other, and against hostile or broken
// peers, each test in its own private network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "aide_reseau.hpp"
#include "capture/capture.hpp"
#include "capture/session.hpp"
#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/systeme.hpp"
#include "kit/base_sqlite.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/faux_programmes.hpp"
#include "kit/fichier_qui_change.hpp"
#include "kit/formes_export.hpp"
#include "kit/impossible_ici.hpp"
#include "kit/migration_attendue.hpp"
#include "kit/noms_contrefaits.hpp"
#include "kit/reseau_prive.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"
#include "reseau/decouverte.hpp"
#include "reseau/envoi.hpp"
#include "reseau/reception.hpp"
#include "secret/protection.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using essai::ecouter_port_reception;
using essai::port_reception_local;

// A reception waiting in a fresh folder.
struct Recepteur {
    // The keep-awake guard taken once a sender pairs must not reach this machine's session.
    essai::FauxProgrammes faux;
    essai::DossierEssai racine{"bv-reception"};
    fs::path dossier;
    std::shared_ptr<Progression> progression = std::make_shared<Progression>();
    // Its threads end before the folders and fakes they use.
    Taches taches;
    Reception reception;

    // The reception folder, `relatif` to a folder of the test.
    explicit Recepteur(const fs::path& relatif = "Reception", const DelaisReception& delais = {})
        : dossier(racine.chemin() / relatif) {
        faux.ajouter("systemd-inhibit");
        auto demarree = demarrer_reception(dossier, progression, taches, delais);
        if (!demarree) throw std::runtime_error(demarree.erreur());
        reception = *demarree;
    }
    std::string code() const { return reception.etat->code_appairage(); }

    // The final message once the server has concluded.
    std::optional<std::string> fin() const {
        if (!essai::attendre_que([&] { return progression->termine.load(); }, 240))
            throw std::runtime_error("la réception ne finit pas");
        return progression->message_final();
    }
};

Canal apparier(const Recepteur& recepteur, std::uint64_t total = 0) {
    auto canal = connecter_nouveau_pc("127.0.0.1", recepteur.code(), total);
    if (!canal) throw std::runtime_error(canal.erreur());
    return std::move(canal.valeur());
}

// A transfer of nothing on a paired channel: both ends end well.
void transferer_rien(Canal& canal, const Recepteur& recepteur) {
    Progression progression;
    EXPECT_TRUE(DestinationReseau(canal, &progression.annuler).terminer());
    EXPECT_EQ(recepteur.fin(), std::nullopt);
}

// A bare connection to the reception port, as anyone on the network may open.
Descripteur connexion_brute() {
    Descripteur client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in adresse = port_reception_local();
    if (::connect(client.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0)
        throw std::runtime_error("connexion impossible");
    fixer_delai_lecture(client.fd(), 120s);
    return client;
}

class LecteurTexte final : public LecteurSource {
public:
    // Fails with "disque retiré" once `avant_panne` bytes have been read, if given.
    explicit LecteurTexte(std::string octets, std::optional<std::size_t> avant_panne = std::nullopt)
        : octets_(std::move(octets)), panne_(avant_panne) {}
    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        if (panne_ && lu_ >= *panne_) return echec("disque retiré");
        std::size_t n = std::min(taille, octets_.size() - lu_);
        if (panne_) n = std::min(n, *panne_ - lu_);
        std::memcpy(tampon, octets_.data() + lu_, n);
        lu_ += n;
        return n;
    }

private:
    std::string octets_;
    std::optional<std::size_t> panne_;
    std::size_t lu_ = 0;
};

std::string octets_aleatoires(std::size_t n) {
    std::string octets(n, '\0');
    randombytes_buf(octets.data(), n);
    return octets;
}

// Every file under `dossier`, relative path -> contents.
std::map<std::string, std::string> contenu_dossier(const fs::path& dossier) {
    std::map<std::string, std::string> fichiers;
    if (!fs::exists(dossier)) return fichiers;
    for (const auto& entree : fs::recursive_directory_iterator(dossier))
        if (entree.is_regular_file())
            fichiers[entree.path().lexically_relative(dossier).generic_string()] = essai::lire_fichier(entree.path());
    return fichiers;
}

// What a reception that ended with `fin` leaves beside the files it kept.
std::string marque_reception(std::string_view fin) {
    return "La réception s'est arrêtée avant la fin : " + std::string(fin) +
           "\r\nCe dossier n'est pas une migration complète : recommence l'envoi depuis l'ancien PC.\r\n";
}

TEST(Transfert, DossierRecuEtRecu) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    const std::string gros = octets_aleatoires(2'500'000);
    Canal canal = apparier(recepteur, 123456);
    // Before its first file the old PC prepares its settings, for minutes at times.
    EXPECT_TRUE(essai::attendre_que([&] { return recepteur.progression->etape() == "Préparation sur l'ancien PC…"; }));
    {
        Progression progression;
        DestinationReseau destination(canal, &progression.annuler);
        const auto envoyer = [&](std::string_view relatif, std::string contenu, double date,
                                 std::optional<std::size_t> panne = std::nullopt) {
            LecteurTexte source(contenu, panne);
            return destination.envoyer_fichier(relatif, source, date, contenu.size(), progression);
        };
        EXPECT_EQ(std::get<std::string>(envoyer("Documents/été.txt", "bonjour", 1700000000.5)), blake3_hex("bonjour"));
        EXPECT_EQ(std::get<std::string>(envoyer("vide.txt", "", 1600000000)), blake3_hex(""));
        EXPECT_EQ(std::get<std::string>(envoyer("Images/gros.bin", gros, 1500000000)), blake3_hex(gros));
        EXPECT_EQ(std::get<std::string>(envoyer("Bureau\\.\\note.txt", "note", 0)), blake3_hex("note"));
        const auto abime = envoyer("Documents/abime.txt", std::string(100, 'a'), 1700000000, 10);
        ASSERT_TRUE(std::holds_alternative<ErreurTransfert>(abime));
        EXPECT_EQ(texte_erreur_transfert(std::get<ErreurTransfert>(abime)), R"(Source("disque retiré"))");
        EXPECT_TRUE(destination.ecrire_contenu("manifest.json", "{}"));
        EXPECT_EQ(progression.fait.load(), 7 + gros.size() + 4 + 10);

        auto abimes = destination.terminer();
        ASSERT_TRUE(abimes) << abimes.erreur();
        EXPECT_EQ(*abimes, std::vector<std::string>{"Documents/abime.txt"});
    }
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    EXPECT_EQ(recepteur.reception.etat->resume(), nom_ordinateur() + " (127.0.0.1)");
    // The total announced grew with what came past it; what is done is what was
    // kept, the damaged file's bytes taken back.
    EXPECT_EQ(recepteur.progression->total.load(), 7 + gros.size() + 4 + 10 + 2);
    EXPECT_EQ(recepteur.progression->fait.load(), 7 + gros.size() + 4 + 2);
    EXPECT_EQ(recepteur.progression->etape(), "Description de la migration");
    EXPECT_EQ(recepteur.progression->detail(), "manifest.json");

    const std::map<std::string, std::string> attendus = {
        {"Documents/été.txt", "bonjour"},
        {"vide.txt", ""},
        {"Images/gros.bin", gros},
        {"Bureau/note.txt", "note"},
        {"manifest.json", "{}"},
        {"fichiers-incomplets.txt", "Documents/abime.txt"},
    };
    EXPECT_EQ(contenu_dossier(recepteur.dossier), attendus);
    EXPECT_DOUBLE_EQ(taille_et_date_modif(recepteur.dossier / "Documents/été.txt").second, 1700000000.5);
    EXPECT_DOUBLE_EQ(taille_et_date_modif(recepteur.dossier / "Images/gros.bin").second, 1500000000);
}

TEST(Transfert, UnFichierNommeCommeUnTemporaireArriveAvecCeluiDontIlPorteLeNomEtLesSecretsRestentPrives) {
    BV_RESEAU_PRIVE();
    const auto masque = ::umask(022);
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    std::map<std::string, std::string> attendus;
    {
        Progression progression;
        DestinationReseau destination(canal, &progression.annuler);
        const auto envoyer = [&](const std::string& relatif, std::string contenu) {
            LecteurTexte source(contenu);
            const auto envoi = destination.envoyer_fichier(relatif, source, 1.6e9, contenu.size(), progression);
            ASSERT_TRUE(std::holds_alternative<std::string>(envoi)) << relatif;
            attendus[relatif] = std::move(contenu);
        };
        // Kept in memory by the receiver, or written as they come; each beside its namesake,
        // sent before or after it.
        for (const auto& [dossier, taille] :
             {std::pair<std::string, std::size_t>{"petits", 100}, {"gros", (5u << 20) + 7}}) {
            envoyer(dossier + "/a", octets_aleatoires(taille));
            envoyer(dossier + "/a.qmxpart", octets_aleatoires(taille));
            envoyer(dossier + "/b.qmxpart", octets_aleatoires(taille));
            envoyer(dossier + "/b", octets_aleatoires(taille));
        }
        envoyer("secrets/wifi/Maison.xml.chiffre", octets_aleatoires(300));
        auto abimes = destination.terminer();
        ASSERT_TRUE(abimes) << abimes.erreur();
        EXPECT_TRUE(abimes->empty());
    }
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    ::umask(masque);
    const auto recus = contenu_dossier(recepteur.dossier);
    EXPECT_EQ(recus.size(), attendus.size());
    for (const auto& [relatif, contenu] : attendus) {
        const auto recu = recus.find(relatif);
        ASSERT_NE(recu, recus.end()) << relatif;
        EXPECT_EQ(blake3_hex(recu->second), blake3_hex(contenu)) << relatif;
    }
    const std::pair<fs::path, unsigned> droits[] = {
        {recepteur.dossier, 0700},
        {recepteur.dossier / "secrets", 0700},
        {recepteur.dossier / "secrets/wifi", 0700},
        {recepteur.dossier / "secrets/wifi/Maison.xml.chiffre", 0600},
        {recepteur.dossier / "petits/a", 0644},
    };
    for (const auto& [chemin, attendu] : droits) {
        struct stat st {};
        ASSERT_EQ(::stat(chemin.c_str(), &st), 0) << chemin;
        EXPECT_EQ(st.st_mode & 07777, attendu) << chemin;
    }
}

TEST(Transfert, CodesFauxPuisNouveauCode) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    EtatReception& etat = *recepteur.reception.etat;
    const std::string premier = recepteur.code();
    ASSERT_EQ(premier.size(), 6u);
    ASSERT_EQ(premier.find_first_not_of("0123456789"), std::string::npos);
    const auto attendre_echecs = [&](std::uint32_t n) {
        essai::attendre_que([&] { return etat.echecs.load() == n; });
        return etat.echecs.load();
    };
    const std::string faux = premier == "000000" ? "000001" : "000000";

    std::optional<std::chrono::steady_clock::time_point> debut_precedent;
    for (std::uint32_t essai = 1; essai <= 4; ++essai) {
        const auto debut = std::chrono::steady_clock::now();
        auto canal = connecter_nouveau_pc("127.0.0.1", faux, 0);
        ASSERT_FALSE(canal);
        EXPECT_EQ(canal.erreur(), "Code refusé par le nouveau PC. Vérifie les 6 chiffres affichés sur son écran.");
        EXPECT_EQ(attendre_echecs(essai), essai);
        // Nobody is heard for a while after a wrong code: the previous try began
        // before its code was counted, and this one could only be refused after the pause.
        if (debut_precedent) {
            EXPECT_GE(std::chrono::steady_clock::now() - *debut_precedent, pause_apres_code_faux);
        }
        debut_precedent = debut;
    }
    EXPECT_EQ(recepteur.code(), premier);

    // A peer that breaks off the pairing does not count as a wrong code: the next
    // wrong code is still the fifth.
    {
        Descripteur client = connexion_brute();
        ASSERT_TRUE(lire_trame(client.fd()));
        ASSERT_TRUE(ecrire_trame(client.fd(), std::string(33, 'X')));
    }

    ASSERT_FALSE(connecter_nouveau_pc("127.0.0.1", faux, 0));
    EXPECT_EQ(attendre_echecs(0), 0u);
    EXPECT_NE(recepteur.code(), premier);
    EXPECT_FALSE(recepteur.progression->termine.load());

    // The new code pairs.
    Canal canal = apparier(recepteur);
    transferer_rien(canal, recepteur);
}

TEST(Transfert, DesConnexionsMuettesNeRetardentPasLeVraiPc) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    std::vector<Descripteur> muettes;
    for (int i = 0; i < 6; ++i) muettes.push_back(connexion_brute());
    // Each has been greeted: all are waiting on the server's side, saying nothing.
    for (const Descripteur& muette : muettes) ASSERT_TRUE(lire_trame(muette.fd()));
    // Served behind them, the real PC would wait for the first one's 30 s pairing limit.
    const auto debut = std::chrono::steady_clock::now();
    Canal canal = apparier(recepteur);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 20s);
    transferer_rien(canal, recepteur);
}

// The bytes of one plain frame: its length, then `corps`.
std::string en_trame(std::string_view corps) {
    unsigned char entete[taille_longueur];
    ecrire_longueur(entete, static_cast<std::uint32_t>(corps.size()));
    return std::string(reinterpret_cast<const char*>(entete), sizeof entete) + std::string(corps);
}

// The bytes of the first frame a new PC holding `cle` seals for `message`.
std::string trame_du_nouveau(const CleSpake2& cle, const json& message) {
    int paire[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paire) != 0) throw std::runtime_error("socketpair");
    Descripteur sortie(paire[1]);
    Canal canal(paire[0], cle, CoteCanal::nouveau_pc);
    if (!canal.envoyer_message(message)) throw std::runtime_error("envoi impossible");
    return en_trame(lire_trame(sortie.fd()).valeur());
}

// Sends `octets` a byte at a time, one every `pas`, counting them in `envoyes`,
// until all are sent or `arret` is raised: true when the other end closed first.
bool goutter(int fd, std::string_view octets, std::chrono::milliseconds pas, std::atomic<std::size_t>& envoyes,
             const std::atomic<bool>& arret) {
    for (const char octet : octets) {
        if (::send(fd, &octet, 1, MSG_NOSIGNAL) != 1) return true;
        ++envoyes;
        // The pace, cut short when the other end closes.
        pollfd fermeture{fd, POLLRDHUP, 0};
        if (::poll(&fermeture, 1, static_cast<int>(pas.count())) > 0) return true;
        if (arret.load()) return false;
    }
    return false;
}

// An old PC on the reception port that greets and then sends its next frame a
// byte every quarter of a second: its pairing message, or, once the pairing
// messages are exchanged, its first encrypted one (announced long).
class PairLent {
public:
    explicit PairLent(bool apres_appairage) {
        Descripteur fd = connexion_brute();
        if (!lire_trame(fd.fd())) throw std::runtime_error("pas de salut");
        std::string trame = en_trame(std::string(taille_message_spake2, 'x'));
        if (apres_appairage) {
            auto etat = demarrer_appairage("000000");
            if (!ecrire_trame(fd.fd(), etat.message_texte()) || !lire_trame(fd.fd()))
                throw std::runtime_error("appairage impossible");
            trame = en_trame(std::string(200, 'x'));
        }
        taille_ = trame.size();
        fil_ = std::thread(
            [this, fd = std::move(fd), trame] { coupe_ = goutter(fd.fd(), trame, 250ms, envoyes_, arret_); });
    }
    ~PairLent() {
        arret_ = true;
        fil_.join();
    }
    std::size_t envoyes() const { return envoyes_.load(); }
    std::size_t taille() const { return taille_; }
    bool coupe() const { return coupe_.load(); }

private:
    std::size_t taille_ = 0;
    std::atomic<std::size_t> envoyes_{0};
    std::atomic<bool> coupe_{false};
    std::atomic<bool> arret_{false};
    std::thread fil_;
};

// However regularly a slow peer's bytes come, its frame has a limit as a whole;
// and it keeps no real PC waiting meanwhile.
TEST(Reception, UnPairLentNeRetientNiLeServeurNiLesAutres) {
    BV_RESEAU_PRIVE();
    for (const bool apres_appairage : {false, true}) {
        SCOPED_TRACE(apres_appairage ? "premier message chiffré" : "message d'appairage");
        {
            Recepteur recepteur("Reception", DelaisReception{.appairage = 1s});
            PairLent lent(apres_appairage);
            ASSERT_TRUE(essai::attendre_que([&] { return lent.coupe(); }, 120));
            EXPECT_LT(lent.envoyes(), lent.taille());
            EXPECT_EQ(recepteur.reception.etat->echecs.load(), 0u);
        }
        // With the limits of a real reception, the real PC pairs while the slow
        // one is still sending.
        Recepteur recepteur;
        PairLent lent(apres_appairage);
        ASSERT_TRUE(essai::attendre_que([&] { return lent.envoyes() > taille_longueur; }));
        Canal canal = apparier(recepteur);
        EXPECT_LT(lent.envoyes(), lent.taille());
        transferer_rien(canal, recepteur);
    }
}

// A sender that holds the right code and then sends what no old PC writes is
// turned away, but not counted as a wrong code: the code stays, and pairs.
TEST(Reception, UneTrameMalFormeeApresUnBonAppairageNEstPasUnCodeFaux) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    const std::string code = recepteur.code();
    const std::pair<const char*, std::function<void(Canal&)>> cas[] = {
        {"vide", [](Canal& c) { ASSERT_TRUE(ecrire_trame(c.socket(), "")); }},
        {"plus courte qu'une étiquette",
         [](Canal& c) { ASSERT_TRUE(ecrire_trame(c.socket(), std::string(taille_etiquette - 1, 'x'))); }},
        {"longueur au-delà de la limite",
         [](Canal& c) {
             const unsigned char entete[] = {0x00, 0x10, 0x10, 0x01};  // 1,052,673
             ASSERT_EQ(::send(c.socket(), entete, sizeof entete, MSG_NOSIGNAL), 4);
         }},
        {"données", [](Canal& c) { ASSERT_TRUE(c.envoyer_trame_chiffree(TypeTrame::Donnees, "x")); }},
        {"pas du JSON", [](Canal& c) { ASSERT_TRUE(c.envoyer_trame_chiffree(TypeTrame::Message, "{")); }},
        {"autre message", [](Canal& c) { ASSERT_TRUE(c.envoyer_message({{"t", "salut"}})); }},
    };
    for (const auto& [nom, envoyer] : cas) {
        SCOPED_TRACE(nom);
        Descripteur fd = connexion_brute();
        ASSERT_TRUE(lire_trame(fd.fd()));
        auto etat = demarrer_appairage(code);
        ASSERT_TRUE(ecrire_trame(fd.fd(), etat.message_texte()));
        auto message = lire_trame(fd.fd());
        ASSERT_TRUE(message);
        auto cle = etat.terminer(message.valeur());
        ASSERT_TRUE(cle);
        Canal canal = deriver_cles(fd.liberer(), *cle);
        envoyer(canal);
        // The new PC closes the connection once it has judged the frame.
        auto fin = lire_trame(canal.socket());
        ASSERT_FALSE(fin);
        EXPECT_EQ(fin.erreur_complete().genre, GenreErreur::fin_de_flux) << fin.erreur();
        EXPECT_EQ(recepteur.reception.etat->echecs.load(), 0u);
    }
    EXPECT_EQ(recepteur.code(), code);
    Canal canal = apparier(recepteur);
    transferer_rien(canal, recepteur);
}

// A connection to the reception port from `source`, one of the loopback
// addresses of the private network, once greeted: the server holds it among
// those pairing.
Descripteur connexion_saluee(const std::string& source) {
    Descripteur client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in locale{};
    locale.sin_family = AF_INET;
    const sockaddr_in adresse = port_reception_local();
    if (::inet_pton(AF_INET, source.c_str(), &locale.sin_addr) != 1 ||
        ::bind(client.fd(), reinterpret_cast<const sockaddr*>(&locale), sizeof locale) != 0 ||
        ::connect(client.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0)
        throw std::runtime_error("connexion impossible depuis " + source);
    fixer_delai_lecture(client.fd(), 120s);
    if (!lire_trame(client.fd())) throw std::runtime_error("pas de salut pour " + source);
    return client;
}

// Another machine floods the new PC with connections it holds open, before the
// real old PC sends its pairing message and again before its "bonjour": the
// flood only ever pushes out its own, from one address or from twenty.
TEST(Reception, UneInondationNeChassePasLAncienPcDUneAutreAdresse) {
    BV_RESEAU_PRIVE();
    for (const int adresses : {1, 20}) {
        SCOPED_TRACE(std::to_string(adresses) + " adresse(s)");
        Recepteur recepteur;
        Descripteur ancien_pc = connexion_saluee("127.0.0.1");
        std::vector<Descripteur> inondation;
        const auto inonder = [&] {
            for (int i = 0; i < 100; ++i)
                inondation.push_back(connexion_saluee("127.0.1." + std::to_string(1 + i % adresses)));
        };
        inonder();
        auto etat = demarrer_appairage(recepteur.code());
        ASSERT_TRUE(ecrire_trame(ancien_pc.fd(), etat.message_texte()));
        auto message = lire_trame(ancien_pc.fd());
        ASSERT_TRUE(message) << message.erreur();
        auto cle = etat.terminer(message.valeur());
        ASSERT_TRUE(cle);
        Canal canal = deriver_cles(ancien_pc.liberer(), *cle);
        inonder();
        ASSERT_TRUE(canal.envoyer_message(message_bonjour("ANCIEN-PC", 0)));
        auto ok = canal.recevoir_message();
        ASSERT_TRUE(ok) << ok.erreur();
        EXPECT_EQ(genre_message(*ok), "ok");
        // The first of the flood was let go to make room.
        auto premiere = lire_trame(inondation.front().fd());
        ASSERT_FALSE(premiere);
        EXPECT_EQ(premiere.erreur_complete().genre, GenreErreur::fin_de_flux) << premiere.erreur();
        transferer_rien(canal, recepteur);
    }
}

// A reception cut after some files, the manifest among them, leaves a folder
// that says it is incomplete, to a person who opens it and to a restore; a later
// reception into it that ends whole takes the mark away.
TEST(Transfert, UneReceptionCoupeeLaisseUnDossierQuiSeDitIncomplet) {
    BV_RESEAU_PRIVE();
    Manifeste manifeste;
    manifeste.pc = "ANCIEN-PC";
    const std::string texte = texte_manifeste(manifeste);
    const auto envoyer = [&](Canal& canal, std::string_view relatif, std::string_view contenu) {
        Progression progression;
        LecteurTexte source{std::string(contenu)};
        return std::holds_alternative<std::string>(
            DestinationReseau(canal, &progression.annuler).envoyer_fichier(relatif, source, 0, contenu.size(), progression));
    };
    Recepteur recepteur;
    {
        Canal canal = apparier(recepteur);
        ASSERT_TRUE(envoyer(canal, "fichiers/Documents/lettre.txt", "lettre"));
        ASSERT_TRUE(envoyer(canal, "manifest.json", texte));
        ASSERT_TRUE(canal.attendre_envois());
    }
    EXPECT_EQ(recepteur.fin(), "Transfert interrompu : connexion fermée par l'autre PC");
    EXPECT_EQ(essai::lire_fichier(recepteur.dossier / nom_reception_interrompue),
              marque_reception("Transfert interrompu : connexion fermée par l'autre PC"));
    EXPECT_TRUE(reception_interrompue(recepteur.dossier));
    auto lu = lire_manifeste(recepteur.dossier);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.erreur(), texte_reception_interrompue);

    // Sent again whole, into the same folder.
    Taches taches;
    auto progression = std::make_shared<Progression>();
    auto reprise = demarrer_reception(recepteur.dossier, progression, taches);
    ASSERT_TRUE(reprise) << reprise.erreur();
    auto canal = connecter_nouveau_pc("127.0.0.1", reprise->etat->code_appairage(), 0);
    ASSERT_TRUE(canal) << canal.erreur();
    ASSERT_TRUE(envoyer(*canal, "manifest.json", texte));
    Progression fin;
    EXPECT_TRUE(DestinationReseau(*canal, &fin.annuler).terminer());
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
    EXPECT_EQ(progression->message_final(), std::nullopt);
    EXPECT_FALSE(reception_interrompue(recepteur.dossier));
    lu = lire_manifeste(recepteur.dossier);
    ASSERT_TRUE(lu) << lu.erreur();
    EXPECT_EQ(lu->pc, "ANCIEN-PC");
}

TEST(Transfert, LAncienPcSaitQueLeNouveauAArreteLeTransfert) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    Progression progression;
    DestinationReseau destination(canal, &progression.annuler);
    LecteurTexte refuse("x");
    (void)destination.envoyer_fichier("../dehors.txt", refuse, 0, 1, progression);
    EXPECT_EQ(recepteur.fin(), "Chemin refusé : ../dehors.txt");
    std::string erreur;
    for (int i = 0; i < 20 && erreur.empty(); ++i) {
        LecteurTexte gros(std::string(1 << 20, 'g'));
        const auto r = destination.envoyer_fichier("gros.bin", gros, 0, 1 << 20, progression);
        if (const auto* e = std::get_if<ErreurTransfert>(&r)) erreur = e->texte;
    }
    if (erreur.empty()) {
        const auto fin = destination.terminer();
        ASSERT_FALSE(fin);
        erreur = fin.erreur();
    }
    EXPECT_TRUE(erreur.ends_with(" : le nouveau PC a arrêté le transfert (la raison est affichée sur son écran)"))
        << erreur;
}

// A large file of 'z'; with `pause_apres`, the source stops after that many
// bytes until `reprendre` is raised, as a slow disk or a long settings step of
// the old PC would.
class LecteurLong final : public LecteurSource {
public:
    LecteurLong(std::size_t taille, std::optional<std::size_t> pause_apres, const std::atomic<bool>& reprendre)
        : reste_(taille), pause_apres_(pause_apres), reprendre_(reprendre) {}
    Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
        if (pause_apres_ && lu_ >= *pause_apres_) reprendre_.wait(false);
        taille = std::min(taille, reste_);
        if (pause_apres_ && lu_ < *pause_apres_) taille = std::min(taille, *pause_apres_ - lu_);
        std::memset(tampon, 'z', taille);
        lu_ += taille;
        reste_ -= taille;
        return taille;
    }

private:
    std::size_t reste_;
    std::optional<std::size_t> pause_apres_;
    const std::atomic<bool>& reprendre_;
    std::size_t lu_ = 0;
};

// "Annuler" on the new PC in the middle of a large file, while the old PC
// streams and while it pauses: the reception stops at once, keeps the files it
// had checked whole, leaves no temporary file, and the old PC is told that the
// new one stopped the transfer.
TEST(Transfert, AnnulerLaReceptionAuMilieuDUnGrosFichier) {
    BV_RESEAU_PRIVE();
    struct Cas {
        const char* nom;
        std::optional<std::size_t> pause_apres;
        bool fichiers_avant;
    };
    const Cas cas[] = {
        {"pendant le flux", std::nullopt, true},
        {"pendant une pause de l'ancien PC", 3u << 20, true},
        {"avant tout fichier entier", std::nullopt, false},
    };
    for (const auto& [nom, pause_apres, fichiers_avant] : cas) {
        SCOPED_TRACE(nom);
        Recepteur recepteur;
        const std::string gros = octets_aleatoires((3u << 20) + 5);
        const std::map<std::string, std::string> entiers = {{"Documents/entier.txt", "entier"}, {"Images/gros.bin", gros}};
        const std::size_t taille_film = 1u << 30;
        std::atomic<bool> reprendre{false};
        Progression envoi;
        std::optional<ErreurTransfert> erreur_envoi;
        std::thread ancien_pc([&] {
            Canal canal = apparier(recepteur);
            DestinationReseau destination(canal, &envoi.annuler);
            const auto envoyer = [&](std::string_view relatif, LecteurSource& source) {
                auto issue = destination.envoyer_fichier(relatif, source, 1.6e9, 0, envoi);
                if (auto* e = std::get_if<ErreurTransfert>(&issue)) erreur_envoi = *e;
                return !erreur_envoi;
            };
            for (const auto& [relatif, contenu] : entiers) {
                LecteurTexte source(contenu);
                if (fichiers_avant && !envoyer(relatif, source)) return;
            }
            LecteurLong film(taille_film, pause_apres, reprendre);
            envoyer("Videos/film.mkv", film);
        });
        // Well into the film, the whole files behind it; when the old PC pauses,
        // the new one is left waiting for its next frame.
        const std::uint64_t avant_film = fichiers_avant ? 6 + gros.size() : 0;
        const bool au_milieu = essai::attendre_que([&] {
            const std::uint64_t fait = recepteur.progression->fait.load();
            return pause_apres ? fait == avant_film + *pause_apres : fait > avant_film + (2u << 20);
        });
        const auto debut = std::chrono::steady_clock::now();
        recepteur.progression->annuler = true;
        const bool fini = au_milieu && essai::attendre_que([&] { return recepteur.progression->termine.load(); }, 20);
        const auto duree = std::chrono::steady_clock::now() - debut;
        reprendre = true;
        reprendre.notify_all();
        if (!fini) envoi.annuler = true;
        ancien_pc.join();
        ASSERT_TRUE(au_milieu);
        ASSERT_TRUE(fini);
        EXPECT_LT(duree, 5s);
        EXPECT_LT(recepteur.progression->fait.load(), avant_film + taille_film);
        EXPECT_EQ(recepteur.progression->message_final(),
                  fichiers_avant ? "Réception annulée (les fichiers reçus en entier restent dans " +
                                       texte_chemin(recepteur.dossier) + ")."
                                 : "Réception annulée.");
        auto restent = fichiers_avant ? entiers : std::map<std::string, std::string>{};
        if (fichiers_avant)
            restent[std::string(nom_reception_interrompue)] = marque_reception(*recepteur.progression->message_final());
        EXPECT_EQ(contenu_dossier(recepteur.dossier), restent);
        ASSERT_TRUE(erreur_envoi);
        EXPECT_EQ(erreur_envoi->texte,
                  "Transfert interrompu : le nouveau PC a arrêté le transfert (la raison est affichée sur son écran)");
    }
}

// Every entry under `dossier`, folders included, as relative paths.
std::set<std::string> entrees_sous(const fs::path& dossier) {
    std::set<std::string> entrees;
    for (const auto& entree : fs::recursive_directory_iterator(dossier))
        entrees.insert(entree.path().lexically_relative(dossier).generic_string());
    return entrees;
}

// A reception cancelled before a file was whole, or between files, or while it
// holds a group aside, keeps the files received whole and none of the folders
// it made for the others: right after the pairing nothing at all is left, not
// even the reception folder nor the folder it made to hold it.
TEST(Transfert, UneReceptionAnnuleeNeLaissePasDeDossiersVides) {
    BV_RESEAU_PRIVE();
    struct Cas {
        const char* nom;
        // Files sent whole, then one sent in part, before the cancel.
        std::vector<std::string> entiers;
        std::optional<std::string> en_cours;
        std::set<std::string> restent;
        fs::path dossier = "Reception";
        // Members of a group sent after them (and nothing in part): once the
        // last one's bytes came, those before it are held aside.
        std::vector<std::string> retenus = {};
    };
    const Cas cas[] = {
        {"juste après l'appariement", {}, std::nullopt, {}},
        {"pendant le premier fichier", {}, "fichiers/Documents/Factures/2023.pdf", {}},
        {"entre deux fichiers",
         {"fichiers/Documents/lettre.txt"},
         "fichiers/Images/Vacances/plage.jpg",
         {"Reception", "Reception/fichiers", "Reception/fichiers/Documents", "Reception/fichiers/Documents/lettre.txt",
          "Reception/reception-interrompue.txt"}},
        {"dans un dossier fait pour elle", {}, std::nullopt, {}, "Brenvik-Vodezevur/Reception"},
        {"entre deux fichiers, dans un dossier fait pour elle",
         {"lettre.txt"},
         "plage.jpg",
         {"Brenvik-Vodezevur", "Brenvik-Vodezevur/Reception", "Brenvik-Vodezevur/Reception/lettre.txt",
          "Brenvik-Vodezevur/Reception/reception-interrompue.txt"},
         "Brenvik-Vodezevur/Reception"},
        {"un groupe retenu, dans un dossier fait pour elle",
         {},
         std::nullopt,
         {},
         "Brenvik-Vodezevur/Reception",
         {"navigateurs/firefox/Profiles/p/places.sqlite", "navigateurs/firefox/Profiles/p/places.sqlite-wal"}},
        {"un fichier entier puis un groupe retenu",
         {"lettre.txt"},
         std::nullopt,
         {"Reception", "Reception/lettre.txt", "Reception/reception-interrompue.txt"},
         "Reception",
         {"navigateurs/firefox/Profiles/p/places.sqlite", "navigateurs/firefox/Profiles/p/places.sqlite-wal"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Recepteur recepteur(c.dossier);
        std::atomic<bool> reprendre{false};
        Progression envoi;
        Canal canal = apparier(recepteur);
        std::thread ancien_pc([&] {
            DestinationReseau destination(canal, &envoi.annuler);
            for (const auto& relatif : c.entiers) {
                LecteurTexte source("entier");
                if (!std::holds_alternative<std::string>(destination.envoyer_fichier(relatif, source, 0, 6, envoi)))
                    return;
            }
            for (const auto& relatif : c.retenus)
                if (!canal.envoyer_message(message_fichier_groupe(relatif, 6, 0)) ||
                    !canal.envoyer_trame_chiffree(TypeTrame::Donnees, "entier") ||
                    !canal.envoyer_message(message_fin_fichier(true, blake3_hex("entier"))))
                    return;
            if (!c.en_cours) return;
            LecteurLong partiel(2u << 20, 1u << 20, reprendre);
            (void)destination.envoyer_fichier(*c.en_cours, partiel, 0, 2u << 20, envoi);
        });
        const std::uint64_t attendus =
            6 * (c.entiers.size() + c.retenus.size()) + (c.en_cours ? 1u << 20 : 0);
        const bool pret = essai::attendre_que([&] {
            return fs::is_directory(recepteur.dossier) && recepteur.progression->fait.load() == attendus;
        });
        recepteur.progression->annuler = true;
        const auto fin = pret ? recepteur.fin() : std::nullopt;
        reprendre = true;
        reprendre.notify_all();
        envoi.annuler = true;
        ancien_pc.join();
        ASSERT_TRUE(pret);
        EXPECT_EQ(fin, c.entiers.empty() ? "Réception annulée."
                                          : "Réception annulée (les fichiers reçus en entier restent dans " +
                                                texte_chemin(recepteur.dossier) + ").");
        EXPECT_EQ(entrees_sous(recepteur.racine.chemin()), c.restent);
    }
}

TEST(Transfert, UneCaptureSauteLesNomsQueLeNouveauPcRefuseraitEtGardeLesNomsLongs) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai source("bv-source");
    const std::string long_nom = std::string(250, 'n') + ".txt";
    essai::ecrire_fichier(source / long_nom, "long");
    essai::ecrire_fichier(source / "ligne\x01.txt", "bizarre");
    essai::VariableEnv tmpdir("TMPDIR", source.chemin().parent_path().c_str());
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    OptionsCapture options;
    Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    e.sources.push_back({source.chemin(), "fichiers/Documents"});
    options.elements.push_back(e);
    Progression progression;
    DestinationReseau destination(canal, &progression.annuler);
    const auto rapport = capturer(options, destination, progression);
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    EXPECT_EQ(rapport->manifeste.erreurs,
              std::vector<std::string>{"Chemin refusé : fichiers/Documents/ligne\\x01.txt (non copié)"});
    EXPECT_EQ(essai::lire_fichier(recepteur.dossier / "fichiers/Documents" / long_nom), "long");
    EXPECT_FALSE(fs::exists(recepteur.dossier / "fichiers/Documents/ligne\x01.txt"));
}

TEST(Transfert, UnExportDeMotsDePasseNArriveQueChiffre) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai profil("bv-profil");
    std::string csv = "name,url,username,password\n";
    for (int i = 0; i < 40; ++i)
        csv += "Banque " + std::to_string(i) + ",https://banque" + std::to_string(i) +
               ".example.ca/connexion,ana.tremblay,Hx7-tRuite-" + std::to_string(i * 7919) + "-Qc\n";
    const fs::path export_csv = profil / "Downloads/Chrome Passwords.csv";
    essai::ecrire_fichier(export_csv, csv);
    essai::ecrire_fichier(profil / "Downloads/facture.pdf", "facture");
    // A second name for it in another folder.
    fs::create_directories(profil / "Documents");
    fs::create_hard_link(export_csv, profil / "Documents/copie.csv");
    essai::VariableEnv tmpdir("TMPDIR", profil.chemin().parent_path().c_str());
    Recepteur recepteur;
    const std::string code = recepteur.code();
    Canal canal = apparier(recepteur);
    OptionsCapture options;
    for (const auto& [dossier, stockage] : {std::pair<std::string, std::string>{"Downloads", "fichiers/Téléchargements"},
                                           {"Documents", "fichiers/Documents"}}) {
        Element e = nouvel_element("fichiers." + dossier, "Fichiers", dossier);
        e.sources.push_back({profil / dossier, stockage});
        options.elements.push_back(e);
    }
    // On the network road the pairing code protects the secrets.
    options.code = code;
    options.fichiers_mots_de_passe = {{"chrome", export_csv.string()}};
    Progression progression;
    DestinationReseau destination(canal, &progression.annuler);
    const auto rapport = capturer(options, destination, progression);
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_EQ(recepteur.fin(), std::nullopt);

    EXPECT_EQ(essai::fichiers_avec_extrait(recepteur.dossier, csv), std::vector<std::string>{});
    EXPECT_EQ(rapport->manifeste.mots_de_passe, std::vector<std::string>{"chrome"});
    EXPECT_TRUE(rapport->manifeste.erreurs.empty());
    EXPECT_EQ(essai::lire_fichier(recepteur.dossier / "fichiers/Téléchargements/facture.pdf"), "facture");
    const auto clair =
        dechiffrer(code, essai::lire_fichier(recepteur.dossier / "secrets/motsdepasse/chrome.csv.chiffre"));
    ASSERT_TRUE(clair) << clair.erreur();
    EXPECT_EQ(*clair, csv);
}

// A capture of the profile's Downloads folder, with these site-password exports
// attached, sent to the test's new PC under its pairing code: the report and that code.
struct EnvoiTelechargements {
    ResultatCapture rapport;
    std::string code;
};
EnvoiTelechargements envoyer_telechargements(Recepteur& recepteur, const fs::path& profil,
                                             std::vector<std::pair<std::string, std::string>> exports = {}) {
    const std::string code = recepteur.code();
    Canal canal = apparier(recepteur);
    OptionsCapture options;
    Element e = nouvel_element("fichiers.Téléchargements", "Fichiers", "Téléchargements");
    e.sources.push_back({profil / "Downloads", "fichiers/Téléchargements"});
    options.elements.push_back(e);
    options.code = code;
    options.fichiers_mots_de_passe = std::move(exports);
    Progression progression;
    DestinationReseau destination(canal, &progression.annuler);
    return {capturer(options, destination, progression), code};
}

// An export nobody attached is judged before its first byte is sent: not one
// block of it reaches the new PC, and the old PC keeps it where it was.
TEST(Transfert, UnExportNonJointNeFranchitPasLeReseau) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai profil("bv-profil");
    std::string mots_de_passe;
    for (int i = 0; i < 40; ++i)
        mots_de_passe += "\"https://banque" + std::to_string(i) + ".example.ca\",\"ana.tremblay\",\"Hx7-tRuite-" +
                         std::to_string(i * 7919) + "-Qc\",,,\"{" + std::to_string(i) + "}\",\"1\",\"1\",\"1\"\r\n";
    const std::string csv =
        "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\",\"timeLastUsed\","
        "\"timePasswordChanged\"\r\n" +
        mots_de_passe;
    const fs::path export_csv = profil / "Downloads/logins (1).csv";
    essai::ecrire_fichier(export_csv, csv);
    essai::ecrire_fichier(profil / "Downloads/facture.pdf", "facture");
    essai::VariableEnv tmpdir("TMPDIR", profil.chemin().parent_path().c_str());
    Recepteur recepteur;
    const auto rapport = envoyer_telechargements(recepteur, profil.chemin()).rapport;
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_EQ(recepteur.fin(), std::nullopt);

    EXPECT_EQ(essai::fichiers_avec_extrait(recepteur.dossier, mots_de_passe), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(recepteur.dossier / "fichiers/Téléchargements/logins (1).csv"));
    EXPECT_EQ(rapport->manifeste.erreurs,
              std::vector<std::string>{"fichiers/Téléchargements/logins (1).csv : non copié : export de mots de passe, "
                                       "qui ne voyage que chiffré"});
    EXPECT_EQ(rapport->exports.laisses, std::vector<std::string>{export_csv.string()});
    EXPECT_EQ(essai::lire_fichier(export_csv), csv);
    EXPECT_EQ(essai::lire_fichier(recepteur.dossier / "fichiers/Téléchargements/facture.pdf"), "facture");
}

// Sends the folder `documents` as the Documents element of a capture, through
// a channel paired with `recepteur`.
ResultatCapture envoyer_documents(Recepteur& recepteur, const fs::path& documents, Progression& progression) {
    Canal canal = apparier(recepteur);
    OptionsCapture options;
    Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    e.sources.push_back({documents, "fichiers/Documents"});
    options.elements.push_back(e);
    DestinationReseau destination(canal, &progression.annuler);
    return capturer(options, destination, progression);
}

// Every ordinary form of a browser's export saved again by a spreadsheet or an
// editor, on the network road: not one block of it crosses in clear; attached,
// it arrives sealed under the pairing code.
TEST(Transfert, ToutesLesFormesDUnExportSontReconnuesSurLeReseau) {
    BV_RESEAU_PRIVE();
    const auto formes = essai::formes_d_export();
    for (const bool joints : {false, true}) {
        SCOPED_TRACE(joints ? "joints" : "laissés");
        essai::DossierEssai profil("bv-profil");
        const auto chemins = essai::poser_formes_d_export(profil / "Downloads", formes);
        essai::ecrire_fichier(profil / "Downloads/facture.pdf", "facture");
        essai::VariableEnv tmpdir("TMPDIR", profil.chemin().parent_path().c_str());
        std::vector<std::string> ids;
        std::vector<std::pair<std::string, std::string>> exports;
        for (std::size_t i = 0; joints && i < chemins.size(); ++i) {
            ids.push_back("forme" + std::to_string(i));
            exports.emplace_back(ids.back(), chemins[i].string());
        }
        Recepteur recepteur;
        const auto [rapport, code] = envoyer_telechargements(recepteur, profil.chemin(), exports);
        ASSERT_TRUE(rapport) << rapport.erreur();
        EXPECT_EQ(recepteur.fin(), std::nullopt);

        EXPECT_EQ(rapport->manifeste.mots_de_passe, ids);
        EXPECT_EQ(essai::lire_fichier(recepteur.dossier / "fichiers/Téléchargements/facture.pdf"), "facture");
        EXPECT_EQ(rapport->exports.laisses.size(), joints ? 0u : formes.size());
        for (std::size_t i = 0; i < formes.size(); ++i) {
            EXPECT_EQ(essai::fichiers_avec_extrait(recepteur.dossier, formes[i].contenu), std::vector<std::string>{})
                << formes[i].nom;
            EXPECT_FALSE(fs::exists(recepteur.dossier / "fichiers/Téléchargements" / chemins[i].filename()))
                << formes[i].nom;
            if (!joints) continue;
            const auto clair = dechiffrer(
                code, essai::lire_fichier(recepteur.dossier / ("secrets/motsdepasse/" + ids[i] + ".csv.chiffre")));
            ASSERT_TRUE(clair) << formes[i].nom << " : " << clair.erreur();
            EXPECT_EQ(*clair, formes[i].contenu) << formes[i].nom;
        }
    }
}

// A file another program changes while it is sent goes the way of a damaged
// file (the new PC discards it) and is sent again as it then stands: the new PC
// keeps the last copy, with its own time, and lists the file as damaged only
// when no copy came whole; the old PC's journal says why.
TEST(Transfert, UnFichierModifiePendantLEnvoiEstRenvoyeOuAbime) {
    BV_RESEAU_PRIVE();
    for (const auto& [nom, changement] : essai::cas_changements) {
        SCOPED_TRACE(nom);
        essai::DossierEssai profil("bv-profil");
        essai::VariableEnv tmpdir("TMPDIR", profil.chemin().parent_path().c_str());
        essai::ecrire_fichier(profil / "Documents/voisin.txt", "stable");
        essai::FichierQuiChange boite(profil / "Documents/boite.pst", changement);
        if (boite.erreur()) BV_IMPOSSIBLE_ICI(*boite.erreur());
        Recepteur recepteur;
        Progression progression;
        const auto rapport = envoyer_documents(recepteur, profil / "Documents", progression);
        boite.arreter();
        ASSERT_TRUE(rapport) << rapport.erreur();
        EXPECT_EQ(recepteur.fin(), std::nullopt);

        const std::string rel = "fichiers/Documents/boite.pst";
        const fs::path recu = recepteur.dossier / rel;
        auto recus = contenu_dossier(recepteur.dossier);
        EXPECT_EQ(recus.erase("fichiers/Documents/voisin.txt"), 1u);
        EXPECT_EQ(recus.erase("manifest.json") + recus.erase("controle.json"), 2u);
        const Controle controle = essai::controle_stocke(recepteur.dossier);
        if (!boite.se_stabilise()) {
            EXPECT_EQ(rapport->manifeste.erreurs,
                      std::vector<std::string>{rel + " : modifié pendant la copie (fermez le programme qui l'utilise, "
                                                     "puis relancez la capture)"});
            EXPECT_EQ(rapport->abimes, std::vector<std::string>{rel});
            // Nothing else, not a temporary file: only the list of what is missing.
            ASSERT_EQ(recus.size(), 1u);
            EXPECT_EQ(recus["fichiers-incomplets.txt"], rel);
            EXPECT_FALSE(controle.contains(rel));
            continue;
        }
        const std::string contenu = essai::lire_fichier(profil / "Documents/boite.pst");
        EXPECT_EQ(rapport->manifeste.erreurs, std::vector<std::string>{});
        EXPECT_EQ(rapport->abimes, std::vector<std::string>{});
        ASSERT_EQ(recus.size(), 1u);
        EXPECT_TRUE(recus[rel] == contenu);
        EXPECT_EQ(controle.at(rel), blake3_hex(contenu));
        EXPECT_EQ(taille_et_date_modif(recu), taille_et_date_modif(profil / "Documents/boite.pst"));
    }
}

// A browser's database and its WAL, written by a real SQLite while they are
// sent: the new PC receives them from one moment, sent again once the browser
// checkpointed meanwhile, or none of them while it never stops writing.
TEST(Transfert, UneBaseEtSesJournauxArriventDUnMemeMoment) {
    BV_RESEAU_PRIVE();
    using Rythme = essai::BaseOuverte::Rythme;
    for (const Rythme rythme : {Rythme::UneFois, Rythme::SansCesse}) {
        SCOPED_TRACE(rythme == Rythme::UneFois ? "point de contrôle pendant l'envoi" : "écrite à chaque lecture");
        essai::DossierEssai profil("bv-profil"), aparte("bv-aparte");
        essai::VariableEnv tmpdir("TMPDIR", profil.chemin().parent_path().c_str());
        essai::ecrire_fichier(profil / "Documents/voisin.txt", "stable");
        essai::BaseOuverte base(profil / "Documents/places.sqlite");
        if (!base.erreur()) base.surveiller(rythme);
        if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
        Recepteur recepteur;
        Progression progression;
        const auto rapport = envoyer_documents(recepteur, profil / "Documents", progression);
        base.arreter();
        ASSERT_TRUE(rapport) << rapport.erreur();
        EXPECT_EQ(recepteur.fin(), std::nullopt);
        EXPECT_EQ(rapport->abimes, std::vector<std::string>{});
        EXPECT_LE(progression.fait.load(), progression.total.load());

        auto recus = contenu_dossier(recepteur.dossier);
        EXPECT_EQ(recus.erase("fichiers/Documents/voisin.txt"), 1u);
        EXPECT_EQ(recus.erase("manifest.json") + recus.erase("controle.json"), 2u);
        if (rythme == Rythme::SansCesse) {
            for (const auto& [nom, contenu] : recus) ADD_FAILURE() << "reçu : " << nom;
            EXPECT_EQ(rapport->manifeste.erreurs.size(), 3u);
            continue;
        }
        EXPECT_EQ(rapport->manifeste.erreurs, std::vector<std::string>{});
        EXPECT_TRUE(recus.contains("fichiers/Documents/places.sqlite"));
        EXPECT_EQ(essai::BaseOuverte::verifier(recepteur.dossier / "fichiers/Documents", "places.sqlite", aparte.chemin()),
                  "ok " + std::to_string(essai::lignes_avant_capture + essai::lignes_changees));
    }
}

// The new PC's progress against the total the old PC announced (what it
// measured): what it shows done is what it received and kept, however the
// transfer went (a file grown and sent again, a database group sent again once
// its browser checkpointed, the files the capture writes itself), and the total
// shown grows with it rather than be passed.
TEST(Transfert, LAvancementDuNouveauPcNePassePasSonTotal) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai profil("bv-profil");
    essai::VariableEnv tmpdir("TMPDIR", profil.chemin().parent_path().c_str());
    essai::ecrire_fichier(profil / "Documents/voisin.txt", "stable");
    essai::FichierQuiChange boite(profil / "Documents/boite.pst", essai::Changement::Grandi);
    essai::BaseOuverte base(profil / "Documents/places.sqlite");
    if (!base.erreur()) base.surveiller(essai::BaseOuverte::Rythme::UneFois);
    if (boite.erreur()) BV_IMPOSSIBLE_ICI(*boite.erreur());
    if (base.erreur()) BV_IMPOSSIBLE_ICI(*base.erreur());
    std::uint64_t mesure = 0;
    for (const auto& e : fs::directory_iterator(profil / "Documents")) mesure += e.file_size();

    Recepteur recepteur;
    Canal canal = apparier(recepteur, mesure);
    OptionsCapture options;
    Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
    e.sources.push_back({profil / "Documents", "fichiers/Documents"});
    options.elements.push_back(e);
    Progression progression;
    progression.total = mesure;
    DestinationReseau destination(canal, &progression.annuler);
    const auto rapport = capturer(options, destination, progression);
    boite.arreter();
    base.arreter();
    ASSERT_TRUE(rapport) << rapport.erreur();
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    EXPECT_EQ(rapport->manifeste.erreurs, std::vector<std::string>{});
    EXPECT_GT(boite.lectures(), 1);

    std::uint64_t recus = 0;
    for (const auto& [nom, contenu] : contenu_dossier(recepteur.dossier)) recus += contenu.size();
    const Progression& nouveau = *recepteur.progression;
    EXPECT_EQ(nouveau.fait.load(), recus);
    EXPECT_LE(nouveau.fait.load(), nouveau.total.load());
    EXPECT_GE(nouveau.total.load(), mesure);
    EXPECT_LE(progression.fait.load(), progression.total.load());
}

// Sends the frame that `envoi` makes through the channel, with one bit flipped on
// the way, as a meddler on the network would.
void envoyer_modifiee(Canal& canal, const std::function<void()>& envoi) {
    int paire[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paire), 0);
    Descripteur detourne(paire[0]), sortie(paire[1]);
    Descripteur vrai(::dup(canal.socket()));
    ::dup2(detourne.fd(), canal.socket());
    envoi();
    ::dup2(vrai.fd(), canal.socket());
    auto trame = lire_trame(sortie.fd());
    ASSERT_TRUE(trame);
    trame.valeur()[trame.valeur().size() / 2] ^= 0x04;
    ASSERT_TRUE(ecrire_trame(canal.socket(), trame.valeur()));
}

void annoncer(Canal& canal, std::string_view relatif) {
    ASSERT_TRUE(canal.envoyer_message(message_fichier(relatif, 4, 0.0)));
}

// A database larger than the old PC's temporary folder (a mail index against a
// /tmp in memory): sent from its descriptors to a new PC that holds the group
// aside until its check passed, it arrives whole without room anywhere else.
TEST(Transfert, UneBasePlusGrandeQueLeDossierTemporaireArriveEntiere) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai profil("bv-profil"), temporaire("bv-tmp");
    essai::ecrire_fichier(profil / "Documents/voisin.txt", "stable");
    essai::ecrire_fichier(profil / "Documents/index.sqlite",
                          std::string("SQLite format 3\0", 16) + octets_aleatoires(3u << 20));
    essai::ecrire_fichier(profil / "Documents/index.sqlite-journal", octets_aleatoires(64 * 1024));
    std::optional<ResultatCapture> rapport;
    std::optional<std::string> fin;
    std::map<std::string, std::string> recus;
    Progression progression;
    const auto raison = essai::sur_petit_disque(temporaire.chemin(), 1u << 20, [&] {
        Recepteur recepteur;
        essai::VariableEnv tmpdir("TMPDIR", temporaire.chemin().c_str());
        rapport = envoyer_documents(recepteur, profil / "Documents", progression);
        fin = recepteur.fin();
        recus = contenu_dossier(recepteur.dossier);
    });
    if (raison) BV_IMPOSSIBLE_ICI(*raison);
    ASSERT_TRUE(rapport && rapport->ok()) << (rapport ? rapport->erreur() : "");
    EXPECT_EQ(fin, std::nullopt);
    EXPECT_EQ((*rapport)->manifeste.erreurs, std::vector<std::string>{});
    EXPECT_EQ((*rapport)->abimes, std::vector<std::string>{});
    EXPECT_EQ(recus.erase("manifest.json") + recus.erase("controle.json"), 2u);
    std::map<std::string, std::string> attendus;
    for (const char* n : {"voisin.txt", "index.sqlite", "index.sqlite-journal"})
        attendus[std::string("fichiers/Documents/") + n] = essai::lire_fichier(profil / "Documents" / n);
    EXPECT_TRUE(recus == attendus);
}

// What an earlier build of the new PC reads: files announced one by one and
// nothing else, until "fin", which it answers with an empty receipt. Kept per
// stored path, with the messages it could not have read.
struct AncienNouveauPc {
    std::map<std::string, std::string> recus;
    std::vector<std::string> inconnus;

    void recevoir(Canal& canal) {
        for (;;) {
            auto message = canal.recevoir_message();
            if (!message) return;
            const std::string genre = genre_message(*message);
            if (genre == "fin") {
                (void)canal.envoyer_message(message_recu({}));
                return;
            }
            if (genre != "fichier" || message->contains("groupe")) inconnus.push_back(message->dump());
            if (genre != "fichier") return;
            std::string contenu;
            for (;;) {
                auto trame = canal.recevoir_trame_chiffree();
                if (!trame) return;
                if (trame->type != static_cast<std::uint8_t>(TypeTrame::Donnees)) break;
                contenu.append(trame->charge);
            }
            recus[message->value("rel", "")] = std::move(contenu);
        }
    }
};

// A new PC of an earlier build writes each file as it comes and would refuse a
// group held aside: it is sent the copy the old PC made and checked in its
// temporary folder, as before. Where that folder lacks room, the line names it.
TEST(Transfert, UnNouveauPcDUneVersionAnterieureRecoitLaBaseCommeAvant) {
    BV_RESEAU_PRIVE();
    for (const bool place : {true, false}) {
        SCOPED_TRACE(place ? "dossier temporaire assez grand" : "dossier temporaire trop petit");
        essai::DossierEssai profil("bv-profil"), temporaire("bv-tmp");
        const std::string base = std::string("SQLite format 3\0", 16) + octets_aleatoires(2u << 20);
        essai::ecrire_fichier(profil / "Documents/index.sqlite", base);
        essai::ecrire_fichier(profil / "Documents/index.sqlite-journal", "pages d'avant");
        std::optional<ResultatCapture> rapport;
        AncienNouveauPc nouveau;
        const auto raison = essai::sur_petit_disque(temporaire.chemin(), place ? 16u << 20 : 1u << 20, [&] {
            essai::VariableEnv tmpdir("TMPDIR", temporaire.chemin().c_str());
            auto canaux = essai::canaux_apparies("123456", "123456");
            ASSERT_TRUE(canaux.ancien && canaux.nouveau);
            std::thread lecteur([&] { nouveau.recevoir(*canaux.nouveau); });
            OptionsCapture options;
            Element e = nouvel_element("fichiers.Documents", "Fichiers", "Documents");
            e.sources.push_back({profil / "Documents", "fichiers/Documents"});
            options.elements.push_back(e);
            Progression progression;
            DestinationReseau destination(*canaux.ancien, &progression.annuler);
            rapport = capturer(options, destination, progression);
            lecteur.join();
        });
        if (raison) BV_IMPOSSIBLE_ICI(*raison);
        ASSERT_TRUE(rapport && rapport->ok()) << (rapport ? rapport->erreur() : "");
        EXPECT_EQ(nouveau.inconnus, std::vector<std::string>{});
        nouveau.recus.erase("manifest.json");
        nouveau.recus.erase("controle.json");
        if (place) {
            EXPECT_EQ((*rapport)->manifeste.erreurs, std::vector<std::string>{});
            EXPECT_TRUE(nouveau.recus == (std::map<std::string, std::string>{
                                             {"fichiers/Documents/index.sqlite", base},
                                             {"fichiers/Documents/index.sqlite-journal", "pages d'avant"}}));
            continue;
        }
        EXPECT_EQ(nouveau.recus, (std::map<std::string, std::string>{}));
        const auto& erreurs = (*rapport)->manifeste.erreurs;
        ASSERT_EQ(erreurs.size(), 2u);
        const std::string debut = "fichiers/Documents/index.sqlite : copie de travail impossible dans " +
                                  texte_chemin(temporaire.chemin()) + "/qmx_mig_";
        EXPECT_EQ(erreurs[0].substr(0, debut.size()), debut) << erreurs[0];
        EXPECT_TRUE(erreurs[0].ends_with(" : Plus d'espace libre sur le disque")) << erreurs[0];
        EXPECT_EQ(erreurs[1], "fichiers/Documents/index.sqlite-journal : non copié : une base de données et ses "
                              "journaux se copient ensemble, et fichiers/Documents/index.sqlite ne l'a pas été");
    }
}

// A group held aside by the new PC: its members take their names together when
// the old PC keeps it and each came intact; a member damaged on the way takes
// the group with it (all said damaged); a group the old PC drops, or one it
// never closes, leaves nothing, not even a temporary file, and nor does one of
// which a member cannot take its name; more members than a database has
// journals, or another file inside a group, is no sender of ours.
TEST(Transfert, UnGroupeRetenuNePrendSesNomsQueSiLAncienPcLeGarde) {
    BV_RESEAU_PRIVE();
    const auto membre = [](Canal& canal, const std::string& relatif, const std::string& octets,
                           const std::string& empreinte) {
        ASSERT_TRUE(canal.envoyer_message(message_fichier_groupe(relatif, octets.size(), 1.7e9)));
        if (!octets.empty()) {
            ASSERT_TRUE(canal.envoyer_trame_chiffree(TypeTrame::Donnees, octets));
        }
        ASSERT_TRUE(canal.envoyer_message(message_fin_fichier(true, empreinte)));
    };
    const auto base = [&](Canal& c) { membre(c, "d/b.sqlite", "BASE", blake3_hex("BASE")); };
    const auto journal = [&](Canal& c) { membre(c, "d/b.sqlite-wal", "WAL", blake3_hex("WAL")); };
    const std::string inattendu = "Message inattendu de l'ancien PC.";
    // The reception folder of the case under way.
    fs::path dossier_recu;
    struct Cas {
        const char* nom;
        std::function<void(Canal&)> envoyer;
        std::optional<std::string> fin;
        std::vector<std::string> abimes;
        std::map<std::string, std::string> recus;
    };
    const std::vector<Cas> cas = {
        {"gardé",
         [&](Canal& c) {
             base(c);
             journal(c);
             ASSERT_TRUE(c.envoyer_message(message_fin_groupe(true)));
         },
         std::nullopt,
         {},
         {{"d/b.sqlite", "BASE"}, {"d/b.sqlite-wal", "WAL"}}},
        {"abandonné puis renvoyé seul",
         [&](Canal& c) {
             base(c);
             journal(c);
             ASSERT_TRUE(c.envoyer_message(message_fin_groupe(false)));
             base(c);
             ASSERT_TRUE(c.envoyer_message(message_fin_groupe(true)));
         },
         std::nullopt,
         {},
         {{"d/b.sqlite", "BASE"}}},
        {"un membre abîmé en route",
         [&](Canal& c) {
             base(c);
             membre(c, "d/b.sqlite-wal", "WAL", blake3_hex("WAX"));
             ASSERT_TRUE(c.envoyer_message(message_fin_groupe(true)));
         },
         std::nullopt,
         {"d/b.sqlite", "d/b.sqlite-wal"},
         {{"fichiers-incomplets.txt", "d/b.sqlite\r\nd/b.sqlite-wal"}}},
        {"un journal qui ne peut pas prendre son nom",
         [&](Canal& c) {
             base(c);
             journal(c);
             fs::create_directories(dossier_recu / "d/b.sqlite-wal");
             ASSERT_TRUE(c.envoyer_message(message_fin_groupe(true)));
         },
         "d/b.sqlite-wal : Est un dossier",
         {},
         {}},
        {"fin avant la fin du groupe", [&](Canal& c) { base(c); }, inattendu, {}, {}},
        {"un autre fichier dans le groupe",
         [&](Canal& c) {
             base(c);
             annoncer(c, "d/autre.txt");
         },
         inattendu,
         {},
         {}},
        {"plus de membres qu'une base n'a de journaux",
         [&](Canal& c) {
             for (int i = 0; i < 5; ++i) base(c);
         },
         inattendu,
         {},
         {}},
    };
    for (const auto& [nom, envoyer, fin, abimes, recus] : cas) {
        SCOPED_TRACE(nom);
        Recepteur recepteur;
        dossier_recu = recepteur.dossier;
        Canal canal = apparier(recepteur);
        ASSERT_TRUE(canal.groupes_acceptes());
        envoyer(canal);
        Progression progression;
        const auto recu = DestinationReseau(canal, &progression.annuler).terminer();
        if (!fin) {
            ASSERT_TRUE(recu) << recu.erreur();
            EXPECT_EQ(*recu, abimes);
        }
        EXPECT_EQ(recepteur.fin(), fin);
        auto trouves = contenu_dossier(recepteur.dossier);
        trouves.erase(std::string(nom_reception_interrompue));
        EXPECT_EQ(trouves, recus);
    }
}

TEST(Transfert, PairsHostilesOuDefaillants) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai dehors("bv-dehors");
    essai::ecrire_fichier(dehors / "precieux.txt", "à garder");
    const std::string donnees = "DATA";
    const auto fichier_complet = [&](Canal& canal, std::string_view relatif) {
        annoncer(canal, relatif);
        ASSERT_TRUE(canal.envoyer_trame_chiffree(TypeTrame::Donnees, donnees));
        ASSERT_TRUE(canal.envoyer_message(message_fin_fichier(true, blake3_hex(donnees))));
    };
    struct Cas {
        const char* nom;
        std::function<void(const fs::path& dossier)> preparer;
        std::function<void(Canal&)> envoyer;
        std::optional<std::string> fin;  // absent: any text
        std::map<std::string, std::string> recus;
    };
    const std::vector<Cas> cas = {
        {"remontée", {}, [](Canal& c) { annoncer(c, "../evade.txt"); }, "Chemin refusé : ../evade.txt", {}},
        {"lecteur", {}, [](Canal& c) { annoncer(c, "C:/Windows/x"); }, "Chemin refusé : C:/Windows/x", {}},
        {"remontée par barres inverses", {}, [](Canal& c) { annoncer(c, "a\\..\\..\\x"); },
         "Chemin refusé : a\\..\\..\\x", {}},
        {"caractère de contrôle", {}, [](Canal& c) { annoncer(c, "ok/\x01.txt"); }, "Chemin refusé : ok/\\x01.txt", {}},
        {"NUL", {}, [](Canal& c) { annoncer(c, std::string("ok\0.txt", 7)); }, "Chemin refusé : ok\\x00.txt", {}},
        {"aucun segment", {}, [](Canal& c) { annoncer(c, "./"); }, "Chemin refusé : ./", {}},
        {"trame modifiée en route",
         {},
         [&](Canal& c) {
             annoncer(c, "a.txt");
             envoyer_modifiee(c, [&] { ASSERT_TRUE(c.envoyer_trame_chiffree(TypeTrame::Donnees, donnees)); });
         },
         "Transfert interrompu : code incorrect ou données modifiées",
         {}},
        {"longueur au-delà de la limite",
         {},
         [](Canal& c) {
             annoncer(c, "a.txt");
             const unsigned char entete[] = {0x00, 0x10, 0x10, 0x01};  // 1,052,673
             ASSERT_EQ(::send(c.socket(), entete, sizeof entete, MSG_NOSIGNAL), 4);
         },
         "Transfert interrompu : trame invalide",
         {}},
        {"émetteur coupé au milieu d'un fichier",
         {},
         [&](Canal& c) {
             fichier_complet(c, "avant.txt");
             annoncer(c, "coupe.txt");
             ASSERT_TRUE(c.envoyer_trame_chiffree(TypeTrame::Donnees, donnees));
             c.fermer();
         },
         "Transfert interrompu : connexion fermée par l'autre PC",
         {{"avant.txt", "DATA"}}},
        {"message inattendu", {}, [](Canal& c) { ASSERT_TRUE(c.envoyer_message({{"t", "salut"}})); },
         "Message inattendu de l'ancien PC.", {}},
        {"données hors fichier", {}, [](Canal& c) { ASSERT_TRUE(c.envoyer_trame_chiffree(TypeTrame::Donnees, "x")); },
         "Transfert interrompu : message inattendu", {}},
        {"liens posés dans le dossier",
         [&](const fs::path& dossier) {
             fs::create_directories(dossier);
             fs::create_symlink(dehors / "precieux.txt", dossier / "lien.txt");
             fs::create_symlink(dehors / "precieux.txt", dossier / "partiel.txt.qmxpart");
             fs::create_symlink(dehors.chemin(), dossier / "sous");
         },
         [&](Canal& c) {
             fichier_complet(c, "lien.txt");
             fichier_complet(c, "partiel.txt");
             fichier_complet(c, "sous/x.txt");
             (void)c.envoyer_message(message_fin());
         },
         std::nullopt,
         // The link named as a temporary name once was is not the program's: left as it was.
         {{"lien.txt", "DATA"}, {"partiel.txt", "DATA"}, {"partiel.txt.qmxpart", "à garder"}}},
    };
    for (const auto& [nom, preparer, envoyer, fin, recus] : cas) {
        SCOPED_TRACE(nom);
        Recepteur recepteur;
        if (preparer) preparer(recepteur.dossier);
        Canal canal = apparier(recepteur);
        envoyer(canal);
        const auto message = recepteur.fin();
        ASSERT_TRUE(message);
        if (fin) {
            EXPECT_EQ(*message, *fin);
        }
        std::map<std::string, std::string> trouves;
        if (fs::exists(recepteur.dossier)) trouves = contenu_dossier(recepteur.dossier);
        // A transfer cut after some files leaves them marked as not a whole migration.
        const auto marque = trouves.extract(std::string(nom_reception_interrompue));
        EXPECT_EQ(marque ? std::optional(marque.mapped()) : std::nullopt,
                  recus.empty() ? std::nullopt : std::optional(marque_reception(*message)));
        EXPECT_EQ(trouves, recus);
        EXPECT_EQ(contenu_dossier(dehors.chemin()), (std::map<std::string, std::string>{{"precieux.txt", "à garder"}}));
        EXPECT_FALSE(fs::exists(recepteur.racine / "evade.txt"));
    }
}

TEST(Transfert, FinDeFichierIncompleteOuFausse) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    const auto envoyer = [&](std::string_view relatif, const json& fin_fichier) {
        annoncer(canal, relatif);
        ASSERT_TRUE(canal.envoyer_trame_chiffree(TypeTrame::Donnees, "DATA"));
        ASSERT_TRUE(canal.envoyer_trame_chiffree(TypeTrame::Message, fin_fichier.dump()));
    };
    envoyer("incomplet.txt", message_fin_fichier(false, blake3_hex("DATA")));
    envoyer("faux.txt", message_fin_fichier(true, blake3_hex("DATB")));
    annoncer(canal, "pas-du-json.txt");
    ASSERT_TRUE(canal.envoyer_trame_chiffree(TypeTrame::Message, "{"));
    envoyer("bon.txt", message_fin_fichier(true, blake3_hex("DATA")));
    Progression progression;
    auto abimes = DestinationReseau(canal, &progression.annuler).terminer();
    ASSERT_TRUE(abimes);
    const std::vector<std::string> attendus = {"incomplet.txt", "faux.txt", "pas-du-json.txt"};
    EXPECT_EQ(*abimes, attendus);
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    EXPECT_EQ(contenu_dossier(recepteur.dossier),
              (std::map<std::string, std::string>{
                  {"bon.txt", "DATA"}, {"fichiers-incomplets.txt", "incomplet.txt\r\nfaux.txt\r\npas-du-json.txt"}}));
}

// Files are written by several writers while the next ones arrive: what the old
// PC is told and what lands on disk is still what a file-by-file writing gives:
// the damaged list in stream order, a name sent twice holding its last contents,
// files past the in-memory size written as they come.
TEST(Transfert, EcrituresEnParalleleCommeUneAUne) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    Progression progression;
    DestinationReseau destination(canal, &progression.annuler);
    const std::vector<std::size_t> tailles = {0,      1, 4096, 32 * 1024, 300'000, taille_bloc_donnees + 1,
                                              3 * taille_bloc_donnees + 17};
    std::map<std::string, std::string> attendus;
    std::vector<std::string> abimes_attendus;
    for (int i = 0; i < 140; ++i) {
        const std::string relatif = "dossier-" + std::to_string(i / 50) + "/f" + std::to_string(i % 40) + ".bin";
        const std::string octets = octets_aleatoires(tailles[i % tailles.size()]);
        const bool abime = i % 11 == 5;  // the hash of other bytes: discarded
        if (abime || i % 2 == 1) {
            // In blocks smaller than the capture's, so that a file may outgrow
            // the memory the receiver keeps it in.
            ASSERT_TRUE(canal.envoyer_message(message_fichier(relatif, octets.size(), 1.6e9 + i)));
            for (std::size_t k = 0; k < octets.size(); k += 100'000)
                ASSERT_TRUE(
                    canal.envoyer_trame_chiffree(TypeTrame::Donnees, std::string_view(octets).substr(k, 100'000)));
            ASSERT_TRUE(canal.envoyer_message(message_fin_fichier(true, blake3_hex(abime ? octets + "x" : octets))));
        } else {
            LecteurTexte source(octets);
            auto envoi = destination.envoyer_fichier(relatif, source, 1.6e9 + i, octets.size(), progression);
            ASSERT_TRUE(std::holds_alternative<std::string>(envoi));
        }
        // A discarded file leaves an earlier copy of that name as it was.
        if (abime)
            abimes_attendus.push_back(relatif);
        else
            attendus[relatif] = octets;
    }
    auto abimes = destination.terminer();
    ASSERT_TRUE(abimes) << abimes.erreur();
    EXPECT_EQ(*abimes, abimes_attendus);
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    auto recus = contenu_dossier(recepteur.dossier);
    ASSERT_EQ(recus.erase("fichiers-incomplets.txt"), 1u);
    EXPECT_TRUE(recus == attendus);  // no leftover temporary file either
    EXPECT_EQ(taille_et_date_modif(recepteur.dossier / "dossier-1/f7.bin").second, 1.6e9 + 87);
}

// A file a writer cannot put in place ends the transfer with its own failure,
// even though later files went on arriving meanwhile.
TEST(Transfert, UnEchecDEcritureArreteLeTransfertACeFichier) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    Progression progression;
    DestinationReseau destination(canal, &progression.annuler);
    const auto envoyer = [&](const std::string& relatif) {
        LecteurTexte source("contenu de " + relatif);
        return destination.envoyer_fichier(relatif, source, 0.0, 0, progression);
    };
    for (int i = 0; i < 50; ++i) (void)envoyer("avant/" + std::to_string(i));
    (void)envoyer("d/x");
    (void)envoyer("d");  // a folder stands there now
    for (int i = 0; i < 50; ++i) (void)envoyer("apres/" + std::to_string(i));
    EXPECT_FALSE(destination.terminer());
    EXPECT_EQ(recepteur.fin(), "d : " + texte_errno(EISDIR));
    EXPECT_EQ(essai::lire_fichier(recepteur.dossier / "avant/49"), "contenu de avant/49");
}

// A folder that cannot be made, for a file or for the reception itself, is
// named in the end text.
TEST(Transfert, UnDossierQuiNePeutEtreFaitEstNomme) {
    BV_RESEAU_PRIVE();
    {
        Recepteur recepteur;
        Canal canal = apparier(recepteur);
        Progression progression;
        DestinationReseau destination(canal, &progression.annuler);
        // The file large enough to be written as it comes, before the next one.
        for (const std::string relatif : {"d", "d/x"}) {
            LecteurTexte source(std::string(400'000, 'x'));
            (void)destination.envoyer_fichier(relatif, source, 0.0, 400'000, progression);
        }
        EXPECT_FALSE(destination.terminer());
        EXPECT_EQ(recepteur.fin(), "d/x : " + texte_errno(ENOTDIR));
    }
    Recepteur recepteur("occupe/Reception");
    essai::ecrire_fichier(recepteur.racine / "occupe", "un fichier");
    Canal canal = apparier(recepteur);
    Progression progression;
    EXPECT_FALSE(DestinationReseau(canal, &progression.annuler).terminer());
    EXPECT_EQ(recepteur.fin(), texte_chemin(recepteur.dossier) + " : " + texte_errno(ENOTDIR));
}

// A reception into a folder that one cut short left (the program killed while
// it wrote) removes the files that one was writing in the folders it meets,
// and nothing else: a name forged like one of them is a file of someone's.
TEST(Transfert, UneReceptionRetireCeQuUneReceptionCoupeeEcrivait) {
    BV_RESEAU_PRIVE();
    Recepteur recepteur;
    const std::string reste = nom_temporaire("plage.jpg"), contrefait = essai::nom_contrefait("plage.jpg");
    for (const auto& nom : {reste, contrefait}) {
        essai::ecrire_fichier(recepteur.dossier / "fichiers/Images" / nom, "moitié");
        fixer_date_modif(recepteur.dossier / "fichiers/Images" / nom, 1.6e9);
    }
    const std::string vieux_reste = nom_temporaire("manifest.json");
    essai::ecrire_fichier(recepteur.dossier / vieux_reste, "{");
    fixer_date_modif(recepteur.dossier / vieux_reste, 1.6e9);
    essai::ecrire_fichier(recepteur.dossier / nom_reception_interrompue, "Réception en cours ou interrompue");

    Canal canal = apparier(recepteur);
    {
        Progression progression;
        DestinationReseau destination(canal, &progression.annuler);
        LecteurTexte source("photo");
        ASSERT_TRUE(std::holds_alternative<std::string>(
            destination.envoyer_fichier("fichiers/Images/plage.jpg", source, 0.0, 5, progression)));
        ASSERT_TRUE(destination.ecrire_contenu("manifest.json", "{}"));
        ASSERT_TRUE(destination.terminer());
    }
    EXPECT_EQ(recepteur.fin(), std::nullopt);
    EXPECT_EQ(contenu_dossier(recepteur.dossier), (std::map<std::string, std::string>{
                                                      {"fichiers/Images/plage.jpg", "photo"},
                                                      {"fichiers/Images/" + contrefait, "moitié"},
                                                      {"manifest.json", "{}"},
                                                  }));
}

// The step line of a reception, from the paths the capture stores its elements under.
TEST(Transfert, ElementRecuDApresSonChemin) {
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"fichiers/Documents/Factures/2024.pdf", "Documents"},
        {"fichiers/Documents (OneDrive)/a.txt", "Documents (OneDrive)"},
        {"navigateurs/firefox/profils/places.sqlite", "Mozilla Firefox"},
        {"appdata/roaming/Audacity/audacity.cfg", "Audacity"},
        {"autres/0a1b2c3d4e_Photos-2019/plage.jpg", "Photos-2019"},
        {"courriel/thunderbird/profiles.ini", "Courriel"},
        {"office/modeles/Normal.dotm", "Office et pense-bêtes"},
        {"secrets/motsdepasse/chrome.csv.chiffre", "Mots de passe des sites"},
        {"secrets/wifi/Maison.xml.chiffre", "Réglages Windows"},
        {"reglages/logiciels.json", "Réglages Windows"},
        {"manifest.json", "Description de la migration"},
    };
    for (const auto& [relatif, element] : cas) EXPECT_EQ(element_recu(relatif), element) << relatif;
}

TEST(Transfert, RecuLongTronqueAvecUnCompte) {
    const std::vector<std::string> courte = {"a", "b"};
    EXPECT_EQ(abimes_pour_recu(courte), courte);
    std::vector<std::string> longue;
    for (int i = 0; i < 20000; ++i) longue.push_back("Documents/" + std::string(90, 'x') + std::to_string(i));
    const auto liste = abimes_pour_recu(longue);
    ASSERT_GT(liste.size(), 1000u);
    ASSERT_LT(liste.size(), longue.size());
    EXPECT_TRUE(std::equal(liste.begin(), liste.end() - 1, longue.begin()));
    EXPECT_EQ(liste.back(), "… et " + std::to_string(longue.size() - liste.size() + 1) +
                                " autres fichiers (voir fichiers-incomplets.txt sur le nouveau PC)");
    EXPECT_LE(message_recu(liste).dump().size() + 1, charge_max);
}

// A new PC that pairs, says "ok", then never reads again.
std::thread recepteur_muet(std::atomic<bool>& fin) {
    Descripteur ecoute = ecouter_port_reception();
    return std::thread([&fin, ecoute = std::move(ecoute)] {
        Descripteur fd(::accept(ecoute.fd(), nullptr, nullptr));
        (void)ecrire_trame(fd.fd(), corps_salut("MUET"));
        auto message = lire_trame(fd.fd());
        auto etat = demarrer_appairage("123456");
        (void)ecrire_trame(fd.fd(), etat.message_texte());
        auto cle = etat.terminer(message.valeur());
        Canal canal(fd.liberer(), *cle, CoteCanal::nouveau_pc);
        (void)canal.recevoir_message();
        (void)canal.envoyer_message(message_ok());
        fin.wait(false);
    });
}

TEST(Transfert, UnNouveauPcQuiNeLitPlusNeRetientPasLAncien) {
    BV_RESEAU_PRIVE();
    class LecteurSansFin final : public LecteurSource {
    public:
        Resultat<std::size_t> lire(char* tampon, std::size_t taille) override {
            std::memset(tampon, 'z', taille);
            return taille;
        }
    };
    struct Cas {
        const char* nom;
        std::chrono::milliseconds limite;
        bool annuler;
        std::string attendu;
    };
    const Cas cas[] = {
        {"limite d'envoi", 500ms, false,
         R"(Fatale("Transfert interrompu : le nouveau PC ne répond plus"))"},
        // A limit no run reaches: only the cancel can end this one.
        {"annulation", 10min, true, "Annule"},
    };
    for (const auto& [nom, limite, annuler, attendu] : cas) {
        SCOPED_TRACE(nom);
        std::atomic<bool> fin{false};
        std::thread muet = recepteur_muet(fin);
        auto canal = connecter_nouveau_pc("127.0.0.1", "123456", 0);
        ASSERT_TRUE(canal) << canal.erreur();
        Progression progression;
        DestinationReseau destination(*canal, &progression.annuler);
        canal->fixer_limites_envoi({limite, &progression.annuler});
        // The cancel lands once the file is on its way.
        std::thread annulation([&] {
            if (!annuler) return;
            essai::attendre_que([&] { return progression.fait.load() > 0; });
            progression.annuler = true;
        });
        LecteurSansFin source;
        const auto issue = destination.envoyer_fichier("sans-fin.bin", source, 0, 0, progression);
        ASSERT_TRUE(std::holds_alternative<ErreurTransfert>(issue));
        EXPECT_EQ(texte_erreur_transfert(std::get<ErreurTransfert>(issue)), attendu);
        annulation.join();
        fin = true;
        fin.notify_all();
        muet.join();
    }
}

// A cancel that lands while the last frames wait for a new PC that reads no
// more, in the closing steps of a capture: it reads as any other cancel.
TEST(Transfert, UneAnnulationEnFinDEnvoiSeLitCommeLesAutres) {
    BV_RESEAU_PRIVE();
    struct Cas {
        const char* nom;
        std::function<Statut(DestinationReseau&, std::atomic<bool>& annuler)> fin;
    };
    const Cas cas[] = {
        {"contenu écrit",
         [](DestinationReseau& d, std::atomic<bool>& annuler) {
             annuler = true;
             return d.ecrire_contenu("manifest.json", std::string(20 << 20, 'm'));
         }},
        {"fin de l'envoi",
         [](DestinationReseau& d, std::atomic<bool>& annuler) -> Statut {
             LecteurTexte source(std::string(4 << 20, 'g'));
             Progression propre;
             if (!std::holds_alternative<std::string>(d.envoyer_fichier("gros.bin", source, 0, 4 << 20, propre)))
                 return echec("envoi refusé");
             annuler = true;
             auto fin = d.terminer();
             return fin ? Statut{} : echec(fin.erreur());
         }},
    };
    for (const auto& [nom, fin_capture] : cas) {
        SCOPED_TRACE(nom);
        std::atomic<bool> fin{false};
        std::thread muet = recepteur_muet(fin);
        auto canal = connecter_nouveau_pc("127.0.0.1", "123456", 0);
        ASSERT_TRUE(canal) << canal.erreur();
        const int petit = 4096;
        ::setsockopt(canal->socket(), SOL_SOCKET, SO_SNDBUF, &petit, sizeof petit);
        std::atomic<bool> annuler{false};
        DestinationReseau destination(*canal, &annuler);
        const auto issue = fin_capture(destination, annuler);
        ASSERT_FALSE(issue);
        EXPECT_EQ(issue.erreur(), texte_transfert_annule);
        canal->fermer();
        fin = true;
        fin.notify_all();
        muet.join();
    }
}

TEST(Connexion, AdressesEtRefusAvantLeTransfert) {
    BV_RESEAU_PRIVE();
    const std::string refuse = texte_errno(ECONNREFUSED);
    const std::pair<std::string, std::string> cas[] = {
        {"nouveau-pc", "Adresse invalide : nouveau-pc"},
        {"::1", "Adresse invalide : ::1"},
        {"[::1]", "Adresse invalide : [::1]"},
        {"127.0.0.1:99999", "Adresse invalide : 127.0.0.1:99999"},
        {"127.0.0.1:", "Adresse invalide : 127.0.0.1:"},
        {"127.0.0.1", "Impossible de joindre le nouveau PC (127.0.0.1:47290) : " + refuse},
        {"127.0.0.1:5000", "Impossible de joindre le nouveau PC (127.0.0.1:5000) : " + refuse},
    };
    for (const auto& [adresse, attendu] : cas) {
        auto canal = connecter_nouveau_pc(adresse, "123456", 0);
        ASSERT_FALSE(canal) << adresse;
        EXPECT_EQ(canal.erreur(), attendu);
    }
    auto sans_code = connecter_nouveau_pc("127.0.0.1", " - ", 0);
    ASSERT_FALSE(sans_code);
    EXPECT_EQ(sans_code.erreur(), "Aucun code d'appairage : tape les 6 chiffres affichés sur le nouveau PC.");

    // Something else listens on the port.
    Descripteur ecoute = ecouter_port_reception();
    std::thread autre([&] {
        Descripteur fd(::accept(ecoute.fd(), nullptr, nullptr));
        (void)ecrire_trame(fd.fd(), R"({"app":"qmx-migration-2","pc":"VIEUX"})");
        (void)lire_trame(fd.fd());
    });
    auto canal = connecter_nouveau_pc("127.0.0.1", "123456", 0);
    autre.join();
    ASSERT_FALSE(canal);
    EXPECT_EQ(canal.erreur(), "Ce PC n'attend pas une migration (ou utilise une autre version de Brenvik Vodezevur).");
}

enum class EtapeNouveauPc { salut, appairage, reponse };

// A new PC of the test on the reception port, pairing on `code`: it greets,
// exchanges pairing messages, reads "bonjour" without opening it, answers with
// the bytes `reponse` makes from its key (nothing: it closes), and waits for the
// old PC to go. The frame of step `lente`, if any, goes a byte every `pas`.
struct NouveauPcEssai {
    std::string code = "123456";
    std::function<std::string(const CleSpake2&)> reponse;
    std::optional<EtapeNouveauPc> lente;
    // The step before which it goes (0 the hello, 1 reading the pairing message,
    // 2 its own, 3 reading "bonjour", 4 the answer): closing, or resetting the
    // connection when `brutale`.
    std::optional<int> coupe_avant;
    bool brutale = false;
    // The step at which it says nothing, until the old PC has gone.
    std::optional<EtapeNouveauPc> muette;
    std::chrono::milliseconds pas{250};
    std::atomic<std::size_t> envoyes{0};
    std::size_t taille_lente = 0;
    std::atomic<bool> arret{false};

    void servir(int ecoute) {
        Descripteur fd(::accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC));
        fixer_delai_lecture(fd.fd(), 60s);
        int pas_fait = 0;
        // False when it goes before this step.
        const auto continuer = [&] {
            if (coupe_avant != pas_fait++) return true;
            if (brutale) {
                const linger sans_attente{1, 0};
                ::setsockopt(fd.fd(), SOL_SOCKET, SO_LINGER, &sans_attente, sizeof sans_attente);
            }
            return false;
        };
        // False once the old PC has gone.
        const auto ecrire = [&](EtapeNouveauPc etape, const std::string& octets) {
            if (!continuer() || octets.empty()) return false;
            if (etape == muette) {
                pollfd depart{fd.fd(), POLLRDHUP, 0};
                (void)::poll(&depart, 1, 120'000);
                return false;
            }
            if (etape != lente)
                return ::send(fd.fd(), octets.data(), octets.size(), MSG_NOSIGNAL) == ssize_t(octets.size());
            taille_lente = octets.size();
            return !goutter(fd.fd(), octets, pas, envoyes, arret);
        };
        const auto lire = [&] { return continuer() && lire_trame(fd.fd()).ok(); };
        if (!ecrire(EtapeNouveauPc::salut, en_trame(corps_salut("NOUVEAU-PC")))) return;
        if (!continuer()) return;
        auto message = lire_trame(fd.fd());
        if (!message) return;
        auto etat = demarrer_appairage(code);
        if (!ecrire(EtapeNouveauPc::appairage, en_trame(etat.message_texte()))) return;
        auto cle = etat.terminer(message.valeur());
        if (!cle || !lire()) return;
        if (!ecrire(EtapeNouveauPc::reponse, reponse(*cle))) return;
        (void)lire_trame(fd.fd());
    }
};

// Reaching a new PC of the test: the error text, or "apparié".
std::string connecter_a(NouveauPcEssai& nouveau, const LimitesConnexion& limites = {}) {
    Descripteur ecoute = ecouter_port_reception();
    std::thread fil([&] { nouveau.servir(ecoute.fd()); });
    std::string issue;
    {
        auto canal = connecter_nouveau_pc("127.0.0.1", "123456", 0, limites);
        issue = canal ? "apparié" : canal.erreur();
    }
    nouveau.arret = true;
    fil.join();
    return issue;
}

// Only a new PC that turned the code away is said to have refused it: one that
// answers with what this system never writes says something else.
TEST(Connexion, UneReponseMalFormeeNEstPasUnCodeRefuse) {
    BV_RESEAU_PRIVE();
    const std::string refuse = "Code refusé par le nouveau PC. Vérifie les 6 chiffres affichés sur son écran.";
    const auto repondre = [](json message) {
        return [message](const CleSpake2& cle) { return trame_du_nouveau(cle, message); };
    };
    struct Cas {
        const char* nom;
        std::string code_nouveau;
        std::function<std::string(const CleSpake2&)> reponse;
        std::string attendu;
    };
    const Cas cas[] = {
        {"ok", "123456", repondre(message_ok()), "apparié"},
        {"code différent", "654321", repondre(message_ok()), refuse},
        {"vide", "123456", [](const CleSpake2&) { return en_trame(""); },
         "Réponse inattendue du nouveau PC : trame invalide"},
        {"longueur au-delà de la limite", "123456",
         [](const CleSpake2&) { return std::string("\x00\x10\x10\x01", 4); },  // 1,052,673
         "Réponse inattendue du nouveau PC : trame invalide"},
        {"autre message", "123456", repondre({{"t", "salut"}}), "Réponse inattendue du nouveau PC : message inattendu"},
        {"sans genre", "123456", repondre(json::array()), "Réponse inattendue du nouveau PC : message inattendu"},
    };
    for (const auto& [nom, code_nouveau, reponse, attendu] : cas) {
        SCOPED_TRACE(nom);
        NouveauPcEssai nouveau{.code = code_nouveau, .reponse = reponse};
        EXPECT_EQ(connecter_a(nouveau), attendu);
    }
}

// A new PC that answers a byte now and then: the old PC gives up at its limit
// for the frame, or at once when its user cancels, not when the frame is done.
TEST(Connexion, UnNouveauPcQuiRepondOctetParOctetNeRetientPasLAncien) {
    BV_RESEAU_PRIVE();
    const std::string delai = "Pas de réponse du nouveau PC : il n'a pas répondu en 1 s";
    const std::tuple<const char*, EtapeNouveauPc, std::string> etapes[] = {
        {"salut", EtapeNouveauPc::salut, delai},
        {"message d'appairage", EtapeNouveauPc::appairage, delai},
        {"réponse à bonjour", EtapeNouveauPc::reponse, delai},
    };
    for (const auto& [nom, etape, apres_delai] : etapes) {
        for (const bool annulation : {false, true}) {
            SCOPED_TRACE(std::string(nom) + (annulation ? ", annulation" : ", délai"));
            NouveauPcEssai nouveau{.reponse = [](const CleSpake2& cle) { return trame_du_nouveau(cle, message_ok()); },
                                   .lente = etape};
            std::atomic<bool> annuler{false};
            // With the cancel, a limit no run reaches: only the cancel can end it.
            const LimitesConnexion limites{.reponse = annulation ? std::chrono::milliseconds(10min) : 1s,
                                           .annuler = &annuler};
            std::thread annuleur([&] {
                if (!annulation) return;
                essai::attendre_que([&] { return nouveau.envoyes.load() > 0; });
                annuler = true;
            });
            EXPECT_EQ(connecter_a(nouveau, limites), annulation ? "Transfert annulé." : apres_delai);
            annuleur.join();
            EXPECT_LT(nouveau.envoyes.load(), nouveau.taille_lente);
        }
    }
}

// A new PC that goes, or falls silent, before it has judged the code: the old
// PC says the connection was cut, or that no answer came, whatever the step and
// however the system reports it (end of stream, reset, broken pipe under a
// write); never that its code was refused.
TEST(Connexion, UnNouveauPcQuiPartAvantLeCodeNeLeRefusePas) {
    BV_RESEAU_PRIVE();
    const std::string coupee = "Connexion refusée : le nouveau PC a fermé la connexion avant d'avoir vérifié le code.";
    const std::string muet = "Pas de réponse du nouveau PC : il n'a pas répondu en 1 s";
    struct Cas {
        const char* nom;
        std::optional<int> coupe_avant;
        bool brutale;
        std::optional<EtapeNouveauPc> muette;
        std::string attendu;
    };
    const Cas cas[] = {
        {"fermée avant le salut", 0, false, {}, coupee},
        {"fermée sans lire le message d'appairage", 1, false, {}, coupee},
        {"remise à zéro sans lire le message d'appairage", 1, true, {}, coupee},
        {"fermée avant de répondre à l'appairage", 2, false, {}, coupee},
        {"fermée sans lire bonjour", 3, false, {}, coupee},
        {"remise à zéro sans lire bonjour", 3, true, {}, coupee},
        {"remise à zéro avant de répondre à bonjour", 4, true, {}, coupee},
        {"muette au salut", {}, false, EtapeNouveauPc::salut, muet},
        {"muette à l'appairage", {}, false, EtapeNouveauPc::appairage, muet},
        {"muette après bonjour", {}, false, EtapeNouveauPc::reponse, muet},
    };
    for (const auto& [nom, coupe_avant, brutale, muette, attendu] : cas) {
        SCOPED_TRACE(nom);
        NouveauPcEssai nouveau{.reponse = [](const CleSpake2& cle) { return trame_du_nouveau(cle, message_ok()); },
                               .coupe_avant = coupe_avant,
                               .brutale = brutale,
                               .muette = muette};
        EXPECT_EQ(connecter_a(nouveau, {.reponse = 1s}), attendu);
    }
}

// A new PC of an earlier build refuses a wrong code as those builds did: it
// reads "bonjour" whole and closes without a word. The old PC says the code was
// refused, as the earlier builds of the old PC said. A new PC that closes
// without having read "bonjour", or resets the connection after it, did not
// leave a refusal: the connection was cut.
TEST(Connexion, UnNouveauPcDUneVersionPrecedenteRefuseLeCodeCommeAvant) {
    BV_RESEAU_PRIVE();
    const std::string refuse = "Code refusé par le nouveau PC. Vérifie les 6 chiffres affichés sur son écran.";
    const std::string coupee = "Connexion refusée : le nouveau PC a fermé la connexion avant d'avoir vérifié le code.";
    struct Cas {
        const char* nom;
        std::string code_nouveau;
        std::optional<int> coupe_avant;
        bool brutale;
        std::string attendu;
    };
    const Cas cas[] = {
        {"code différent, bonjour lu, fermée", "654321", {}, false, refuse},
        // The same bytes on the wire: the old PC cannot tell that this one's code matched.
        {"même code, bonjour lu, fermée", "123456", {}, false, refuse},
        {"code différent, fermée sans lire bonjour", "654321", 3, false, coupee},
        {"code différent, bonjour lu, remise à zéro", "654321", 4, true, coupee},
    };
    for (const auto& [nom, code_nouveau, coupe_avant, brutale, attendu] : cas) {
        SCOPED_TRACE(nom);
        // Several times: the old PC's verdict must not hang on which packet comes first.
        for (int essai = 0; essai < 5; ++essai) {
            NouveauPcEssai nouveau{.code = code_nouveau,
                                   .reponse = [](const CleSpake2&) { return std::string(); },
                                   .coupe_avant = coupe_avant,
                                   .brutale = brutale};
            EXPECT_EQ(connecter_a(nouveau), attendu);
        }
    }
}

// Nobody takes the connection (the listener's queue is full): the old PC gives
// up at its limit, or as soon as its user cancels.
TEST(Connexion, UneConnexionSansReponseSeLimiteEtSAnnule) {
    BV_RESEAU_PRIVE();
    Descripteur ecoute(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in adresse = port_reception_local();
    ASSERT_EQ(::bind(ecoute.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
    ASSERT_EQ(::listen(ecoute.fd(), 0), 0);
    Descripteur premier(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(premier.fd(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse), 0);
    for (const bool annulation : {false, true}) {
        SCOPED_TRACE(annulation ? "annulation" : "délai");
        std::atomic<bool> annuler{false};
        std::thread annuleur([&] {
            if (annulation) annuler = true;
        });
        const LimitesConnexion limites{.connexion = annulation ? std::chrono::milliseconds(10min) : 500ms,
                                       .annuler = &annuler};
        auto canal = connecter_nouveau_pc("127.0.0.1", "123456", 0, limites);
        annuleur.join();
        ASSERT_FALSE(canal);
        EXPECT_EQ(canal.erreur(), annulation ? "Transfert annulé."
                                             : "Impossible de joindre le nouveau PC (127.0.0.1:47290) : " +
                                                   texte_errno(ETIMEDOUT));
    }
}

TEST(Reception, ArretPendantLAttente) {
    BV_RESEAU_PRIVE();
    auto progression = std::make_shared<Progression>();
    essai::DossierEssai racine("bv-reception");
    Taches taches;
    auto reception = demarrer_reception(racine / "R", progression, taches);
    ASSERT_TRUE(reception);
    auto deuxieme = demarrer_reception(racine / "R2", std::make_shared<Progression>(), taches);
    ASSERT_FALSE(deuxieme);
    EXPECT_EQ(deuxieme.erreur(),
              "Impossible d'ouvrir le port 47290 : " + texte_errno(EADDRINUSE));

    reception->etat->arreter();
    // The listener is gone at once.
    EXPECT_EQ(connecter_nouveau_pc("127.0.0.1", reception->etat->code_appairage(), 0).erreur(),
              "Impossible de joindre le nouveau PC (127.0.0.1:47290) : " +
                  texte_errno(ECONNREFUSED));
    // Once the server has let go of the progress record, it has left it untouched; nothing was created.
    EXPECT_TRUE(essai::attendre_que([&] { return progression.use_count() == 1; }));
    EXPECT_FALSE(progression->termine.load());
    EXPECT_FALSE(fs::exists(racine / "R"));
    EXPECT_FALSE(fs::exists(racine / "R2"));
}

// "Annuler" then "Recevoir" at once: the new reception gets the port every time,
// and only the one an old PC pairs with makes its folder.
TEST(Reception, ArreteeEtRelanceeAussitot) {
    BV_RESEAU_PRIVE();
    essai::DossierEssai racine("bv-reception");
    std::vector<std::shared_ptr<Progression>> progressions;
    Taches taches;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        progressions.push_back(std::make_shared<Progression>());
        auto reception = demarrer_reception(racine / ("R" + std::to_string(i)), progressions.back(), taches);
        ASSERT_TRUE(reception) << reception.erreur();
        reception->etat->arreter();
    }
    Recepteur recepteur;
    Canal canal = apparier(recepteur);
    transferer_rien(canal, recepteur);
    EXPECT_TRUE(fs::is_directory(recepteur.dossier));
    for (const auto& p : progressions) {
        EXPECT_TRUE(essai::attendre_que([&] { return p.use_count() == 1; }));
        EXPECT_FALSE(p->termine.load());
    }
    std::vector<std::string> dossiers;
    for (const auto& e : fs::directory_iterator(racine.chemin())) dossiers.push_back(nom_de_fichier(e.path()));
    EXPECT_EQ(dossiers, std::vector<std::string>{});
}

// Two PCs joined by a cable: the old PC's search finds the waiting new PC, and
// the address it lists is the one to send to.
TEST(Reception, TrouveeParLaRechercheDUnAutrePc) {
    essai::ReseauxRelies reseaux;
    if (reseaux.erreur()) BV_IMPOSSIBLE_ICI(*reseaux.erreur());
    essai::FauxProgrammes faux;
    faux.ajouter("systemd-inhibit");
    auto progression = std::make_shared<Progression>();
    essai::DossierEssai racine("bv-reception");
    Taches taches;
    std::optional<Reception> reception;
    reseaux.lancer(0, [&] {
        auto demarree = demarrer_reception(racine / "R", progression, taches);
        if (demarree) reception = *demarree;
    }).join();
    ASSERT_TRUE(reception);

    std::vector<PcTrouve> trouves;
    std::string issue;
    reseaux.lancer(1, [&] {
        // The new PC announces itself every 1.5 s.
        trouves = chercher_nouveaux_pc(5s);
        if (trouves.size() != 1) return;
        auto canal = connecter_nouveau_pc(trouves[0].adresse, reception->etat->code_appairage(), 0);
        if (!canal) {
            issue = canal.erreur();
            return;
        }
        Progression p;
        auto fin = DestinationReseau(*canal, &p.annuler).terminer();
        issue = fin ? "ok" : fin.erreur();
    }).join();
    EXPECT_EQ(reseaux.entrees_ratees(), 0);
    EXPECT_EQ(trouves, (std::vector<PcTrouve>{{essai::ReseauxRelies::adresse(0), nom_ordinateur()}}));
    EXPECT_EQ(issue, "ok");
    EXPECT_EQ(reception->etat->resume(), nom_ordinateur() + " (" + essai::ReseauxRelies::adresse(1) + ")");
    ASSERT_TRUE(essai::attendre_que([&] { return progression->termine.load(); }));
    EXPECT_EQ(progression->message_final(), std::nullopt);
    // Paired, the new PC has gone quiet: its announcer has ended, though nobody
    // raised the stop flag.
    EXPECT_TRUE(essai::attendre_que([&] { return reception->etat.use_count() == 1; }));
    EXPECT_FALSE(reception->etat->arret.load());
}

}  // namespace
}  // namespace bv
