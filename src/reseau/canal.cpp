/*
 * Builds the encrypted connection of a network transfer. The receiver sends a plain hello, both
 * ends pair with SPAKE2 on the digits of the code, and the SPAKE2 key is split with BLAKE3 into
 * one key per direction. Frames are sealed and opened in place in one buffer per direction, or by
 * FileEnvoi and FileReception threads once envoyer_en_arriere_plan or recevoir_en_avance is
 * called. Each frame is sealed and opened under its direction's counter, which advances by one per
 * frame. Messages are compact JSON in frames of type 0, built and read by the helpers at the end.
 */
#include "reseau/canal.hpp"

#include <blake3.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "commun/hacheur.hpp"
#include "commun/texte.hpp"
#include "reseau/lots.hpp"
#include "reseau/scelleur.hpp"

namespace bv {

namespace {

using json = nlohmann::json;

// Fixed texts of the protocol, the same on both ends.
constexpr std::string_view contexte_ancien_vers_nouveau = "qmx-migration-3 ancien vers nouveau";
constexpr std::string_view contexte_nouveau_vers_ancien = "qmx-migration-3 nouveau vers ancien";
// Both ends must use identical texts, and a change to either text changes the derived keys; the
// asserts catch any edit to their length.
static_assert(contexte_ancien_vers_nouveau.size() == 35 && contexte_nouveau_vers_ancien.size() == 35);
static_assert(etiquette_protocole.size() == 15);  // also the SPAKE2 identity

// BLAKE3 in key-derivation mode: each context text yields its own 32-byte key from the same SPAKE2
// key, and the hasher, which has absorbed that key, is zeroed before returning.
std::array<std::uint8_t, 32> deriver(std::string_view contexte, const CleSpake2& cle) {
    preparer_blake3();
    blake3_hasher hacheur;
    blake3_hasher_init_derive_key_raw(&hacheur, contexte.data(), contexte.size());
    blake3_hasher_update(&hacheur, cle.data(), cle.size());
    std::array<std::uint8_t, 32> sortie{};
    blake3_hasher_finalize(&hacheur, sortie.data(), sortie.size());
    sodium_memzero(&hacheur, sizeof hacheur);
    return sortie;
}

std::string en_json(const json& valeur) {
    // Compact output with no indentation; a text that is not valid UTF-8 is replaced rather than
    // making dump throw.
    return valeur.dump(-1, ' ', false, json::error_handler_t::replace);
}

// "{} at line {} column {}", from the parser's own description and position.
std::string texte_erreur_json(const json::exception& e, std::string_view texte, std::size_t octet) {
    // Strips the library's bracketed "[json.exception…] " prefix and, for parse errors, everything
    // up to the first ": ", leaving the bare description.
    std::string description = e.what();
    if (const auto crochet = description.find("] "); crochet != std::string::npos)
        description.erase(0, crochet + 2);
    if (const auto deux_points = description.find(": "); deux_points != std::string::npos &&
                                                         description.starts_with("parse error"))
        description.erase(0, deux_points + 2);
    // The parser counts the byte it stopped on; lines and columns start at 1.
    const std::size_t fin = std::min(texte.size(), octet > 0 ? octet - 1 : 0);
    std::size_t ligne = 1;
    std::size_t colonne = 1;
    for (std::size_t i = 0; i < fin; ++i) {
        if (texte[i] == '\n') {
            ++ligne;
            colonne = 1;
        } else {
            ++colonne;
        }
    }
    return remplir("{} at line {} column {}", {description, std::to_string(ligne), std::to_string(colonne)});
}

ResultatES<json> analyser_json(std::string_view texte) {
    try {
        return json::parse(texte);
    } catch (const json::parse_error& e) {
        return erreur_autre(texte_erreur_json(e, texte, e.byte));
    } catch (const json::exception& e) {
        // Other library errors have no position, so size + 1 makes the position the end of the
        // text.
        return erreur_autre(texte_erreur_json(e, texte, texte.size() + 1));
    }
}

// A frame that must be a message: its JSON value.
ResultatES<json> en_message(const ResultatES<TrameRecue>& trame) {
    if (!trame) return trame.erreur_complete();
    // A data frame arriving where a message was expected is refused; a failed receive keeps its
    // own error kind.
    if (trame->type != static_cast<std::uint8_t>(TypeTrame::Message)) return erreur_autre("message inattendu");
    return analyser_json(trame->charge);
}

// Large frames are sealed and opened with help from other cores; none on a single core.
std::unique_ptr<ScelleurParallele> scelleur_conseille() {
    const unsigned fils = ScelleurParallele::fils_conseilles();
    return fils > 0 ? std::make_unique<ScelleurParallele>(fils) : nullptr;
}

}  // namespace

// --- Hello and pairing --------------------------------------------------------

std::string corps_salut(std::string_view nom_pc) {
    return en_json(json{{"app", etiquette_protocole}, {"pc", nom_pc}});
}

bool porte_etiquette(const nlohmann::json& valeur) {
    if (!valeur.is_object()) return false;
    const auto app = valeur.find("app");
    return app != valeur.end() && app->is_string() && app->get_ref<const std::string&>() == etiquette_protocole;
}

// With exceptions off, bad JSON parses to a discarded value, which is not an object, so any
// malformed body gives false.
bool salut_reconnu(std::string_view corps) { return porte_etiquette(json::parse(corps, nullptr, false)); }

std::string chiffres_du_code(std::string_view code) {
    std::string chiffres;
    // Every non-digit is dropped: "12a-3" gives "123".
    std::copy_if(code.begin(), code.end(), std::back_inserter(chiffres), [](char c) { return c >= '0' && c <= '9'; });
    return chiffres;
}

Spake2Symetrique demarrer_appairage(std::string_view code) {
    return Spake2Symetrique(chiffres_du_code(code), etiquette_protocole);
}

// --- Paired channel ---------------------------------------------------------

Canal::Canal(int socket, const CleSpake2& cle, CoteCanal cote) {
    socket_ = Descripteur(socket);
    const bool ancien = cote == CoteCanal::ancien_pc;
    // The contexts are crossed per side, so the old PC's send key is the new PC's receive key and
    // each key serves one direction only.
    cle_envoi_ = deriver(ancien ? contexte_ancien_vers_nouveau : contexte_nouveau_vers_ancien, cle);
    cle_reception_ = deriver(ancien ? contexte_nouveau_vers_ancien : contexte_ancien_vers_nouveau, cle);
}

Canal deriver_cles(int socket, const CleSpake2& cle) { return Canal(socket, cle, CoteCanal::ancien_pc); }

Canal::~Canal() { fermer(); }

static_assert(sizeof(Canal) == sizeof(EtatCanal), "what it holds belongs in EtatCanal");

// The move copies the key arrays; fermer on the source wipes them there, and its queue pointers
// are already empty after the move.
Canal::Canal(Canal&& autre) noexcept : EtatCanal(std::move(autre)) { autre.fermer(); }

Canal& Canal::operator=(Canal&& autre) noexcept {
    if (this != &autre) {
        // This channel's own threads and socket go first, before its state is replaced.
        fermer();
        EtatCanal::operator=(std::move(autre));
        // Its keys were copied: wiped there.
        autre.fermer();
    }
    return *this;
}

void Canal::fermer() {
    // Their threads stop before the socket they use goes.
    file_envoi_.reset();
    file_reception_.reset();
    socket_.fermer();
    sodium_memzero(cle_envoi_.data(), cle_envoi_.size());
    sodium_memzero(cle_reception_.data(), cle_reception_.size());
}

void Canal::fixer_limites_envoi(const LimitesEnvoi& limites) {
    // Kept for direct sends and for a queue started later; a running queue gets the new limits at
    // once.
    limites_ = limites;
    if (file_envoi_) file_envoi_->fixer_limites(limites);
}

void Canal::envoyer_en_arriere_plan() {
    // Starts once, and only on an open socket; later calls do nothing.
    if (!file_envoi_ && socket_.valide()) file_envoi_ = std::make_unique<FileEnvoi>(socket_.fd(), cle_envoi_, limites_);
}

StatutES Canal::attendre_envois() { return file_envoi_ ? file_envoi_->vider() : StatutES{}; }

void Canal::recevoir_en_avance(const std::atomic<bool>* annuler) {
    if (!file_reception_ && socket_.valide())
        file_reception_ = std::make_unique<FileReception>(socket_.fd(), cle_reception_, compteur_reception_, annuler);
}

std::span<char> Canal::zone_envoi() {
    unsigned char* tampon;
    if (file_envoi_) {
        // With a queue, each call reserves a full-size slot tied to the current send counter;
        // without one, the single send buffer is reused by every frame.
        tampon = file_envoi_->place(taille_trame_max, compteur_envoi_);
    } else {
        if (!tampon_envoi_) tampon_envoi_ = nouveau_tampon();
        tampon = tampon_envoi_.get();
    }
    zone_donnee_ = reinterpret_cast<char*>(tampon + debut_charge);
    return {zone_donnee_, taille_bloc_donnees};
}

StatutES Canal::envoyer_trame_chiffree(std::uint8_t type, std::string_view charge) {
    // Checked before any buffer or counter is touched.
    if (charge.size() > charge_max) return erreur_autre("trame invalide");
    // A payload already in the zone stays there; any other is copied to where the
    // next frame goes.
    unsigned char* tampon;
    if (!file_envoi_)
        tampon = reinterpret_cast<unsigned char*>(zone_envoi().data()) - debut_charge;
    else if (charge.data() == zone_donnee_)
        tampon = reinterpret_cast<unsigned char*>(zone_donnee_) - debut_charge;
    else
        tampon = file_envoi_->place(debut_charge + charge.size() + taille_etiquette, compteur_envoi_);
    // A zone serves one send only; after that, a payload at that address no longer counts as in
    // place.
    zone_donnee_ = nullptr;
    unsigned char* const clair = tampon + taille_longueur;
    // memmove, because the payload may overlap its destination; a payload already just after the
    // type byte is not moved.
    if (charge.data() != reinterpret_cast<const char*>(clair + 1) && !charge.empty())
        std::memmove(clair + 1, charge.data(), charge.size());
    clair[0] = type;
    const std::size_t taille_clair = 1 + charge.size();
    if (file_envoi_) {
        // With a queue, the counter advances when the frame is queued, and sealing and writing
        // happen on the queue's thread.
        ++compteur_envoi_;
        return file_envoi_->pousser(taille_clair);
    }
    const auto taille = sceller_trame(tampon, taille_clair, compteur_envoi_, cle_envoi_, scelleur());
    if (!taille) return erreur_autre("chiffrement");
    // Advanced only after a successful seal, so a sealing failure reuses the same number; a failed
    // write has still consumed it.
    ++compteur_envoi_;
    return envoyer_tout(socket_.fd(), tampon, *taille, limites_);
}

ResultatES<TrameRecue> Canal::recevoir_trame_chiffree(const std::optional<LimitesLecture>& limites) {
    if (file_reception_) {
        auto trame = file_reception_->suivante();
        // Copied back so compteur_reception() stays current while the thread reads ahead.
        compteur_reception_ = file_reception_->compteur();
        return trame;
    }
    if (!tampon_reception_) tampon_reception_ = nouveau_tampon();
    LecteurSocket lecteur(socket_.fd(), limites ? *limites : limites_de_la_socket(socket_.fd()));
    auto lu = lire_corps(lecteur, tampon_reception_.get());
    if (!lu) return lu.erreur_complete();
    return ouvrir_recue(*lu);
}

ResultatES<TrameRecue> Canal::ouvrir_recue(std::size_t longueur) {
    auto ouverte = ouvrir_corps(tampon_reception_.get(), longueur, compteur_reception_, cle_reception_, scelleur());
    if (!ouverte) return ouverte.erreur_complete();
    // Advanced only when the frame opens, so a frame that fails authentication does not shift the
    // number expected next.
    ++compteur_reception_;
    return vers_trame(tampon_reception_.get(), *ouverte);
}

ScelleurParallele* Canal::scelleur() {
    if (!scelleur_) scelleur_ = scelleur_conseille();
    return scelleur_.get();
}

StatutES Canal::envoyer_message(const nlohmann::json& message) {
    return envoyer_trame_chiffree(static_cast<std::uint8_t>(TypeTrame::Message), en_json(message));
}

ResultatES<nlohmann::json> Canal::recevoir_message(const std::optional<LimitesLecture>& limites) {
    return en_message(recevoir_trame_chiffree(limites));
}

ResultatES<nlohmann::json> Canal::ouvrir_message(std::string_view corps) {
    // Refused before the copy when longer than limite_trame; the body is then opened as the next
    // frame under the channel's receive counter.
    if (corps.size() > limite_trame) return erreur_autre("trame invalide");
    if (!tampon_reception_) tampon_reception_ = nouveau_tampon();
    std::memcpy(tampon_reception_.get(), corps.data(), corps.size());
    return en_message(ouvrir_recue(corps.size()));
}

// --- Messages of a transfer ---------------------------------------------------

nlohmann::json message_bonjour(std::string_view nom_pc, std::uint64_t total) {
    return {{"pc", nom_pc}, {"t", "bonjour"}, {"total", total}};
}

nlohmann::json message_ok() { return {{"groupes", true}, {"t", "ok"}}; }

bool ok_accepte_les_groupes(const nlohmann::json& ok) {
    if (!ok.is_object()) return false;
    const auto groupes = ok.find("groupes");
    // Only a boolean true counts: a missing key or "groupes":1 reads as false.
    return groupes != ok.end() && groupes->is_boolean() && groupes->get<bool>();
}

nlohmann::json message_refus() { return {{"t", "refus"}}; }

nlohmann::json message_fichier(std::string_view relatif, std::uint64_t taille, double mtime) {
    // JSON cannot hold NaN or infinity, so such a time is sent as null.
    return {{"mtime", std::isfinite(mtime) ? json(mtime) : json(nullptr)},
            {"rel", relatif},
            {"t", "fichier"},
            {"taille", taille}};
}

nlohmann::json message_fichier_groupe(std::string_view relatif, std::uint64_t taille, double mtime) {
    json message = message_fichier(relatif, taille, mtime);
    message["groupe"] = true;
    return message;
}

nlohmann::json message_fin_groupe(bool garder) { return {{"garder", garder}, {"t", "fin_groupe"}}; }

nlohmann::json message_fin_fichier(bool complet, std::string_view empreinte_hex) {
    return {{"complet", complet}, {"hash", empreinte_hex}, {"t", "fin_fichier"}};
}

nlohmann::json message_fin() { return {{"t", "fin"}}; }

nlohmann::json message_recu(const std::vector<std::string>& abimes) {
    return {{"abimes", abimes}, {"t", "recu"}};
}

std::string genre_message(const nlohmann::json& message) {
    if (!message.is_object()) return {};
    const auto t = message.find("t");
    return t != message.end() && t->is_string() ? t->get<std::string>() : std::string();
}

}  // namespace bv
