/*
 * Sends a capture straight into a paired channel and closes that channel afterwards.
 * fil_capture_reseau first keeps the PC awake, then connects and pairs, and publishes either the
 * capture's result or the connection error.
 */
#include "reseau/capture_reseau.hpp"

#include <utility>

#include "reseau/envoi.hpp"
#include "veille/veille.hpp"

namespace bv {

ResultatCapture capturer_vers_reseau(const OptionsCapture& options, Progression& progression, Canal& canal) {
    // The destination lives only inside the lambda, so it is gone before the channel closes; a
    // capture that ends without the expected receipt is marked unconfirmed.
    ResultatCapture resultat = [&] {
        DestinationReseau destination(canal, &progression.annuler, &progression);
        auto fin = capturer(options, destination, progression);
        if (fin && !destination.recu_attendu()) fin->recu_confirme = false;
        return fin;
    }();
    canal.fermer();
    return resultat;
}

void fil_capture_reseau(std::string adresse, std::string code, OptionsCapture options,
                        std::shared_ptr<Progression> progression, std::shared_ptr<EmplacementCapture> resultat,
                        std::uint64_t total, bool) {
    GardeEveil garde = empecher_veille();
    progression->definir_etape("Connexion au nouveau PC…");
    auto canal = connecter_nouveau_pc(adresse, code, total, {.annuler = &progression->annuler});
    publier_resultat_capture(canal ? capturer_vers_reseau(options, *progression, *canal)
                                   : ResultatCapture(echec(canal.erreur())),
                             *progression, *resultat);
    relacher_veille(garde);
}

}  // namespace bv
