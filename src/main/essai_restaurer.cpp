#include "main/essai.hpp"

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "fiches/fiches.hpp"
#include "logiciels/inventaire.hpp"
#include "modele/manifeste.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/rapport.hpp"
#include "restauration/rapport_migration.hpp"
#include "restauration/windows.hpp"

namespace bv {

bool essai_restaurer(const std::vector<std::string>& arguments) {
    const fs::path dossier = argument_essai(arguments, 1);
    auto manifeste = lire_manifeste_essai(dossier);
    if (!manifeste) return false;

    std::vector<std::string> selection;
    for (const auto& e : manifeste->elements) selection.push_back(e.id);
    // The total is only printed at the end: the sizes the manifest holds, not a
    // walk of the migration folder of its own; only an element it gives no size
    // is measured.
    Progression progression;
    std::vector<std::string> sans_taille;
    for (const auto& e : manifeste->elements) {
        progression.total += e.taille;
        if (e.taille == 0) sans_taille.push_back(e.id);
    }
    if (!sans_taille.empty()) progression.total += taille_a_restaurer(dossier, manifeste->elements, sans_taille);
    const fs::path cible = argument_essai(arguments, 2);
    const std::optional<std::string> code =
        arguments.size() >= 4 ? std::optional<std::string>(arguments[3]) : std::nullopt;

    const auto rapport = restaurer_sur_windows(dossier, *manifeste, selection, cible, false, code, progression);
    bool reussi = rapport.has_value();
    if (!rapport) {
        ecrire_ligne("annulé");
    } else {
        for (const auto& l : rapport->lignes) ecrire_ligne(remplir("  {} : {}", {l.libelle, l.texte}));
        for (const auto& t : rapport->a_faire) ecrire_ligne(remplir("  À FAIRE : {}", {t}));
        ecrire_ligne(remplir("  abîmés : {}", {forme_liste(rapport->non_intacts)}));
        for (const auto& f : rapport->fichiers_mots_de_passe)
            ecrire_ligne(remplir("  mots de passe {} : {}", {f.navigateur, texte_chemin(f.chemin)}));

        // The identity the screens would have asked for.
        const std::string cible_texte = arguments.size() >= 3 ? texte_chemin(cible) : std::string();
        const auto rapport_html =
            ecrire_rapport_essai(dossier, "rapport-essai.html",
                                 rapport_migration(*rapport, *manifeste, manifeste->client, manifeste->tech, "1234",
                                                   cible_texte, date_locale("%Y-%m-%d %H:%M"),
                                                   lire_inventaire_logiciels(dossier).manuels, {}));
        // Never the code: the sheet lies beside the secrets it opens.
        reussi = ecrire_fichier_essai(dossier / "fiche-essai.html",
                                      fiche_capture(*manifeste, texte_chemin(dossier), std::nullopt)) &&
                 rapport_html;
        if (reussi) ecrire_ligne(remplir("  rapport : {}", {texte_chemin(*rapport_html)}));
        reussi = tout_copie_essai(*rapport) && reussi;
        // What the restore decrypted goes before the mode returns, as when the window closes.
        effacer_mots_de_passe_clairs(rapport->fichiers_mots_de_passe);
    }
    afficher_avancement_essai(progression);
    return reussi;
}

}  // namespace bv
