/*
 * Test modes for sending and receiving over the network. The sender measures a profile's default
 * elements and connects to the receiver named by argument 2, using the code in argument 3. It then
 * streams a capture into the channel. The receiver listens on argument 1 and prints its pairing
 * code. It then polls the shared progression until the receiving side marks it finished.
 */
#include <thread>

#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "main/essai.hpp"
#include "reseau/capture_reseau.hpp"
#include "reseau/envoi.hpp"
#include "reseau/reception.hpp"

namespace bv {

ResultatCapture envoyer_essai(std::vector<Element> elements, Progression& progression, const fs::path& profil,
                              const std::vector<std::string>& arguments, Canal& canal) {
    // The code is always there, empty when the argument is missing or empty.
    OptionsCapture options = identite_essai(argument_essai(arguments, 3));
    options.elements = std::move(elements);
    options.dossier_profil = profil;
    return capturer_vers_reseau(options, progression, canal);
}

bool essai_envoyer(const std::vector<std::string>& arguments) {
    const fs::path profil = argument_essai(arguments, 1);
    if (!profil_lisible_essai(profil)) return false;
    std::uint64_t total = 0;
    auto elements = elements_essai(profil, total);
    Progression progression(total);
    // The connection is given the measured total, so the elements are measured before connecting.
    // A failed connection still prints the progress line before its error.
    auto canal = connecter_nouveau_pc(argument_essai(arguments, 2), argument_essai(arguments, 3), total);
    if (!canal) {
        afficher_avancement_essai(progression);
        ecrire_ligne(remplir("Échec : {}", {canal.erreur()}));
        return false;
    }
    const auto resultat = envoyer_essai(std::move(elements), progression, profil, arguments, *canal);
    afficher_avancement_essai(progression);
    if (resultat)
        ecrire_ligne(remplir("Envoi terminé : {} élément(s), {} abîmé(s)",
                             {std::to_string(resultat->manifeste.elements.size()),
                              std::to_string(resultat->abimes.size())}));
    else
        ecrire_ligne(remplir("Échec : {}", {resultat.erreur()}));
    return resultat.ok();
}

bool essai_recevoir(const std::vector<std::string>& arguments) {
    // It is held shared because the reception's threads update it while this thread polls it.
    auto progression = std::make_shared<Progression>();
    // Its threads end with this run.
    Taches taches;
    auto reception = demarrer_reception(argument_essai(arguments, 1), progression, taches);
    if (!reception) return false;
    ecrire_ligne(remplir("CODE {}", {reception->etat->code_appairage()}));
    while (!progression->termine.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto message = progression->message_final();
    ecrire_ligne(remplir("Réception terminée : {} — reçu de {}",
                         {forme_optionnelle(message), forme_optionnelle(reception->etat->resume())}));
    afficher_avancement_essai(*progression);
    // A reception that succeeds ends without a message.
    return !message;
}

}  // namespace bv
