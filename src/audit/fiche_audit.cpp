/*
 * Builds the printable HTML audit sheet from an Audit value, appending to one string in a fixed
 * order: page head, a coloured verdict banner, the machine table, then the findings, advised
 * distributions and program verdicts, a closing advice note and the page footer. The small helpers
 * in the anonymous namespace map verdict and severity codes to fixed label and colour pairs and
 * join card names. The findings, distributions and program sections are omitted entirely when
 * their list is empty.
 */
#include "audit/fiche_audit.hpp"

#include "commun/affichage.hpp"
#include "commun/texte.hpp"
#include "fiches/fiches.hpp"

namespace bv {

namespace {

struct Bandeau {
    const char* couleurs;
    const char* message;
};

// Only "ok", "warn" and "inconnu" get their own banner; any other verdict, including an empty one,
// falls through to the red "blocked" banner.
Bandeau bandeau(std::string_view verdict) {
    if (verdict == "ok") return {"#e3f4e8;color:#1d6b35", "Passage à Linux simple : aucun obstacle détecté."};
    if (verdict == "warn") return {"#fff2dc;color:#7a4a10", "Passage à Linux possible, avec des points d'attention."};
    if (verdict == "inconnu")
        return {"#fff2dc;color:#7a4a10",
                "Audit incomplet : les informations sur le matériel n'ont pas pu être lues."};
    return {"#fde4e4;color:#8a1f1f", "Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant."};
}

struct Etiquette {
    const char* libelle;
    const char* couleur;
};

// Any severity other than "warn" or "block", empty included, is shown as a grey "Info" label.
Etiquette etiquette_gravite(std::string_view gravite) {
    if (gravite == "warn") return {"Attention", "#b06000"};
    if (gravite == "block") return {"Bloquant", "#b3261e"};
    return {"Info", "#5b6475"};
}

// "unknown" and any unlisted verdict get the same label; they differ only in colour.
Etiquette etiquette_verdict(std::string_view verdict) {
    if (verdict == "same") return {"Le même logiciel existe sous Linux", "#1d6b35"};
    if (verdict == "equivalent") return {"Un équivalent couvre le même besoin", "#1d6b35"};
    if (verdict == "wine") return {"Fonctionne avec Wine", "#b06000"};
    if (verdict == "web") return {"Seule la version navigateur reste", "#b06000"};
    if (verdict == "none") return {"Aucun équivalent : point bloquant", "#b3261e"};
    if (verdict == "unknown") return {"Non reconnu : à examiner", "#b06000"};
    return {"Non reconnu : à examiner", "#1d6b35"};
}

// Joins names with " ; ", e.g. cards A and wireless B give "A ; B (Wi-Fi)" when marquer_wifi is
// set; an empty list gives an empty string.
std::string noms_cartes(const std::vector<Carte>& cartes, bool marquer_wifi) {
    std::string texte;
    for (const auto& c : cartes) {
        if (!texte.empty()) texte += " ; ";
        texte += c.nom;
        if (marquer_wifi && c.sans_fil) texte += " (Wi-Fi)";
    }
    return texte;
}

}  // namespace

std::string fiche_audit_linux(const Audit& audit, std::string_view ordinateur, std::string_view date) {
    std::string document = page_html("Passage à Linux — audit", ordinateur, date);
    const auto b = bandeau(audit.verdict);
    // couleurs is pasted right after "background:", so "#e3f4e8;color:#1d6b35" yields
    // background:#e3f4e8;color:#1d6b35, setting both background and text colour.
    document += remplir("<p class=\"alerte\" style=\"background:{};font-weight:600;margin-top:14px\">{}</p>",
                        {b.couleurs, b.message});

    const auto& inv = audit.inventaire;
    document += "<h2>Ordinateur</h2><table>";
    ligne_fiche(document, "Modèle", inv.fabricant + " " + inv.modele + (inv.portable ? " (portable)" : ""));
    ligne_fiche(document, "Windows", inv.os_nom + " " + inv.os_arch);
    // Zero cores means the count was not read, so only the name is shown; otherwise "X" with 4
    // cores becomes "X — 4 cœurs".
    ligne_fiche(document, "Processeur",
                inv.coeurs == 0 ? inv.cpu : remplir("{} — {} cœurs", {inv.cpu, std::to_string(inv.coeurs)}));
    // A zero size means unknown memory and leaves the cell empty.
    ligne_fiche(document, "Mémoire", inv.ram == 0 ? std::string() : taille_en_texte(inv.ram));
    ligne_fiche(document, "Graphiques", noms_cartes(inv.gpus, false));
    ligne_fiche(document, "Réseau", noms_cartes(inv.reseau, true));
    ligne_fiche(document, "Démarrage", remplir("{} — disque {}", {inv.firmware, inv.schema}));
    document += "</table>";

    if (!audit.constats.empty()) {
        document += "<h2>Points relevés</h2><table>";
        for (const auto& c : audit.constats) {
            const auto e = etiquette_gravite(c.gravite);
            // The action line and the subject box are added only when their text is non-empty; all
            // finding text goes through echapper_html.
            document += remplir(
                "<tr><td><b style=\"color:{}\">{}</b><br>{}</td><td>{}{}{}</td></tr>",
                {e.couleur, e.libelle, echapper_html(c.titre), echapper_html(c.detail),
                 c.action.empty() ? std::string() : "<br><b>À faire :</b> " + echapper_html(c.action),
                 c.sujet.empty() ? std::string() : "<div class=\"err\">" + echapper_html(c.sujet) + "</div>"});
        }
        document += "</table>";
    }

    if (!audit.distributions.empty()) {
        document += "<h2>Distributions conseillées</h2><ul>";
        for (const auto& d : audit.distributions)
            document += remplir("<li><b>{}</b> — {}</li>", {echapper_html(d.nom), echapper_html(d.raison)});
        document += "</ul>";
    }

    if (!audit.logiciels.empty()) {
        document += remplir("<h2>Logiciels ({})</h2><table><tr><th>Sous Windows</th><th>Sous Linux</th></tr>",
                            {std::to_string(audit.logiciels.size())});
        for (const auto& p : audit.logiciels) {
            const auto e = etiquette_verdict(p.verdict);
            std::string cibles;
            // Target labels are joined with ", " and escaped once as a whole; a program with no
            // targets shows only its verdict label.
            for (const auto& c : p.cibles) {
                if (!cibles.empty()) cibles += ", ";
                cibles += c.label;
            }
            document += remplir(
                "<tr><td>{}</td><td><b style=\"color:{}\">{}</b>{}{}</td></tr>",
                {echapper_html(p.windows), e.couleur, e.libelle,
                 cibles.empty() ? std::string() : " : " + echapper_html(cibles),
                 p.note.empty() ? std::string() : "<div class=\"err\">" + echapper_html(p.note) + "</div>"});
        }
        document += "</table>";
    }

    document +=
        "<p class=\"mut\" style=\"margin-top:12px\">Les données copiées par Vodezevur se restaurent sur Linux avec le "
        "choix « Restaurer sur ce PC Linux ». Tester le Wi-Fi, l'écran et l'impression en session live avant "
        "d'effacer Windows.</p>";
    ajouter_pied(document);
    return document;
}

}  // namespace bv
