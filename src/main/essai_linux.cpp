/*
 * Exercises a restore onto Linux from a migration folder, without the window. The manifest is read
 * and its element ids filtered, and the size to restore is computed before anything runs so the
 * restore can count against it. The Linux install plan for the folder's software equivalents is
 * printed, but nothing is installed. Then the files are restored into the target and a report is
 * written into the migration folder. The mode succeeds only when every file was copied and the
 * report was written.
 */
#include "capture/selection_essai.hpp"
#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "logiciels/inventaire.hpp"
#include "logiciels/plan.hpp"
#include "main/essai.hpp"
#include "modele/manifeste.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/plan_linux.hpp"
#include "restauration/rapport.hpp"
#include "restauration/rapport_migration.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {

bool essai_linux(const std::vector<std::string>& arguments) {
    const fs::path dossier = argument_essai(arguments, 1);
    auto manifeste = lire_manifeste_essai(dossier);
    // A folder whose manifest cannot be read stops the mode here; lire_manifeste_essai has already
    // printed any line it owes.
    if (!manifeste) return false;

    const auto selection = filtrer_ids_elements(manifeste->elements);
    Progression progression(taille_a_restaurer_linux(dossier, manifeste->elements, selection));

    // The plan the restore page would show; nothing is installed here.
    const auto equivalents = equivalents_du_dossier(dossier);
    PlanLinux plan = construire_plan_linux(equivalents, detecter_distribution());
    // Lists which planned programs are already present on this machine; they are printed next to
    // the distribution.
    const auto installes = verifier_disponibilite(plan, equivalents);
    ecrire_ligne(remplir("Distribution : {} ({}) ; déjà installés : {}",
                         {plan.distribution.nom, plan.distribution.famille, forme_liste(installes)}));
    for (const auto& e : plan.natifs) ecrire_ligne(remplir("  paquet {} ({}) pour {}", {e.paquet, e.label, e.windows}));
    for (const auto& e : plan.flatpaks) ecrire_ligne(remplir("  flatpak {} pour {}", {e.id, e.windows}));
    // The four kinds of entry with nothing to install get one line shape each, tagged by their
    // word, for example "  web : label pour name".
    for (const auto& [mot, liste] : {std::pair{"manuel", &plan.editeur}, std::pair{"introuvable", &plan.absents_depots},
                                     std::pair{"web", &plan.web}, std::pair{"aucun", &plan.sans_equivalent}})
        for (const auto& e : *liste) ecrire_ligne(remplir("  {} : {} pour {}", {mot, e.label, e.windows}));

    const fs::path cible = argument_essai(arguments, 2);
    // Argument 3 is the protection code and is passed only when it is present; an empty argument
    // is still passed as a code.
    const std::optional<std::string> code =
        arguments.size() >= 4 ? std::optional<std::string>(arguments[3]) : std::nullopt;
    const auto rapport = restaurer_sur_linux(dossier, *manifeste, selection, cible, code, progression);
    // No report means the restore was given up; no report file is written and the mode fails.
    if (!rapport) {
        ecrire_ligne("annulé");
        return false;
    }
    for (const auto& l : rapport->lignes) ecrire_ligne(remplir("  {} : {}", {l.libelle, l.texte}));
    for (const auto& t : rapport->a_faire) ecrire_ligne(remplir("  À FAIRE : {}", {t}));
    ecrire_ligne(
        remplir("  abîmés : {} ; erreurs : {}", {forme_liste(rapport->non_intacts), forme_liste(rapport->journal)}));

    // The identity the screens would have asked for; no line names the file.
    const std::string cible_texte = arguments.size() >= 3 ? texte_chemin(cible) : std::string();
    // The report uses the manifest's client and technician and the fixed code "1234". An earlier
    // run's report is kept, and this one takes a numbered name.
    const bool ecrit = ecrire_rapport_essai(dossier, "rapport-linux-essai.html",
                                            rapport_migration(*rapport, *manifeste, manifeste->client, manifeste->tech,
                                                              "1234", cible_texte, date_locale("%Y-%m-%d %H:%M"),
                                                              lire_inventaire_logiciels(dossier).manuels, {}))
                           .has_value();
    // What the restore decrypted goes before the mode returns, as when the window closes.
    effacer_mots_de_passe_clairs(rapport->fichiers_mots_de_passe);
    // Both checks run, and tout_copie_essai prints its own failure line even when the report is
    // missing.
    return tout_copie_essai(*rapport) && ecrit;
}

}  // namespace bv
