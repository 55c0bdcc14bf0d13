/*
 * Builds the HTML migration report from a finished restore's report and the capture manifest, and
 * writes a page into a folder without replacing a file already there. rapport_migration appends
 * sections to one string in a fixed order: the two machines, client, cleaning, transferred
 * elements, to-dos, mail accounts, software installs, then either the Linux plan or the manual
 * list, cloud files, damaged and not-copied files, signatures and footer. Texts taken from the
 * report, the manifest and the installs pass through echapper_html. ecrire_sans_remplacer writes
 * the whole page to a temporary file first and only then gives it a free name, adding " (2)", "
 * (3)" and so on.
 */
#include "restauration/rapport_migration.hpp"

#include <cerrno>
#include <limits>

#include "commun/affichage.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/export_mots_de_passe.hpp"
#include "fiches/fiches.hpp"

namespace bv {

namespace {

// Shown at most in the damaged and not-copied lists of the report.
constexpr std::size_t max_fichiers_listes = 60;

// Saturates instead of wrapping. With a = max-10 and b = 20, b exceeds max - a = 10, so the result
// is max rather than a wrapped 9.
std::uint64_t ajouter_sans_deborder(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A whole number from 0 up, else nothing.
std::optional<std::uint64_t> naturel(const nlohmann::json& valeur) {
    // Positive JSON integers parse as unsigned. A signed value is accepted only when it is not
    // negative. A float such as 12.0, a string or a negative number gives nothing.
    if (valeur.is_number_unsigned()) return valeur.get<std::uint64_t>();
    if (valeur.is_number_integer() && valeur.get<std::int64_t>() >= 0) return valeur.get<std::uint64_t>();
    return std::nullopt;
}

// The bytes freed by the cleaning before the capture: a whole number, or an object
// whose whole-number members add up (the other members count nothing).
std::uint64_t octets_nettoyes(const nlohmann::json& nettoyage) {
    // Example: {"temp": 100, "cache": 50, "note": "x"} gives 150, while a top-level -5 or a string
    // gives 0.
    if (const auto n = naturel(nettoyage)) return *n;
    if (!nettoyage.is_object()) return 0;
    std::uint64_t total = 0;
    for (const auto& [cle, valeur] : nettoyage.items()) total = ajouter_sans_deborder(total, naturel(valeur).value_or(0));
    return total;
}

// A line of the capture's journal as the new PC says it: a password export
// left out of its element stayed on the old PC, in clear, and did not travel.
std::string ligne_de_capture(const std::string& ligne, bool formatage) {
    // Only a line ending exactly with " : " followed by texte_export_non_copie is changed. That
    // suffix is cut, and the replacement wording depends on whether the capture preceded a
    // reformat.
    const std::string raison = " : " + std::string(texte_export_non_copie);
    if (!ligne.ends_with(raison)) return ligne;
    return ligne.substr(0, ligne.size() - raison.size()) +
           (formatage ? " : non copié : export de mots de passe resté sur le PC avant le formatage"
                      : " : non copié : export de mots de passe resté sur l'ancien PC");
}

// One software install as the report lists it, whichever system made it.
struct LigneLogiciel {
    std::string nom;
    StatutInstallation statut;
    std::string message;
};

// Echec leaves the switch and gets its message appended after the dash; a status the switch does
// not name ends there too.
std::string texte_statut(const LigneLogiciel& i) {
    switch (i.statut) {
        case StatutInstallation::Installe: return "Installé";
        case StatutInstallation::DejaPresent: return "Déjà présent";
        case StatutInstallation::Echec: break;
    }
    return "Échec — " + i.message;
}

// Both Installe and DejaPresent count as successes, so "3 sur 4" means one failed install.
void logiciels_reinstalles(std::string& d, const std::vector<LigneLogiciel>& installations) {
    if (installations.empty()) return;
    std::size_t reussies = 0;
    for (const auto& i : installations)
        if (i.statut != StatutInstallation::Echec) ++reussies;
    d += remplir("<h2>Logiciels réinstallés ({} sur {})</h2><table>",
                 {std::to_string(reussies), std::to_string(installations.size())});
    for (const auto& i : installations)
        d += remplir("<tr><td><b>{}</b></td><td>{}</td></tr>", {echapper_html(i.nom), echapper_html(texte_statut(i))});
    d += "</table>";
}

// `echecs`: the installs of the plan's software that failed, which the plan
// alone would show as installable and so as settled.
void logiciels_linux(std::string& d, const PlanLinux& plan, std::size_t echecs) {
    d += remplir("<h2>Logiciels sous Linux ({})</h2><table>", {echapper_html(plan.distribution.nom)});
    // The groups print in this order. Only rows of sans_equivalent are coloured red, found by
    // comparing the list's address rather than its label.
    const std::pair<const char*, const std::vector<EntreePlan>*> groupes[] = {
        {"Sans équivalent", &plan.sans_equivalent}, {"À télécharger chez l'éditeur", &plan.editeur},
        {"Absent des dépôts", &plan.absents_depots}, {"Version navigateur", &plan.web},
        {"Avec Wine", &plan.wine},                  {"Déjà fourni", &plan.inclus},
    };
    bool vide = true;
    for (const auto& [libelle, liste] : groupes) {
        const bool bloquant = liste == &plan.sans_equivalent;
        for (const auto& e : *liste) {
            vide = false;
            // An entry with no label gets the blocking-point wording in its place; url and note
            // add markup only when present.
            d += remplir(
                "<tr><td><b{}>{}</b><br>{}</td><td>{}{}{}{}</td></tr>",
                {bloquant ? " style=\"color:#b3261e\"" : "", libelle, echapper_html(e.windows),
                 e.label.empty() ? std::string() : "<b>" + echapper_html(e.label) + "</b> — ",
                 e.label.empty() ? "point bloquant à régler avec le client" : "",
                 e.url.empty() ? std::string() : "<br><span class=\"err\">" + echapper_html(e.url) + "</span>",
                 e.note.empty() ? std::string() : "<div class=\"err\">" + echapper_html(e.note) + "</div>"});
        }
    }
    // An empty plan needs the failure count; without it, the row would call everything settled
    // while installs listed above failed.
    if (vide && echecs == 0)
        d += "<tr><td colspan=2>Tous les logiciels reconnus ont un équivalent installé ou installable.</td></tr>";
    else if (vide)
        d += remplir("<tr><td colspan=2>Tous les logiciels reconnus ont un équivalent installable, mais {} "
                     "installation(s) ont échoué (voir plus haut).</td></tr>",
                     {std::to_string(echecs)});
    d += "</table>";
    // Unrecognised names are joined with commas first, then escaped as one text.
    if (!plan.non_reconnus.empty()) {
        std::string noms;
        for (const auto& n : plan.non_reconnus) {
            if (!noms.empty()) noms += ", ";
            noms += n;
        }
        d += remplir("<p class=\"mut\">Non reconnus, à examiner ({}) : {}</p>",
                     {std::to_string(plan.non_reconnus.size()), echapper_html(noms)});
    }
}

}  // namespace

std::string rapport_migration(const RapportRestauration& rapport, const Manifeste& manifeste,
                              std::string_view client, std::string_view technicien, std::string_view bon_de_travail,
                              const std::filesystem::path& profil_cible, std::string_view date,
                              const std::vector<LogicielRegistre>& manuels,
                              const std::vector<InstallationWinget>& installations,
                              const std::vector<InstallationLinux>& installations_linux) {
    std::string d = page_html("Rapport de migration", client, date);

    // Any mode other than exactly "formatage" is shown as a move to a new computer.
    const bool formatage = manifeste.mode == "formatage";
    std::uint64_t donnees = 0;
    // The data shown is the sum of every manifest element's recorded size, not only what was
    // restored; saturating keeps a corrupt size from wrapping.
    for (const auto& e : manifeste.elements) donnees = ajouter_sans_deborder(donnees, e.taille);
    d += remplir(
        "<div class=\"band\"><div class=\"bloc\"><h4>{}</h4><div class=\"l\"><b>Nom</b><span>{}</span><b>Utilisateur"
        "</b><span>{}</span><b>Capturé le</b><span>{}</span></div></div><div class=\"fl\">➜</div><div class=\"bloc\">"
        "<h4>{}</h4><div class=\"l\"><b>Nom</b><span>{}</span><b>Utilisateur</b><span>{}</span><b>Données</b><span>{}"
        "</span></div></div></div>",
        {formatage ? "Avant le formatage" : "Ancien ordinateur", echapper_html(manifeste.pc),
         echapper_html(manifeste.utilisateur), echapper_html(date_affichee(manifeste.date)),
         formatage ? "Après la réinstallation" : "Nouvel ordinateur", echapper_html(nom_ordinateur()),
         echapper_html(nom_de_fichier(profil_cible)), taille_en_texte(donnees)});

    // The work-order cell is left out entirely when no number is given.
    d += remplir("<div class=\"l\" style=\"margin-bottom:6px\"><b>Client</b><span>{}</span><b>Technicien</b><span>{}"
                 "</span>{}</div>",
                 {echapper_html(client), echapper_html(technicien),
                  bon_de_travail.empty() ? std::string()
                                         : "<b>Bon de travail</b><span>" + echapper_html(bon_de_travail) + "</span>"});

    // A total of zero, whether from no cleaning or an unreadable value, hides the line.
    if (const std::uint64_t nettoye = octets_nettoyes(manifeste.nettoyage); nettoye != 0) {
        d += remplir("<div class=\"l\"><b>Nettoyage avant transfert</b><span>{} libérés sur l'ancien PC</span></div>",
                     {taille_en_texte(nettoye)});
    }

    d += "<h2>Éléments transférés</h2><table>";
    for (const auto& l : rapport.lignes)
        d += remplir("<tr><td><b>{}</b></td><td>{}</td></tr>", {echapper_html(l.libelle), echapper_html(l.texte)});
    if (rapport.lignes.empty()) d += "<tr><td colspan=2>Aucun élément restauré.</td></tr>";
    d += "</table><h2>À faire / à savoir</h2><ul>";
    for (const auto& t : rapport.a_faire) d += "<li>" + echapper_html(t) + "</li>";
    if (rapport.a_faire.empty()) d += "<li>Rien de particulier.</li>";
    d += "</ul>";

    if (!rapport.comptes.empty()) {
        d += "<h2>Comptes de courriel à reconfigurer</h2><table><tr><th>Compte</th><th>Adresse</th><th>Type</th>"
             "<th>Serveur</th></tr>";
        for (const auto& c : rapport.comptes) {
            d += remplir("<tr><td><b>{}</b></td><td>{}</td><td>{}</td><td>{}</td></tr>",
                         {echapper_html(c.nom), echapper_html(c.courriel), echapper_html(c.genre),
                          echapper_html(c.serveur)});
        }
        d += "</table><p class=\"mut\">Les mots de passe ne sont jamais copiés : les demander au client ou utiliser son "
             "compte Microsoft / Google.</p>";
    }

    std::vector<LigneLogiciel> logiciels;
    // A winget install without a name shows its id, and a Linux one its package. Only Linux
    // failures are counted, since only the Linux plan section uses them.
    for (const auto& i : installations) logiciels.push_back({i.nom.empty() ? i.id : i.nom, i.statut, i.message});
    std::size_t echecs_linux = 0;
    for (const auto& i : installations_linux) {
        logiciels.push_back({i.nom.empty() ? i.paquet : i.nom, i.statut, i.message});
        if (i.statut == StatutInstallation::Echec) ++echecs_linux;
    }
    logiciels_reinstalles(d, logiciels);

    // A Linux plan takes the place of the manual-reinstall list, so at most one of the two is
    // shown.
    if (rapport.plan) {
        logiciels_linux(d, *rapport.plan, echecs_linux);
    } else if (!manuels.empty()) {
        d += remplir("<h2>À réinstaller à la main ({})</h2><p class=\"mut\">Logiciels de l'ancien PC sans paquet winget "
                     "(licences, logiciels métier, versions anciennes).</p><ul class=\"logs\">",
                     {std::to_string(manuels.size())});
        for (const auto& m : manuels) d += "<li>" + echapper_html(m.nom) + "</li>";
        d += "</ul>";
    }

    ajouter_fichiers_nuage(d, manifeste);

    if (!rapport.non_intacts.empty()) {
        d += remplir("<h2>Fichiers abîmés ({})</h2><p class=\"mut\">Le contenu ne correspond pas à l'original (disque ou "
                     "transport défectueux) : à recopier depuis l'ancien PC si possible.</p><ul class=\"err\">",
                     {std::to_string(rapport.non_intacts.size())});
        // At most 60 damaged files are listed, with no "and N others" line, though the heading
        // gives the full count.
        for (std::size_t i = 0; i < rapport.non_intacts.size() && i < max_fichiers_listes; ++i)
            d += "<li>" + echapper_html(rapport.non_intacts[i]) + "</li>";
        d += "</ul>";
    }

    // The restore's journal comes first and the capture's errors after, so an index below
    // du_journal marks a line from this run, shown as is, while the rest go through
    // ligne_de_capture.
    std::vector<const std::string*> non_copies;
    for (const auto& l : rapport.journal) non_copies.push_back(&l);
    const std::size_t du_journal = non_copies.size();
    for (const auto& e : manifeste.erreurs) non_copies.push_back(&e);
    if (!non_copies.empty()) {
        d += remplir("<h2>Fichiers non copiés ({})</h2><p class=\"mut\">Fichiers verrouillés, illisibles ou refusés.</p>"
                     "<ul class=\"err\">",
                     {std::to_string(non_copies.size())});
        for (std::size_t i = 0; i < non_copies.size() && i < max_fichiers_listes; ++i)
            d += "<li>" +
                 echapper_html(i < du_journal ? *non_copies[i] : ligne_de_capture(*non_copies[i], formatage)) + "</li>";
        // Example: 75 lines show 60 entries, then "… et 15 autre(s)".
        if (non_copies.size() > max_fichiers_listes)
            d += remplir("<li>… et {} autre(s)</li>", {std::to_string(non_copies.size() - max_fichiers_listes)});
        d += "</ul>";
    }

    ajouter_signatures(d);
    ajouter_pied(d);
    return d;
}

// Returns the name finally used, which can differ from `nom` by a number in parentheses.
Resultat<std::string> ecrire_sans_remplacer(int dossier, std::string_view nom, std::string_view contenu,
                                            const std::optional<Proprietaire>& proprietaire) {
    const std::string n(nom);
    const auto echouer = [](const std::string& nom, int e) {
        return echec(remplir("{} : {}", {utf8_avec_remplacement(nom), texte_errno(e)}));
    };
    // A link standing at the base name ends the call with the refusal text before any file is
    // created.
    if (est_lien(dossier, n.c_str())) return echec(std::string(debut_lien_refuse) + utf8_avec_remplacement(n));
    // The page goes to a temporary file first, so a name only ever appears with the whole content
    // behind it.
    FichierTemporaire fichier(dossier, n, 0666, proprietaire);
    if (!fichier.ouvert()) return echouer(n, fichier.erreur());
    if (!ecrire_tout(fichier.fd(), contenu.data(), contenu.size())) return echouer(n, errno);
    // A dot at position 0, as in ".rapport", is not taken as an extension, so the number goes at
    // the end; "r.html" becomes "r (2).html".
    const auto point = n.rfind('.');
    const bool extension = point != std::string::npos && point > 0;
    // Names are tried from the plain one up to " (9999)"; if all are taken by other content, the
    // call fails with EEXIST.
    for (unsigned rang = 1; rang < 10000; ++rang) {
        const std::string essai =
            rang == 1 ? n
                      : remplir("{} ({}){}", {extension ? n.substr(0, point) : n, std::to_string(rang),
                                             extension ? n.substr(point) : std::string()});
        // Renamed only where nothing stands: a report of an earlier run stays whole.
        if (const int e = fichier.renommer(essai, false); e != EEXIST) {
            // Any rename error other than an existing name stops the search at once.
            if (e != 0) return echouer(essai, e);
            return essai;
        }
        // The same report written again (shown once more) is the one already there.
        auto la = ouvrir_sous_fd(dossier, essai, Ouverture::Fichier);
        // A file that cannot be opened or read counts as different content, and the next number is
        // tried.
        if (const auto lu = la ? lire_descripteur(la->fd()) : Resultat<std::string>(echec("")); lu && *lu == contenu)
            return essai;
    }
    return echouer(n, EEXIST);
}

}  // namespace bv
