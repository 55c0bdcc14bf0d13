/*
 * Times a winget availability check and an install step, printing each with the seconds elapsed
 * since the start. Here the step always fails with a fixed message, so the mode returns false.
 */
#include <chrono>
#include <cstdio>

#include "commun/texte.hpp"
#include "logiciels/inventaire.hpp"
#include "main/essai.hpp"

namespace bv {

namespace {

// The install path that this mode exercises exists only on Windows.
Statut operation_winget_essai() { return echec("winget n'existe que sous Windows."); }

std::string secondes_depuis(std::chrono::steady_clock::time_point debut) {
    const auto ecoule = std::chrono::steady_clock::now() - debut;
    // A negative duration reads as zero; the text is right-aligned in five characters with one
    // decimal, so 2.5 seconds prints as "  2.5".
    const float secondes = ecoule.count() < 0 ? 0.0f : std::chrono::duration<float>(ecoule).count();
    char texte[32];
    std::snprintf(texte, sizeof texte, "%5.1f", static_cast<double>(secondes));
    return texte;
}

}  // namespace

bool essai_winget(const std::vector<std::string>&) {
    const auto debut = std::chrono::steady_clock::now();
    const std::string avant = secondes_depuis(debut);
    const bool utilisable = winget_utilisable();
    ecrire_ligne(remplir("[{} s] winget fonctionne : {}", {avant, utilisable ? "true" : "false"}));
    const Statut issue = operation_winget_essai();
    ecrire_ligne(remplir("[{} s] résultat : {}", {secondes_depuis(debut), forme_issue(issue)}));
    return issue.ok();
}

}  // namespace bv
