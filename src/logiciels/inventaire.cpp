/*
 * Builds the inventory of software installed on a Windows PC from two sources and stores it as
 * reglages/logiciels.json. winget's text table is cleaned of redraws and progress bars, its header
 * gives column positions in code points, and each row becomes a package. A PowerShell script reads
 * the uninstall registry keys and prints JSON between markers, which becomes a deduplicated,
 * sorted list with noise flagged. inventorier_logiciels runs both sources, then keeps as manual
 * installs the registry programs whose comparison key matches no winget package name. A stored
 * inventory reads back strictly, or from an older registry-only array.
 */
#include "logiciels/inventaire.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "logiciels/equivalences.hpp"
#include "logiciels/plan.hpp"

namespace bv {

// The keys of each record are the ones ecrire_inventaire_logiciels and ecrire_logiciels_registre
// write, so a saved inventory reads back as it was written.
Statut lire_strict(LecteurJson& l, Paquet& p) {
    return lire_enregistrement(
        l, "Paquet", {champ("nom", p.nom), champ("id", p.id), champ("version", p.version), champ("source", p.source)});
}

Statut lire_strict(LecteurJson& l, LogicielRegistre& r) {
    return lire_enregistrement(
        l, "LogicielRegistre",
        {champ("nom", r.nom), champ("version", r.version), champ("editeur", r.editeur), champ("bruit", r.bruit)});
}

Statut lire_strict(LecteurJson& l, Inventaire& i) {
    return lire_enregistrement(l, "Inventaire",
                               {champ("winget", i.winget), champ("registre", i.registre), champ("manuels", i.manuels)});
}


// A missing file (ENOENT) is not an error and gives an empty inventory; any other read failure,
// text that is not UTF-8, or bad JSON is reported with its reason.
Resultat<Inventaire> charger_inventaire_logiciels(const fs::path& dossier) {
    const auto illisible = [](std::string_view raison) {
        return echec(remplir("logiciels.json illisible : {}", {raison}));
    };
    auto texte = lire_fichier_sous(dossier, "reglages/logiciels.json");
    if (!texte) {
        if (texte.erreur() == texte_errno(ENOENT)) return Inventaire{};
        return illisible(texte.erreur());
    }
    if (!utf8_valide(*texte)) return illisible("texte qui n'est pas de l'UTF-8");
    LecteurJson sonde(*texte);
    // The first JSON token decides the form: an object is the current format and must read
    // strictly as a whole.
    if (sonde.suivant() == LecteurJson::Genre::objet) {
        auto inventaire = depuis_json_strict<Inventaire>(*texte);
        if (!inventaire) return illisible(inventaire.erreur());
        return std::move(inventaire).valeur();
    }
    // The older form: registry programs only; an entry that does not read is skipped.
    const auto valeur = nlohmann::json::parse(*texte, nullptr, false);
    if (valeur.is_discarded() || !valeur.is_array()) return illisible("ni objet ni liste JSON");
    Inventaire inventaire;
    for (const auto& element : valeur) {
        auto r = depuis_json_strict<LogicielRegistre>(element.dump());
        if (!r) continue;
        inventaire.registre.push_back(*r);
        // In the older form, every named entry is also taken as a manual install, whatever its
        // noise flag.
        if (!r->nom.empty()) inventaire.manuels.push_back(*r);
    }
    return inventaire;
}

// Any load error is dropped here and read as an empty inventory; charger_inventaire_logiciels
// gives the reason.
Inventaire lire_inventaire_logiciels(const fs::path& dossier) {
    auto inventaire = charger_inventaire_logiciels(dossier);
    return inventaire ? std::move(inventaire).valeur() : Inventaire{};
}

nlohmann::ordered_json ecrire_logiciels_registre(const std::vector<LogicielRegistre>& liste) {
    auto tableau = nlohmann::ordered_json::array();
    for (const auto& r : liste)
        tableau.push_back({{"nom", r.nom}, {"version", r.version}, {"editeur", r.editeur}, {"bruit", r.bruit}});
    return tableau;
}

// Keys are written in the order the strict readers list them; the registry list and the manual
// list share one writer.
std::string ecrire_inventaire_logiciels(const Inventaire& inventaire) {
    auto paquets = nlohmann::ordered_json::array();
    for (const auto& p : inventaire.winget)
        paquets.push_back({{"nom", p.nom}, {"id", p.id}, {"version", p.version}, {"source", p.source}});
    nlohmann::ordered_json objet;
    objet["winget"] = std::move(paquets);
    objet["registre"] = ecrire_logiciels_registre(inventaire.registre);
    objet["manuels"] = ecrire_logiciels_registre(inventaire.manuels);
    return texte_json_joli(objet);
}

// Registry names flagged as noise are left out, winget names are not; blank names are dropped, and
// a program found by both sources appears twice.
std::vector<std::string> noms_logiciels(const Inventaire& inventaire) {
    std::vector<std::string> noms;
    for (const auto& r : inventaire.registre)
        if (!r.bruit && !sans_blancs(r.nom).empty()) noms.push_back(r.nom);
    for (const auto& p : inventaire.winget)
        if (!sans_blancs(p.nom).empty()) noms.push_back(p.nom);
    return noms;
}

nlohmann::json paquet_profil(const Paquet& paquet) {
    // A package with no name is listed under its id.
    return {{"id", paquet.id}, {"name", paquet.nom.empty() ? paquet.id : paquet.nom}, {"source", "winget"}};
}

nlohmann::json profil_logiciels(std::string_view nom, const std::vector<Paquet>& paquets) {
    auto liste = nlohmann::json::array();
    for (const auto& p : paquets)
        if (p.source.empty() || minuscules_ascii(p.source) == "winget") liste.push_back(paquet_profil(p));
    return {{"name", std::string(nom)},
            {"packages", std::move(liste)},
            {"settings", nlohmann::json::object()},
            {"installers", nlohmann::json::array()}};
}

// PATH is split on ':' with empty entries skipped, and the first directory that holds a regular
// file named winget.exe wins; otherwise the WindowsApps folder under LOCALAPPDATA is tried.
std::optional<fs::path> trouver_winget() {
    std::error_code ec;
    if (const char* path = std::getenv("PATH")) {
        std::string_view reste(path);
        for (;;) {
            const auto deux_points = reste.find(':');
            const std::string_view dossier = reste.substr(0, deux_points);
            if (!dossier.empty()) {
                const fs::path candidat = fs::path(std::string(dossier)) / "winget.exe";
                if (fs::is_regular_file(candidat, ec)) return candidat;
            }
            if (deux_points == std::string_view::npos) break;
            reste.remove_prefix(deux_points + 1);
        }
    }
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {
        const fs::path candidat = joindre_chemin_windows(local, "Microsoft\\WindowsApps\\winget.exe");
        // symlink_status looks at the entry itself without following it, so an entry there that is
        // a link counts even when its target does not resolve to a regular file.
        if (fs::exists(fs::symlink_status(candidat, ec))) return candidat;
    }
    return std::nullopt;
}

// Winget ids ("Notepad++.Notepad++", "Microsoft.VCRedist.2015+.x64", "XP8BT8DW290MPQ")
// keep to letters, digits and "+-._", and cannot be taken for an option.
bool id_winget_valide(std::string_view id) {
    // Example: "--force" is refused for its leading dash, and "Foo Bar" for its space.
    if (id.empty() || id.front() == '-') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.' || c == '_';
    });
}

bool winget_utilisable() {
    const auto winget = trouver_winget();
    if (!winget) return false;
    // winget counts as usable only when "--version" exits with 0 within lancer_avec_delai's delay
    // of 20 and the first non-blank character of its output is "v".
    const auto sortie = lancer_avec_delai({winget->string(), "--version"}, 20);
    if (sortie.code != 0) return false;
    const auto debut = sortie.sortie.find_first_not_of(" \t\r\n\f\v");
    return debut != std::string::npos && sortie.sortie[debut] == 'v';
}

namespace {

// Each bad UTF-8 byte becomes U+FFFD, so any input gives countable positions; column offsets in
// the winget table are counted in these code points, not in bytes.
std::u32string points_de_code(std::string_view texte) {
    std::u32string points;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(texte.size());) {
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(texte.data()), i, static_cast<std::int32_t>(texte.size()), c);
        points.push_back(static_cast<char32_t>(c));
    }
    return points;
}

std::string en_utf8(std::u32string_view points) {
    std::string texte;
    for (const char32_t c : points) ajouter_utf8(texte, c);
    return texte;
}

bool blanc(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Words separated by white space, as code-point texts.
std::vector<std::string> mots(std::string_view ligne) {
    // Splits on Unicode white space, not only on ASCII spaces; a run of white space gives no empty
    // words.
    std::vector<std::string> liste;
    std::u32string courant;
    for (const char32_t c : points_de_code(ligne)) {
        if (blanc(c)) {
            if (!courant.empty()) liste.push_back(en_utf8(courant));
            courant.clear();
        } else {
            courant.push_back(c);
        }
    }
    if (!courant.empty()) liste.push_back(en_utf8(courant));
    return liste;
}

struct Colonne {
    std::string cle;
    std::size_t position;
};

std::vector<Colonne> colonnes_winget(std::string_view entete) {
    static const std::pair<std::string_view, std::string_view> cles[] = {
        {"id", "id"},           {"nom", "nom"},         {"name", "nom"},          {"version", "version"},
        {"source", "source"},   {"disponible", "dispo"}, {"available", "dispo"}, {"correspondance", "corr"},
        {"match", "corr"},
    };
    const auto points = points_de_code(entete);
    std::vector<Colonne> colonnes;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A column starts at a non-space at index 0 or right after a space, and only U' '
        // separates here. Example: the header "Nom          ID     Version" gives nom at 0, id at
        // 13 and version at 20. French and English names map to the same key, and any other header
        // word is ignored.
        if (points[i] == U' ' || (i > 0 && points[i - 1] != U' ')) continue;
        std::size_t fin = i;
        while (fin < points.size() && points[fin] != U' ') ++fin;
        const std::string mot = en_minuscules(en_utf8(std::u32string_view(points).substr(i, fin - i)));
        for (const auto& [texte, cle] : cles)
            if (mot == texte) colonnes.push_back({std::string(cle), i});
    }
    return colonnes;
}

std::string colonne_winget(const std::u32string& ligne, const std::vector<Colonne>& colonnes, std::string_view cle) {
    // A column runs from its start to the start of the next column in header order, or to the end
    // of the line for the last one. Both ends are clamped to the line, so a short row gives empty
    // text, and so does a key the header lacks.
    for (std::size_t i = 0; i < colonnes.size(); ++i) {
        if (colonnes[i].cle != cle) continue;
        const std::size_t debut = std::min(colonnes[i].position, ligne.size());
        std::size_t fin = i + 1 < colonnes.size() ? colonnes[i + 1].position : ligne.size();
        fin = std::max(std::min(fin, ligne.size()), debut);
        return sans_blancs(en_utf8(std::u32string_view(ligne).substr(debut, fin - debut)));
    }
    return "";
}

constexpr std::string_view points_suspension = "\xE2\x80\xA6";  // "…"

}  // namespace

std::string nettoyer_ligne_winget(std::string_view ligne) {
    // Only the text after the last "\r" is kept. A line that is empty after trimming, or that
    // holds only spaces, dashes, slashes, bars and block characters, is taken as a spinner or
    // progress bar and becomes the empty string, which lire_liste_winget drops.
    if (const auto cr = ligne.rfind('\r'); cr != std::string_view::npos) ligne.remove_prefix(cr + 1);
    auto points = points_de_code(ligne);
    while (!points.empty() && blanc(points.back())) points.pop_back();
    const bool decor = std::all_of(points.begin(), points.end(), [](char32_t c) {
        return std::u32string_view(U" -\\|/█▒▓░").find(c) != std::u32string_view::npos;
    });
    return decor ? std::string() : en_utf8(points);
}

std::vector<Paquet> lire_liste_winget(std::string_view brut) {
    // A "\r" alone is winget redrawing the line: `nettoyer_ligne_winget` keeps what it drew last.
    std::vector<std::string> nettes;
    for (const auto brute : lignes(brut))
        if (auto ligne = nettoyer_ligne_winget(brute); !ligne.empty()) nettes.push_back(std::move(ligne));

    std::size_t entete = 0;
    for (; entete < nettes.size(); ++entete) {
        const auto m = mots(nettes[entete]);
        // The header is the first line whose first word is exactly "Nom" or "Name" and whose
        // second word is "id" in any ASCII case; earlier lines, such as progress output, are
        // skipped.
        if (m.size() >= 2 && (m[0] == "Nom" || m[0] == "Name") && minuscules_ascii(m[1]) == "id") break;
    }
    if (entete == nettes.size()) return {};
    const auto colonnes = colonnes_winget(nettes[entete]);
    const auto a_colonne = [&](std::string_view cle) {
        return std::any_of(colonnes.begin(), colonnes.end(), [&](const Colonne& c) { return c.cle == cle; });
    };
    // With no header, or without both id and version columns, nothing is returned.
    if (!a_colonne("id") || !a_colonne("version")) return {};

    std::vector<Paquet> paquets;
    for (std::size_t i = entete + 1; i < nettes.size(); ++i) {
        const std::string& ligne = nettes[i];
        const std::string nette = sans_blancs(ligne);
        // The dashed rule under the header, and any other row made only of dashes, is skipped.
        if (nette.find_first_not_of('-') == std::string::npos) continue;
        const auto points = points_de_code(ligne);
        Paquet p;
        p.id = colonne_winget(points, colonnes, "id");
        const auto m = mots(ligne);
        const std::string dernier = m.empty() ? "" : en_minuscules(m.back());
        // A last word of "winget" or "msstore" is taken as the source first. Only otherwise is the
        // source column read, and any other value there leaves the source empty.
        if (dernier == "winget" || dernier == "msstore") {
            p.source = dernier;
        } else {
            const std::string source = en_minuscules(colonne_winget(points, colonnes, "source"));
            if (source == "winget" || source == "msstore") p.source = source;
        }
        if (p.id.empty() || std::any_of(p.id.begin(), p.id.end(), [](char c) { return c == ' '; })) continue;
        // An id cut by its column names no package: winget could install another
        // one in its place, so the program stays a manual install.
        if (p.id.ends_with(points_suspension)) continue;
        p.nom = colonne_winget(points, colonnes, "nom");
        while (p.nom.ends_with(points_suspension)) p.nom.resize(p.nom.size() - points_suspension.size());
        p.nom = sans_blancs(p.nom);
        p.version = colonne_winget(points, colonnes, "version");
        paquets.push_back(std::move(p));
    }
    // Rows with no recognised source are dropped here, after parsing, along with ids that begin
    // with "ARP\" or "MSIX\" in any ASCII case.
    std::erase_if(paquets, [](const Paquet& p) {
        const std::string id = majuscules_ascii(p.id);
        return p.source.empty() || id.starts_with("ARP\\") || id.starts_with("MSIX\\");
    });
    return paquets;
}

// nullopt means winget is missing or unusable; a run whose output holds no readable table gives an
// empty list instead.
ResultatListeWinget lister_winget() {
    if (!winget_utilisable()) return std::nullopt;
    const auto winget = trouver_winget();
    if (!winget) return std::nullopt;
    // The flags keep list from stopping to ask about source agreements or for any input, and the
    // run gets a delay of 300; its standard output and standard error are parsed together, joined
    // by a newline.
    const auto sortie =
        lancer_avec_delai({winget->string(), "list", "--accept-source-agreements", "--disable-interactivity"}, 300);
    return lire_liste_winget(sortie.sortie + "\n" + sortie.sortie_erreur);
}

std::string_view script_registre() {
    // Reads the machine-wide, WOW6432Node and per-user uninstall keys and keeps entries that have
    // a display name, are not system components and have no parent key or parent name. It drops
    // repeated names and prints compact JSON between the lines "<<<J" and "J>>>", so the payload
    // can be cut out of any other output.
    static constexpr std::string_view script = R"ps(
$k = 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*','HKLM:\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*','HKCU:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\*'
$l = @(Get-ItemProperty $k | Where-Object { $_.DisplayName -and -not $_.SystemComponent -and -not $_.ParentKeyName -and -not $_.ParentDisplayName } |
  Sort-Object DisplayName -Unique | ForEach-Object { @{ nom = "$($_.DisplayName)"; version = "$($_.DisplayVersion)"; editeur = "$($_.Publisher)" } })
Write-Output '<<<J'
ConvertTo-Json -InputObject $l -Compress
Write-Output 'J>>>')ps";
    return script;
}

std::vector<LogicielRegistre> lire_logiciels_registre(std::string_view sortie) {
    // Output with no marked payload gives an empty list; a lone object is taken as a one-entry
    // list, and elements that are not objects are skipped.
    const auto charge = extraire_entre_marqueurs(sortie);
    if (!charge) return {};
    const auto valeur = nlohmann::json::parse(*charge, nullptr, false);
    std::vector<const nlohmann::json*> elements;
    if (valeur.is_object()) elements.push_back(&valeur);
    else if (valeur.is_array())
        for (const auto& e : valeur) elements.push_back(&e);

    // A missing or non-string field reads as empty text.
    const auto texte = [](const nlohmann::json& objet, const char* cle) {
        const auto it = objet.find(cle);
        return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::vector<LogicielRegistre> liste;
    std::set<std::string> vus;
    for (const auto* e : elements) {
        if (!e->is_object()) continue;
        std::string nom;
        // Runs of white space inside the name become single spaces, with the ends trimmed. The
        // first spelling of a name is kept, and later ones that differ only in case are dropped.
        for (const auto& mot : mots(texte(*e, "nom"))) nom += (nom.empty() ? "" : " ") + mot;
        if (nom.empty() || !vus.insert(en_minuscules(nom)).second) continue;
        // Noise is flagged, not removed: the stored list keeps every program, and noms_logiciels
        // and installations_manuelles skip the flagged ones.
        const bool bruit = est_bruit(nom);
        liste.push_back({std::move(nom), texte(*e, "version"), texte(*e, "editeur"), bruit});
    }
    std::stable_sort(liste.begin(), liste.end(), [](const LogicielRegistre& a, const LogicielRegistre& b) {
        return en_minuscules(a.nom) < en_minuscules(b.nom);
    });
    return liste;
}

std::vector<LogicielRegistre> lister_logiciels_registre() {
    // Only the second member of executer_powershell's result is parsed, as the script's output.
    return lire_logiciels_registre(executer_powershell(script_registre()).second);
}

std::vector<LogicielRegistre> installations_manuelles(const std::vector<LogicielRegistre>& registre,
                                                      const std::vector<std::string>& cles_winget) {
    std::vector<LogicielRegistre> manuels;
    for (const auto& r : registre) {
        if (r.bruit) continue;
        const std::string cle = normaliser_nom(r.nom);
        const bool connu = std::any_of(cles_winget.begin(), cles_winget.end(), [&](const std::string& w) {
            // A registry program counts as known when its key equals a winget key, or when the
            // winget key is longer than four bytes and either key starts with the other. Example:
            // the winget key "vlc" has three bytes, so it matches only an exact "vlc", never "vlc
            // media player".
            return w == cle || (w.size() > 4 && (cle.starts_with(w) || w.starts_with(cle)));
        });
        if (!connu) manuels.push_back(r);
    }
    return manuels;
}

Inventaire inventorier_logiciels() {
    Inventaire inventaire;
    // When winget is unusable the list is empty, so every registry program that is not noise
    // becomes a manual install.
    inventaire.winget = lister_winget().value_or(std::vector<Paquet>{});
    inventaire.registre = lister_logiciels_registre();
    std::vector<std::string> cles;
    // The winget package names go through normaliser_nom, the same key installations_manuelles
    // builds for each registry name.
    for (const auto& p : inventaire.winget) cles.push_back(normaliser_nom(p.nom));
    inventaire.manuels = installations_manuelles(inventaire.registre, cles);
    return inventaire;
}

// Shared ownership keeps the slot alive for this whole call, even if every other holder lets go;
// the result is deposited as it is, nullopt included.
void fil_liste_winget(std::shared_ptr<EmplacementListeWinget> emplacement) {
    auto liste = lister_winget();
    emplacement->deposer(std::move(liste));
}

}  // namespace bv
