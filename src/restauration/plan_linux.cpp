/*
 * Turns a migration folder's software inventory into Linux equivalents, with each name counted
 * once. The worker then builds a plan for the detected distribution, checks which packages are
 * already installed, and hands the result to the shared slot.
 */
#include "restauration/plan_linux.hpp"

#include <algorithm>

#include "commun/texte.hpp"
#include "logiciels/inventaire.hpp"

namespace bv {

std::vector<Correspondance> equivalents_du_dossier(const std::filesystem::path& dossier, std::string* avertissement) {
    auto inventaire = charger_inventaire_logiciels(dossier);
    // When the inventory cannot be read, its error goes to the warning only if the caller passed
    // one, and an empty inventory is used.
    if (!inventaire && avertissement) *avertissement = inventaire.erreur();
    auto noms = noms_logiciels(inventaire ? *inventaire : Inventaire{});
    if (noms.empty()) return correspondances_logiciels({});

    // One name per program: the same program listed by winget and the registry,
    // or in two versions, differs only in what the name key drops.
    std::vector<std::pair<std::string, std::string>> tries;
    for (auto& nom : noms) tries.emplace_back(en_minuscules(nom), std::move(nom));
    // Sorting by lowercase name puts duplicates next to each other, so the loop only compares each
    // name's key with the last kept one. For example, with "Firefox" then "firefox", the second is
    // dropped.
    std::stable_sort(tries.begin(), tries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> gardes;
    std::string derniere_cle;
    for (auto& [minuscules, nom] : tries) {
        std::string cle = normaliser_nom(nom);
        if (!gardes.empty() && cle == derniere_cle) continue;
        derniere_cle = std::move(cle);
        gardes.push_back(std::move(nom));
    }
    return correspondances_logiciels(gardes);
}

void fil_plan_linux(std::filesystem::path dossier, std::shared_ptr<EmplacementPlanLinux> emplacement) {
    ResultatPlanLinux resultat;
    const auto equivalents = equivalents_du_dossier(dossier, &resultat.avertissement);
    resultat.plan = construire_plan_linux(equivalents, detecter_distribution());
    resultat.deja_installes = verifier_disponibilite(resultat.plan, equivalents);
    // The slot receives the result only once every field is filled.
    emplacement->deposer(std::move(resultat));
}

}  // namespace bv
