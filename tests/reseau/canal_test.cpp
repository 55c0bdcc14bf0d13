/*
 * Tests the transfer messages, the hello check, code normalisation, SPAKE2 pairing and the
 * encrypted channel built on length-prefixed frames. Pairing is checked against an independent
 * Python peer over a Unix socket. The channel tests run in a private network namespace over
 * loopback TCP. In them, the two channels are either paired through canaux_apparies or built
 * directly on a fixed shared key inside a Relais, which lets the test read, alter, replay or drip
 * the old PC's frames before the new PC reads them. Further tests cover the frame length limit,
 * read time-outs, closed connections and a peer that stops reading.
 */
#include "reseau/canal.hpp"

#include <blake3.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/un.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>

#include "aide_reseau.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "kit/dossier_essai.hpp"
#include "kit/reseau_prive.hpp"

namespace bv {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The text the code reports for a timed-out read; the time-out tests compare erreur() against it.
const std::string delai_depasse = texte_errno(ETIMEDOUT);

// A fixed key whose byte i is i*7+3 truncated to 8 bits (3, 10, 17, ...). Both ends of a Relais
// share it, so they talk without pairing.
CleSpake2 cle_fixe() {
    CleSpake2 cle{};
    for (std::size_t i = 0; i < cle.size(); ++i) cle[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return cle;
}

// An encrypted frame body made without the channel, as an independent writer would.
std::string sceller(std::string_view contexte, const CleSpake2& cle, std::uint64_t compteur, std::string_view clair) {
    // The direction key is BLAKE3 in derive-key mode over the context string, fed with the 32-byte
    // pairing key. The body is then ChaCha20-Poly1305 (IETF) with no associated data, so the test
    // pins down the channel's frame format byte for byte.
    blake3_hasher h;
    blake3_hasher_init_derive_key_raw(&h, contexte.data(), contexte.size());
    blake3_hasher_update(&h, cle.data(), cle.size());
    std::array<unsigned char, 32> cle_directe{};
    blake3_hasher_finalize(&h, cle_directe.data(), cle_directe.size());
    std::array<unsigned char, 12> nonce{};
    // The first 4 nonce bytes stay zero and the counter fills bytes 4 to 11 big-endian; counter 5,
    // for example, gives 00 00 00 00 00 00 00 00 00 00 00 05.
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(compteur >> (56 - 8 * i));
    // The body is the plaintext followed by the 16-byte Poly1305 tag.
    std::string corps(clair.size() + 16, '\0');
    unsigned long long taille = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(corps.data()), &taille,
                                              reinterpret_cast<const unsigned char*>(clair.data()), clair.size(),
                                              nullptr, 0, nullptr, nonce.data(), cle_directe.data());
    return corps;
}

// Each message must dump to exactly this text. nlohmann::json's default object keeps keys sorted,
// and a NaN or infinite mtime is written as null.
TEST(MessagesTransfert, FormeExacteDesMessages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<json, std::string> cas[] = {
        {message_bonjour("VIEUX-PC", 1234), R"({"pc":"VIEUX-PC","t":"bonjour","total":1234})"},
        {message_ok(), R"({"groupes":true,"t":"ok"})"},
        {message_fichier("Documents/été.txt", 5, 1700000000.25),
         R"({"mtime":1700000000.25,"rel":"Documents/été.txt","t":"fichier","taille":5})"},
        {message_fichier("manifest.json", 0, 0.0), R"({"mtime":0.0,"rel":"manifest.json","t":"fichier","taille":0})"},
        {message_fichier("a", 1, nan), R"({"mtime":null,"rel":"a","t":"fichier","taille":1})"},
        {message_fichier("a", 1, HUGE_VAL), R"({"mtime":null,"rel":"a","t":"fichier","taille":1})"},
        {message_fichier_groupe("a.sqlite-wal", 3, 0.0),
         R"({"groupe":true,"mtime":0.0,"rel":"a.sqlite-wal","t":"fichier","taille":3})"},
        {message_fin_fichier(false, "af13"), R"({"complet":false,"hash":"af13","t":"fin_fichier"})"},
        {message_fin_groupe(true), R"({"garder":true,"t":"fin_groupe"})"},
        {message_fin(), R"({"t":"fin"})"},
        {message_recu({"a/b", "c"}), R"({"abimes":["a/b","c"],"t":"recu"})"},
        {message_recu({}), R"({"abimes":[],"t":"recu"})"},
    };
    for (const auto& [message, attendu] : cas) EXPECT_EQ(message.dump(), attendu);
    // The hello body is compared as raw text, since the peer checks this exact string.
    EXPECT_EQ(corps_salut("NOUVEAU-PC"), R"({"app":"qmx-migration-3","pc":"NOUVEAU-PC"})");
    EXPECT_EQ(genre_message(message_fin()), "fin");
    // genre_message gives "" both for a non-object and for a "t" that is not a string.
    EXPECT_EQ(genre_message(json::array()), "");
    EXPECT_EQ(genre_message(json{{"t", 3}}), "");
    // An earlier new PC's "ok" holds no group aside.
    EXPECT_TRUE(ok_accepte_les_groupes(message_ok()));
    // Only a boolean true under "groupes" counts; a missing key and the number 1 are both refused.
    EXPECT_FALSE(ok_accepte_les_groupes(json{{"t", "ok"}}));
    EXPECT_FALSE(ok_accepte_les_groupes(json{{"t", "ok"}, {"groupes", 1}}));
}

// A hello is accepted with or without "pc" and with its keys in any order. The rejected inputs are
// another app version, a non-string app, an array, a bare string, empty text and broken JSON.
TEST(MessagesTransfert, SalutReconnu) {
    EXPECT_TRUE(salut_reconnu(R"({"pc":"X","app":"qmx-migration-3"})"));
    EXPECT_TRUE(salut_reconnu(R"({"app":"qmx-migration-3"})"));
    for (const char* refuse : {R"({"app":"qmx-migration-2","pc":"X"})", R"({"app":3})", R"(["qmx-migration-3"])",
                               "qmx-migration-3", "", "{"})
        EXPECT_FALSE(salut_reconnu(refuse)) << refuse;
}

// Spaces, dashes and tabs are dropped, so "123 456" and " 12-34\t56 " yield the same six digits.
TEST(Appairage, LeCodeNeGardeQueSesChiffres) {
    EXPECT_EQ(chiffres_du_code("123 456"), "123456");
    EXPECT_EQ(chiffres_du_code(" 12-34\t56 "), "123456");
    EXPECT_EQ(chiffres_du_code("１２３"), "");  // full-width digits are not 0-9
}

// Python plays the new PC with python-spake2, b3sum and python-cryptography.
TEST(Appairage, AvecUneImplementationIndependante) {
    // "premier" makes the Python peer send its pairing message first and "second" makes it send
    // second, so both message orders are covered.
    for (const std::string ordre : {"premier", "second"}) {
        SCOPED_TRACE(ordre);
        essai::DossierEssai dossier("bv-canal");
        const std::string chemin = (dossier / "s").string();
        Descripteur ecoute(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un adresse{};
        adresse.sun_family = AF_UNIX;
        // adresse is value-initialised and the copy stops one byte short of sun_path, so the path
        // always keeps a terminating zero.
        chemin.copy(adresse.sun_path, sizeof adresse.sun_path - 1);
        ASSERT_EQ(::bind(ecoute.fd(), reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
        ASSERT_EQ(::listen(ecoute.fd(), 1), 0);

        // Python gets the socket path, its order and the bare digits; this side pairs with "381
        // 207", so equal keys show that the space does not count.
        auto python = ProcessusEnfant::lancer(
            {"/usr/bin/python3", std::string(BV_ESSAIS) + "/pair_python.py", chemin, ordre, "381207"});
        ASSERT_TRUE(python.demarre());
        pollfd attente{ecoute.fd(), POLLIN, 0};
        // Waits up to 120 s for Python to connect, and on failure prints Python's stderr.
        ASSERT_EQ(::poll(&attente, 1, 120000), 1) << lire_tuyau(python.fd_erreur());
        Descripteur fd(::accept4(ecoute.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        fixer_delai_lecture(fd.fd(), 120s);

        auto salut = lire_trame(fd.fd());
        ASSERT_TRUE(salut);
        EXPECT_TRUE(salut_reconnu(salut.valeur()));
        auto etat = demarrer_appairage("381 207");
        // The read/write order must mirror Python's: if both sides read first, each would wait on
        // the other until the time-out.
        auto message_pair = [&]() -> ResultatES<std::string> {
            if (ordre == "premier") {
                auto lu = lire_trame(fd.fd());
                EXPECT_TRUE(ecrire_trame(fd.fd(), etat.message_texte()));
                return lu;
            }
            EXPECT_TRUE(ecrire_trame(fd.fd(), etat.message_texte()));
            return lire_trame(fd.fd());
        }();
        ASSERT_TRUE(message_pair) << message_pair.erreur();
        const auto cle = etat.terminer(message_pair.valeur());
        ASSERT_TRUE(cle);

        // From here on the socket belongs to the channel; fd no longer holds it.
        Canal canal = deriver_cles(fd.liberer(), *cle);
        ASSERT_TRUE(canal.envoyer_message(message_bonjour("VIEUX-PC", 42)));
        auto reponse = canal.recevoir_message();
        ASSERT_TRUE(reponse) << reponse.erreur() << lire_tuyau(python.fd_erreur());
        EXPECT_EQ(genre_message(reponse.valeur()), "ok");
        // A block larger than 64 KiB. Python reports the SHA-256 of what it opened, so the block
        // never has to travel back.
        const std::string bloc(70000, 'z');
        ASSERT_TRUE(canal.envoyer_trame_chiffree(1, bloc));
        std::array<std::uint8_t, 32> sha{};
        crypto_hash_sha256(sha.data(), reinterpret_cast<const unsigned char*>(bloc.data()), bloc.size());

        const std::string sortie = lire_tuyau(python.fd_sortie());
        const std::string erreurs = lire_tuyau(python.fd_erreur());
        EXPECT_EQ(ProcessusEnfant::code_de_sortie(python.attendre()), 0) << erreurs;
        // Python prints three lines: the key in hex, the hello as it decoded it, and the digest of
        // the block. Matching all three shows agreement on the key and on the sealing in both
        // directions, since its "ok" already opened here.
        EXPECT_EQ(sortie, essai::hex(*cle) + "\n" + message_bonjour("VIEUX-PC", 42).dump() + "\n" + essai::hex(sha) +
                              "\n");
    }
}

// "482 913" and "482-913" hold the same digits, so pairing must agree on one key.
TEST(Canal, EchangeCompletEntreDeuxBouts) {
    BV_RESEAU_PRIVE();
    auto canaux = essai::canaux_apparies("482 913", "482-913");
    ASSERT_TRUE(canaux.ancien && canaux.nouveau);
    Canal& ancien = *canaux.ancien;
    Canal& nouveau = *canaux.nouveau;

    // A full block, an empty frame and an odd size, each filled with its own letter ('a', 'b',
    // 'c'), so any reordering or mix-up shows in the content.
    const std::vector<std::size_t> tailles = {taille_bloc_donnees, 0, 12345};
    std::thread emetteur([&] {
        EXPECT_TRUE(ancien.envoyer_message(message_bonjour("VIEUX-PC", 7)));
        auto zone = ancien.zone_envoi();
        for (std::size_t i = 0; i < tailles.size(); ++i) {
            // The zone is reused; only its first tailles[i] bytes are overwritten and sent.
            std::fill_n(zone.begin(), tailles[i], static_cast<char>('a' + i));
            EXPECT_TRUE(ancien.envoyer_trame_chiffree(1, {zone.data(), tailles[i]}));
        }
        EXPECT_TRUE(ancien.envoyer_trame_chiffree(1, std::string(3, 'q')));  // a payload from elsewhere
        EXPECT_TRUE(ancien.envoyer_message(message_fin()));
    });
    auto bonjour = nouveau.recevoir_message();
    ASSERT_TRUE(bonjour) << bonjour.erreur();
    EXPECT_EQ(bonjour.valeur(), message_bonjour("VIEUX-PC", 7));
    for (std::size_t i = 0; i < tailles.size(); ++i) {
        auto trame = nouveau.recevoir_trame_chiffree();
        ASSERT_TRUE(trame) << trame.erreur();
        EXPECT_EQ(trame->type, 1);
        EXPECT_EQ(trame->charge, std::string(tailles[i], static_cast<char>('a' + i)));
    }
    auto trame = nouveau.recevoir_trame_chiffree();
    ASSERT_TRUE(trame);
    EXPECT_EQ(trame->charge, "qqq");
    auto fin = nouveau.recevoir_message();
    ASSERT_TRUE(fin);
    EXPECT_EQ(genre_message(fin.valeur()), "fin");
    emetteur.join();

    ASSERT_TRUE(nouveau.envoyer_message(message_recu({"x"})));
    auto recu = ancien.recevoir_message();
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu.valeur(), message_recu({"x"}));
    // The old PC sent hello, three blocks, "qqq" and fin, which makes 6 frames; the new PC
    // received the same 6. The old PC received only "recu", so 1. Messages and data frames share
    // one counter per direction.
    EXPECT_EQ(ancien.compteur_envoi(), 6u);
    EXPECT_EQ(nouveau.compteur_reception(), 6u);
    EXPECT_EQ(ancien.compteur_reception(), 1u);
}

// With different codes pairing still completes, but the keys differ, so the first sealed message
// fails its tag. The receive counter stays 0.
TEST(Canal, CodeDifferentRefuseAuPremierMessage) {
    BV_RESEAU_PRIVE();
    auto canaux = essai::canaux_apparies("482913", "482914");
    ASSERT_TRUE(canaux.ancien && canaux.nouveau);
    ASSERT_TRUE(canaux.ancien->envoyer_message(message_bonjour("VIEUX-PC", 0)));
    auto reponse = canaux.nouveau->recevoir_message();
    ASSERT_FALSE(reponse);
    EXPECT_EQ(reponse.erreur_complete().genre, GenreErreur::donnees_invalides);
    EXPECT_EQ(reponse.erreur(), "code incorrect ou données modifiées");
    EXPECT_EQ(canaux.nouveau->compteur_reception(), 0u);
}

// The old PC's frames pass through the test, which may alter them before the new PC reads them.
struct Relais {
    // Old-PC end of the first connection; its frames are read by the test from sortie_ancien.
    Canal ancien;
    Descripteur sortie_ancien;  // where the old PC's frames arrive
    Descripteur entree_nouveau;  // where the test writes for the new PC
    // New-PC end of the second connection. Both channels use cle_fixe, so a frame forwarded
    // unchanged opens normally.
    Canal nouveau;
};

// The members are brace-initialised in declaration order, so each Descripteur lands in the field
// that matches its role.
Relais relais() {
    auto [a1, b1] = essai::connexion_tcp();
    auto [a2, b2] = essai::connexion_tcp();
    return {Canal(a1.liberer(), cle_fixe(), CoteCanal::ancien_pc), std::move(b1), std::move(a2),
            Canal(b2.liberer(), cle_fixe(), CoteCanal::nouveau_pc)};
}

TEST(Canal, TrameModifieeOuRejoueeRefusee) {
    BV_RESEAU_PRIVE();
    const ErreurES refus{GenreErreur::donnees_invalides, 0, "code incorrect ou données modifiées"};
    // Too short for a tag, a frame was sealed by no one: it says nothing of the code.
    const ErreurES informe{GenreErreur::autre, 0, "trame invalide"};
    // Each case alters the single sealed hello frame. Any body at least one tag long, even a tag
    // alone, fails authentication as refus; a shorter body cannot even hold a tag and is reported
    // as informe.
    const std::tuple<const char*, std::function<void(std::string&)>, ErreurES> alterations[] = {
        {"chiffré", [](std::string& t) { t[3] ^= 0x01; }, refus},
        {"étiquette", [](std::string& t) { t.back() ^= 0x80; }, refus},
        {"tronquée", [](std::string& t) { t.pop_back(); }, refus},
        {"allongée", [](std::string& t) { t.push_back('\0'); }, refus},
        {"étiquette seule", [](std::string& t) { t.erase(0, t.size() - taille_etiquette); }, refus},
        {"plus courte qu'une étiquette", [](std::string& t) { t.resize(taille_etiquette - 1); }, informe},
        {"vide", [](std::string& t) { t.clear(); }, informe},
    };
    for (const auto& [nom, alterer, attendue] : alterations) {
        SCOPED_TRACE(nom);
        Relais r = relais();
        ASSERT_TRUE(r.ancien.envoyer_message(message_bonjour("VIEUX-PC", 1)));
        auto trame = lire_trame(r.sortie_ancien.fd());
        ASSERT_TRUE(trame);
        // The body is altered in place and rewritten with a fresh length prefix, so the new PC
        // still sees a well-formed frame, only of the altered length.
        alterer(trame.valeur());
        ASSERT_TRUE(ecrire_trame(r.entree_nouveau.fd(), trame.valeur()));
        auto recu = r.nouveau.recevoir_message();
        ASSERT_FALSE(recu);
        EXPECT_EQ(recu.erreur_complete().genre, attendue.genre);
        EXPECT_EQ(recu.erreur(), attendue.message);
        // A refused frame must not move the receive counter, or the next genuine frame would be
        // opened under the wrong nonce.
        EXPECT_EQ(r.nouveau.compteur_reception(), 0u);
    }

    // The same frame twice: the second was sealed for a counter that has moved on.
    Relais r = relais();
    ASSERT_TRUE(r.ancien.envoyer_message(message_fin()));
    auto trame = lire_trame(r.sortie_ancien.fd());
    ASSERT_TRUE(trame);
    // The first copy opens under counter 0; the second is then tried under counter 1 and fails as
    // if modified.
    ASSERT_TRUE(ecrire_trame(r.entree_nouveau.fd(), trame.valeur()));
    ASSERT_TRUE(ecrire_trame(r.entree_nouveau.fd(), trame.valeur()));
    EXPECT_TRUE(r.nouveau.recevoir_message());
    auto rejouee = r.nouveau.recevoir_message();
    ASSERT_FALSE(rejouee);
    EXPECT_EQ(rejouee.erreur(), "code incorrect ou données modifiées");
}

// Frames sealed behind the sender and opened ahead of the receiver, by several
// threads, still arrive whole and in order; a frame altered on the way stops the
// receiver exactly there, after every frame before it.
TEST(Canal, TramesEnFileDansLOrdre) {
    BV_RESEAU_PRIVE();
    // Sizes around 64 KiB, empty frames and full blocks, cycled over 120 frames so that each size
    // appears 15 times.
    const std::vector<std::size_t> tailles = {taille_bloc_donnees, 0, 100, 70000, 65535, 65536, 3, taille_bloc_donnees};
    constexpr std::size_t nombre = 120;
    // Frame 97 is corrupted, so frames 0 to 96 must all arrive intact first; 97 % 8 is 1, so it is
    // the empty size.
    constexpr std::size_t alteree = 97;
    const auto contenu = [&](std::size_t i) {
        std::string octets(tailles[i % tailles.size()], '\0');
        // One byte every 4093 bytes marks the frame index, so equal-sized frames still differ. For
        // example, frame 2 (100 bytes) has byte 0 set to 62.
        for (std::size_t k = 0; k < octets.size(); k += 4093) octets[k] = static_cast<char>(i * 31 + k);
        return octets;
    };
    Relais r = relais();
    r.ancien.envoyer_en_arriere_plan();
    r.nouveau.recevoir_en_avance();
    std::thread emetteur([&] {
        for (std::size_t i = 0; i < nombre; ++i) {
            const std::string octets = contenu(i);
            auto zone = r.ancien.zone_envoi();
            std::copy(octets.begin(), octets.end(), zone.begin());
            EXPECT_TRUE(r.ancien.envoyer_trame_chiffree(TypeTrame::Donnees, {zone.data(), octets.size()}));
        }
        EXPECT_TRUE(r.ancien.attendre_envois());
    });
    // Reads every frame of the old PC; passes them on until the new PC stops reading.
    std::thread relayeur([&] {
        // Once a write to the new PC fails, the && short-circuits and passe stays false. The
        // remaining frames are still read but no longer forwarded, so the sender is never left
        // blocked.
        bool passe = true;
        for (std::size_t i = 0; i < nombre; ++i) {
            auto trame = lire_trame(r.sortie_ancien.fd());
            ASSERT_TRUE(trame);
            // Flips one bit in the middle of frame 97's body.
            if (i == alteree) trame.valeur()[trame.valeur().size() / 2] ^= 0x10;
            passe = passe && ecrire_trame(r.entree_nouveau.fd(), trame.valeur());
        }
    });
    for (std::size_t i = 0; i < alteree; ++i) {
        auto trame = r.nouveau.recevoir_trame_chiffree();
        ASSERT_TRUE(trame) << i << " : " << trame.erreur();
        ASSERT_EQ(trame->charge, contenu(i)) << i;
    }
    // Asked twice, the receiver fails twice: it stays stopped at the bad frame instead of skipping
    // ahead to frame 98.
    for (int fois = 0; fois < 2; ++fois) {
        auto trame = r.nouveau.recevoir_trame_chiffree();
        ASSERT_FALSE(trame);
        EXPECT_EQ(trame.erreur_complete().genre, GenreErreur::donnees_invalides);
    }
    // Exactly the 97 good frames were counted; the read-ahead threads accepted nothing past the
    // corruption.
    EXPECT_EQ(r.nouveau.compteur_reception(), alteree);
    // Closed before the joins so that the relay's later writes find no reader and its loop can
    // finish.
    r.nouveau.fermer();
    emetteur.join();
    relayeur.join();
    // The sender still sealed all 120 frames, whatever happened downstream.
    EXPECT_EQ(r.ancien.compteur_envoi(), nombre);
}

// Frames read ahead meet the socket's time-out for each whole frame: a paired
// peer that sends a byte now and then, each well within that time-out, is cut
// off long before its frame is whole.
TEST(Canal, UneTrameLueEnAvanceOctetParOctetRencontreSaLimite) {
    BV_RESEAU_PRIVE();
    Relais r = relais();
    // The 1 s time-out is set before read-ahead starts, so the reading done ahead of the receiver
    // runs under it.
    fixer_delai_lecture(r.nouveau.socket(), 1s);
    r.nouveau.recevoir_en_avance();
    ASSERT_TRUE(r.ancien.envoyer_message(message_bonjour("VIEUX-PC", 1)));
    auto corps = lire_trame(r.sortie_ancien.fd());
    ASSERT_TRUE(corps);
    // Rebuilds the 4-byte big-endian length prefix in front of the body, so the frame can be sent
    // one byte at a time.
    const std::uint32_t longueur = static_cast<std::uint32_t>(corps.valeur().size());
    std::string octets{static_cast<char>(longueur >> 24), static_cast<char>(longueur >> 16),
                       static_cast<char>(longueur >> 8), static_cast<char>(longueur)};
    octets += corps.valeur();

    std::atomic<std::size_t> envoyes{0};
    std::atomic<bool> fin{false};
    // A byte every 300 ms stays well inside the 1 s time-out, so only a limit on the whole frame
    // can stop the read.
    std::thread goutte([&] {
        for (const char c : octets) {
            if (fin || ::send(r.entree_nouveau.fd(), &c, 1, MSG_NOSIGNAL) != 1) return;
            ++envoyes;
            // The pace of a peer that holds the other side: a byte every 300 ms.
            for (int i = 0; i < 30 && !fin; ++i) std::this_thread::sleep_for(10ms);
        }
    });
    auto recue = r.nouveau.recevoir_trame_chiffree();
    // Setting fin stops the drip thread within about 10 ms of the receive returning.
    fin = true;
    goutte.join();
    ASSERT_FALSE(recue);
    EXPECT_EQ(recue.erreur_complete().code, ETIMEDOUT) << recue.erreur();
    // Fewer bytes were sent than the frame holds, which shows the cut came before the frame was
    // whole.
    EXPECT_LT(envoyes.load(), octets.size());
}

TEST(Canal, ContenusRefusesApresDechiffrement) {
    BV_RESEAU_PRIVE();
    // Sealed with this context and counter 0, the frame opens on the new PC as its first message.
    constexpr std::string_view contexte = "qmx-migration-3 ancien vers nouveau";
    struct Cas {
        std::string clair;
        std::string erreur;
    };
    // Each plaintext opens correctly but has refused content: an empty one, a leading byte 1 (the
    // type these tests use for data) where a message was expected, and a leading 0 followed by
    // broken JSON, whose parser error text is passed through unchanged.
    const Cas cas[] = {
        {"", "trame vide"},
        {std::string("\x01") + R"({"t":"fin"})", "message inattendu"},
        {std::string(1, '\0') + "{\n  \"t\": x}", "syntax error while parsing value - invalid literal; "
                                                  "last read: '\"t\": x' at line 2 column 8"},
    };
    for (const auto& c : cas) {
        Relais r = relais();
        ASSERT_TRUE(ecrire_trame(r.entree_nouveau.fd(), sceller(contexte, cle_fixe(), 0, c.clair)));
        auto recu = r.nouveau.recevoir_message();
        ASSERT_FALSE(recu);
        // The genre is autre, not donnees_invalides, since the tag was valid and the code was
        // right.
        EXPECT_EQ(recu.erreur_complete().genre, GenreErreur::autre);
        EXPECT_EQ(recu.erreur(), c.erreur);
    }
}

TEST(Trame, LimiteDeLongueur) {
    BV_RESEAU_PRIVE();
    auto [a, b] = essai::connexion_tcp();
    fixer_delai_lecture(b.fd(), 120s);

    // At the limit: read whole.
    std::thread ecrivain([fd = a.fd()] { EXPECT_TRUE(ecrire_trame(fd, std::string(limite_trame, 'x'))); });
    // The read runs while the writer thread writes, since a frame of limite_trame bytes can be
    // more than the socket buffers hold.
    auto lue = lire_trame(b.fd());
    ecrivain.join();
    ASSERT_TRUE(lue) << lue.erreur();
    EXPECT_EQ(lue->size(), limite_trame);

    // One byte over: the writer refuses it and sends nothing.
    auto refus = ecrire_trame(a.fd(), std::string(limite_trame + 1, 'x'));
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.erreur(), "trame invalide");
    Canal canal(a.liberer(), cle_fixe(), CoteCanal::ancien_pc);
    // A payload of charge_max + 1 bytes is refused before sealing, so the send counter stays 0 and
    // no nonce is spent.
    EXPECT_EQ(canal.envoyer_trame_chiffree(0, std::string(charge_max + 1, 'x')).erreur(), "trame invalide");
    EXPECT_EQ(canal.compteur_envoi(), 0u);
    // Neither refused write reached b, so the read can only time out.
    fixer_delai_lecture(b.fd(), 300ms);
    auto rien = lire_trame(b.fd());
    EXPECT_EQ(rien.erreur(), delai_depasse);

    // A reader refuses the length before waiting for a body that will never come
    // (waiting, it would meet the time-out instead).
    const unsigned char entete[] = {0x00, 0x10, 0x10, 0x01};  // 1,052,673
    // canal.socket() is the descriptor that a held, so the header arrives at b.
    ASSERT_EQ(::send(canal.socket(), entete, sizeof entete, 0), 4);
    fixer_delai_lecture(b.fd(), 120s);
    // The read fails at once with "trame invalide" instead of waiting out the 120 s time-out.
    auto trop_longue = lire_trame(b.fd());
    ASSERT_FALSE(trop_longue);
    EXPECT_EQ(trop_longue.erreur(), "trame invalide");
    EXPECT_EQ(trop_longue.erreur_complete().genre, GenreErreur::autre);
}

TEST(Trame, ConnexionFermeeOuMuette) {
    BV_RESEAU_PRIVE();
    auto [a, b] = essai::connexion_tcp();
    // With no data at all, the 200 ms time-out is reported as a system error with the time-out
    // text.
    fixer_delai_lecture(b.fd(), 200ms);
    auto muette = lire_trame(b.fd());
    EXPECT_EQ(muette.erreur_complete().genre, GenreErreur::systeme);
    EXPECT_EQ(muette.erreur(), delai_depasse);

    // Half of a 4-byte length prefix is sent before the sender closes.
    const unsigned char moitie[] = {0x00, 0x00};
    ASSERT_EQ(::send(a.fd(), moitie, sizeof moitie, 0), 2);
    Descripteur ferme(a.liberer());
    // Move-assigning an empty Descripteur closes the old PC's end while b still waits for the rest
    // of the header.
    ferme = Descripteur();
    auto coupee = lire_trame(b.fd());
    // End of stream in the middle of a header is fin_de_flux, not a system error.
    EXPECT_EQ(coupee.erreur_complete().genre, GenreErreur::fin_de_flux);
    auto apres = ecrire_trame(b.fd(), "x");  // writing to a closed connection raises no signal
    auto encore = ecrire_trame(b.fd(), "x");
    // Only one of the two writes has to fail: the first may still be accepted locally before the
    // peer's reset arrives.
    EXPECT_FALSE(apres && encore);
}

TEST(Canal, UnPairQuiNeLitPlusNeBloquePasLEnvoi) {
    BV_RESEAU_PRIVE();
    // Two ways out of a send that is stuck on full buffers: a 500 ms time-out, or a cancel flag
    // under a 10 min limit.
    for (const bool par_annulation : {false, true}) {
        SCOPED_TRACE(par_annulation ? "annulation" : "délai");
        auto [a, b] = essai::connexion_tcp();  // b never reads
        Canal canal(a.liberer(), cle_fixe(), CoteCanal::ancien_pc);
        std::atomic<bool> annuler{false};
        // With the cancel, a limit no run reaches: only the cancel can end it.
        canal.fixer_limites_envoi({par_annulation ? std::chrono::milliseconds(10min) : 500ms, &annuler});
        // The cancel lands once bytes wait at b: the sender fills what b would
        // take and then waits for room.
        std::thread annuleur([&, fd = b.fd()] {
            if (!par_annulation) return;
            // Polls until b has unread bytes, meaning the sender has started filling the
            // connection.
            essai::attendre_que([&] {
                int en_attente = 0;
                return ::ioctl(fd, FIONREAD, &en_attente) == 0 && en_attente > 0;
            });
            annuler = true;
        });
        StatutES envoi;
        auto zone = canal.zone_envoi();
        // Up to 10000 full-zone frames; the loop stops at the first failure, once b's buffers are
        // full.
        for (int i = 0; i < 10000 && envoi; ++i) envoi = canal.envoyer_trame_chiffree(1, {zone.data(), zone.size()});
        annuleur.join();
        ASSERT_FALSE(envoi);
        // Cancelling gives annule; the time-out gives systeme, carrying the time-out text.
        EXPECT_EQ(envoi.erreur_complete().genre, par_annulation ? GenreErreur::annule : GenreErreur::systeme);
        if (!par_annulation) {
            EXPECT_EQ(envoi.erreur(), delai_depasse);
        }
    }
}

}  // namespace
}  // namespace bv
