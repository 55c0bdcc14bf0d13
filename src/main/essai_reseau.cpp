#include <thread>

#include "commun/texte.hpp"
#include "main/essai.hpp"
#include "reseau/reception.hpp"

namespace bv {

// Not available in this version: the mode counts as unknown.
bool essai_envoyer(const std::vector<std::string>&) { return false; }

bool essai_recevoir(const std::vector<std::string>& arguments) {
    auto progression = std::make_shared<Progression>();
    auto reception = demarrer_reception(argument_essai(arguments, 1), progression);
    if (!reception) return false;
    ecrire_ligne(remplir("CODE {}", {reception->etat->code_appairage()}));
    while (!progression->termine.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ecrire_ligne(remplir("Réception terminée : {} — reçu de {}", {forme_optionnelle(progression->message_final()),
                                                                  forme_optionnelle(reception->etat->resume())}));
    afficher_avancement_essai(*progression);
    return true;
}

}  // namespace bv
