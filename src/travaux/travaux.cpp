/*
 * Tears down the window state and builds the callbacks that report a failed desktop opening. The
 * destructor stops tasks first, then retained child processes, then wipes exports. An opener's
 * callback adds its message to a shared list under that list's lock and wakes a frame, which shows
 * it.
 */
#include "travaux/travaux.hpp"

#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/texte.hpp"
#include "veille/veille.hpp"

namespace bv {

EtatTravaux::~EtatTravaux() {
    // Tasks are stopped, with a bounded wait, before the exports they may still use are wiped.
    taches.arreter(Taches::delai_fermeture);
    // The window goes without waiting for its jobs: a request for rights still
    // waiting for its password goes with it.
    arreter_enfants_retenus();
    effacer_exports();
}

std::function<void(bool)> issue_ouverture(std::shared_ptr<TextesPartages> echecs, std::function<void()> reveil,
                                          std::string message) {
    // Only a failure is reported. The lock covers just the push, and `reveil` runs outside it and
    // is skipped when empty.
    return [echecs = std::move(echecs), reveil = std::move(reveil), message = std::move(message)](bool ouvert) {
        if (ouvert) return;
        {
            std::lock_guard garde(echecs->verrou);
            echecs->textes.push_back(message);
        }
        if (reveil) reveil();
    };
}

std::function<void(bool)> issue_impression(std::shared_ptr<TextesPartages> echecs, std::function<void()> reveil,
                                const std::filesystem::path& chemin, std::string_view modele) {
    // The message is filled now, when the callback is built, not when the opener ends.
    return issue_ouverture(std::move(echecs), std::move(reveil), remplir(modele, {texte_chemin(chemin)}));
}

void EtatTravaux::ouvrir_sur_le_bureau(const std::string& cible, std::string_view modele) {
    ouvrir_externe(cible, issue_ouverture(ouvertures_echouees, reveil, remplir(modele, {cible})));
}

}  // namespace bv
