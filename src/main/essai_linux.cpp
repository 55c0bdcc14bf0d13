#include "capture/filtres.hpp"
#include "commun/chemins.hpp"
#include "commun/manifeste.hpp"
#include "commun/texte.hpp"
#include "main/essai.hpp"
#include "restauration/rapport.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {

bool essai_linux(const std::vector<std::string>& arguments) {
    const fs::path dossier = argument_essai(arguments, 1);
    auto manifeste = lire_manifeste(dossier);
    if (!manifeste) return false;

    const auto selection = filtrer_ids_elements(manifeste->elements);
    Progression progression(taille_a_restaurer_linux(dossier, manifeste->elements, selection));

    // The software plan lines belong here, once the Linux plan exists.

    const fs::path cible = argument_essai(arguments, 2);
    const std::optional<std::string> code =
        arguments.size() >= 4 ? std::optional<std::string>(arguments[3]) : std::nullopt;
    const auto rapport = restaurer_sur_linux(dossier, *manifeste, selection, cible, code, progression);
    if (!rapport) {
        ecrire_ligne("annulé");
        return true;
    }
    for (const auto& l : rapport->lignes) ecrire_ligne(remplir("  {} : {}", {l.libelle, l.texte}));
    for (const auto& t : rapport->a_faire) ecrire_ligne(remplir("  À FAIRE : {}", {t}));
    ecrire_ligne(remplir("  abîmés : {} ; erreurs : {}", {forme_liste(rapport->non_intacts), forme_liste(rapport->journal)}));
    // The migration report of the test ("rapport-linux-essai.html" in the
    // migration folder) belongs here, once the printable sheets exist.
    return true;
}

}  // namespace bv
