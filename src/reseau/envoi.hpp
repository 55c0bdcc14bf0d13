#pragma once
// The old PC's side of a network transfer: reaching the new PC, pairing on the
// code it shows, and the capture destination that streams files to it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/destination.hpp"
#include "commun/resultat.hpp"
#include "reseau/canal.hpp"

namespace bv {

inline constexpr std::chrono::seconds delai_connexion{10};
// Receive limit while pairing and sending; while the new PC checks and answers
// "fin" the wait is longer.
inline constexpr std::chrono::seconds delai_reponse{60};
inline constexpr std::chrono::seconds delai_recu{600};

// How long each step of reaching the new PC may take: the connection, then each
// frame it answers with (the hello, its pairing message, "ok"), whole; and the
// flag that stops any of them at once.
struct LimitesConnexion {
    std::chrono::milliseconds connexion{delai_connexion};
    std::chrono::milliseconds reponse{delai_reponse};
    const std::atomic<bool>* annuler = nullptr;
};

// "192.168.1.20" (port 47290 added), "192.168.1.20:5000" or "[fe80::1]:47290";
// host names are not resolved. Connects, checks the hello, pairs on the digits
// of `code` and exchanges "bonjour" (announcing `total` bytes) and "ok".
// A code without any digit is refused before anything is sent: pairing on an
// empty password would only ever be a wrong code.
Resultat<Canal> connecter_nouveau_pc(std::string_view adresse, std::string_view code, std::uint64_t total,
                                     const LimitesConnexion& limites = {});

// A capture destination over a paired channel (not owned: the worker closes it).
// Every send is bounded by the send limit of the channel and stops as soon as
// `annuler` is raised, so a new PC that stops reading cannot hold the old one.
// `suivi`, when given, is told of the wait for the receipt.
class DestinationReseau final : public Destination {
public:
    DestinationReseau(Canal& canal, const std::atomic<bool>* annuler, Progression* suivi = nullptr);

    ResultatEnvoi envoyer_fichier(std::string_view relatif, LecteurSource& source, double date_modif,
                                  std::uint64_t taille, Progression& progression) override;
    Statut ecrire_contenu(std::string_view relatif, std::string_view contenu) override;
    // "fin", then the new PC's receipt: the files it found damaged. Once
    // `annuler` is raised the wait for the receipt ends: as a cancel while the
    // new PC has not taken in every byte (the connection is then reset), else
    // with no file known damaged and `recu_attendu` false.
    Resultat<std::vector<std::string>> terminer() override;
    // False once `terminer` stopped waiting for the receipt of a transfer the
    // new PC had taken in whole.
    bool recu_attendu() const { return recu_attendu_; }
    // Nothing is resumed over the network.
    std::optional<std::string> empreinte_existante(std::string_view, std::uint64_t, double) override {
        return std::nullopt;
    }
    // When the new PC holds groups aside (`Canal::groupes_acceptes`): each member
    // announced as one, then "fin_groupe".
    std::unique_ptr<GroupeDestination> commencer_groupe() override;

    // One file announced by `annonce`, its blocks and its trailer; what its
    // blocks added to `fait` is added to `comptes`.
    ResultatEnvoi envoyer(const nlohmann::json& annonce, LecteurSource& source, Progression& progression,
                          std::uint64_t& comptes);
    Canal& canal() { return canal_; }

private:
    Canal& canal_;
    const std::atomic<bool>* annuler_;
    Progression* suivi_;
    bool recu_attendu_ = true;
};

}  // namespace bv
