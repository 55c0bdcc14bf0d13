#include "nettoyeur/moteur.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>

#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "nettoyeur/interne.hpp"
#include "nettoyeur/mesure.hpp"
#include "veille/veille.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace {

using nettoyage::Environnement;

ResultatArticle resultat(std::string texte, EtatArticle etat, std::optional<std::uint64_t> fichiers,
                         std::optional<std::uint64_t> octets) {
    ResultatArticle r;
    r.texte = std::move(texte);
    r.etat = etat;
    r.fichiers = fichiers;
    r.octets = octets;
    return r;
}

// A line a tool printed, as a reason under an item: trimmed, cut to 100 characters.
std::string ligne_outil(std::string_view ligne) {
    return sans_blancs(premiers_caracteres(sans_blancs(utf8_avec_remplacement(ligne)), 100));
}

// The last line of a tool's output that says something.
std::string derniere_ligne_outil(std::string_view texte) {
    std::string trouvee;
    for (const auto l : lignes(texte))
        if (std::string coupee = ligne_outil(l); !coupee.empty()) trouvee = std::move(coupee);
    return trouvee;
}

std::int64_t maintenant() {
    const std::time_t t = std::time(nullptr);
    return t < 0 ? 0 : static_cast<std::int64_t>(t);
}

// How long the cleaner waits for the programs it asks: a listing of what
// paccache would remove, and flatpak's removal of what no application uses
// (it downloads nothing, but may take a while on a slow disk).
constexpr unsigned delai_paccache = 300;
constexpr unsigned delai_flatpak = 1800;
constexpr unsigned delai_liste_flatpak = 120;

// What flatpak lists as installed (every installation, extensions included):
// each ref with the size flatpak gives it, keyed by installation and ref; none
// when the listing failed. Untranslated, so that its sizes read the same everywhere.
using ListeFlatpak = std::map<std::string, std::optional<std::uint64_t>>;
std::optional<ListeFlatpak> liste_flatpak(const std::atomic<bool>* annuler) {
    const auto sortie = lancer_avec_delai({"flatpak", "list", "--all", "--columns=installation,ref,size"},
                                          delai_liste_flatpak, {{"LC_ALL", "C"}}, {},
                                          [annuler] { return annuler && annuler->load(); });
    if (sortie.code != 0) return std::nullopt;
    ListeFlatpak liste;
    for (const auto ligne : lignes(sortie.sortie)) {
        // Not on a terminal, flatpak writes no title line and separates the columns with tabs.
        const auto premier = ligne.find('\t');
        const auto second = ligne.rfind('\t');
        if (premier == std::string_view::npos || second == premier) continue;
        liste[std::string(ligne.substr(0, second))] = nettoyage::taille_flatpak(ligne.substr(second + 1));
    }
    return liste;
}

// The sizes of what went from the first listing to the second; none when one
// is missing or a size that went cannot be read.
std::optional<std::uint64_t> retire_flatpak(const std::optional<ListeFlatpak>& avant,
                                           const std::optional<ListeFlatpak>& apres) {
    if (!avant || !apres) return std::nullopt;
    std::uint64_t total = 0;
    for (const auto& [ref, taille] : *avant) {
        if (apres->contains(ref)) continue;
        if (!taille) return std::nullopt;
        total += *taille;
    }
    return total;
}

// What the package-cache command would free, and whether that is exact.
std::pair<std::uint64_t, bool> estimation_paquets(const std::atomic<bool>* annuler) {
    std::uint64_t pacman = 0;
    bool exact = true;
    const fs::path pkg = "/var/cache/pacman/pkg";
    std::error_code ec;
    if (fs::is_directory(pkg, ec)) {
        if (commande_presente("paccache")) {
            for (const char* essai : {"-dk1", "-duk0"}) {
                const auto sortie = lancer_et_lire({"paccache", essai}, delai_paccache, annuler).second;
                pacman += taille_apres_marqueur(sortie, "disk space saved:").value_or(0);
            }
        } else {
            pacman = taille_chemins({pkg});
            exact = false;  // the command keeps one version of each package
        }
    }
    std::vector<CheminArticle> autres;
    for (auto [dossier, motif] : {std::pair{"/var/cache/apt/archives", "*.deb"}, {"/var/cache/dnf", "*.rpm"},
                                  {"/var/cache/zypp/packages", "*.rpm"}, {"/var/cache/yum", "*.rpm"}}) {
        CheminArticle::Dossier d;
        d.chemin = dossier;
        d.motif = motif;
        autres.push_back({d});
    }
    // The administrator batch removes them whoever owns them.
    return {pacman + nettoyage::mesurer_fichiers(autres, nettoyage::Suppression::ParAdministrateur).octets, exact};
}

// Archived journal files older than the 7 days that the vacuum keeps.
std::pair<std::uint64_t, bool> estimation_journal(const std::atomic<bool>* annuler) {
    const std::int64_t limite = std::max<std::int64_t>(0, maintenant() - 604800);
    std::uint64_t total = 0;
    bool liste = false;
    for (const char* racine : {"/var/log/journal", "/run/log/journal"}) {
        for (const auto& sous : sous_dossiers(racine)) {
            std::error_code ec;
            fs::directory_iterator it(sous, ec);
            if (ec) continue;
            liste = true;
            for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
                if (ec) break;
                const std::string nom = it->path().filename().string();
                const bool archive =
                    nom.ends_with(".journal~") || (nom.find('@') != std::string::npos && nom.ends_with(".journal"));
                if (!archive) continue;
                struct stat s {};
                if (::lstat(it->path().c_str(), &s) == 0 && s.st_mtim.tv_sec < limite) {
                    total += static_cast<std::uint64_t>(s.st_size);
                }
            }
        }
    }
    if (liste) return {total, true};
    return {taille_journal(annuler), false};
}

std::uint64_t mesure_admin(const ArticleNettoyage& a, const std::atomic<bool>* annuler) {
    switch (a.mesure_admin.genre) {
        case MesureAdmin::Genre::Chemins: return taille_chemins(a.mesure_admin.chemins);
        case MesureAdmin::Genre::Journal: return taille_journal(annuler);
        case MesureAdmin::Genre::Aucune: break;
    }
    return 0;
}

// The lines that tell what the walks of an item left alone.
void lignes_laissees(std::vector<std::string>& lignes, std::uint64_t montes, const std::vector<fs::path>& liens,
                     std::uint64_t liens_dessous) {
    if (montes) lignes.push_back(nettoyage::ligne_montes(montes));
    for (const auto& lien : liens) lignes.push_back(nettoyage::ligne_lien(lien));
    if (liens_dessous) lignes.push_back(nettoyage::ligne_liens_dessous(liens_dessous));
}

ResultatArticle analyser(const ArticleNettoyage& a, const std::atomic<bool>* annuler, const Environnement& env) {
    switch (a.genre) {
        case GenreArticle::Fichiers: {
            const auto mesure = nettoyage::mesurer_fichiers(a.chemins);
            auto r = mesure.nombre == 0 ? resultat("Déjà propre", EtatArticle::RienAFaire, 0, 0)
                                        : resultat("À nettoyer", EtatArticle::AFaire, mesure.nombre, mesure.octets);
            lignes_laissees(r.lignes, mesure.montes, mesure.liens, mesure.liens_dessous);
            return r;
        }
        case GenreArticle::Vide: return resultat("Vide", EtatArticle::RienAFaire, 0, 0);
        case GenreArticle::FlatpakInutilises:
            return resultat("Vérifié au nettoyage", EtatArticle::RienAFaire, std::nullopt, std::nullopt);
        case GenreArticle::CommandeAdmin: break;
    }
    std::pair<std::uint64_t, bool> mesure{0, true};
    switch (a.mesure_analyse.genre) {
        case MesureAnalyse::Genre::Aucune:
            return resultat("Mesuré au nettoyage", EtatArticle::RienAFaire, std::nullopt, std::nullopt);
        case MesureAnalyse::Genre::Chemins: mesure = {taille_chemins(a.mesure_analyse.chemins), true}; break;
        case MesureAnalyse::Genre::Paquets: mesure = estimation_paquets(annuler); break;
        case MesureAnalyse::Genre::Journal: mesure = estimation_journal(annuler); break;
    }
    if (mesure.first == 0) return resultat("Déjà propre", EtatArticle::RienAFaire, std::nullopt, 0);
    std::string texte = env.root ? "À nettoyer" : "Admin requis";
    if (!mesure.second) texte += " (au plus)";
    return resultat(std::move(texte), EtatArticle::AFaire, std::nullopt, mesure.first);
}

ResultatArticle vider_fichiers(const ArticleNettoyage& a, const std::atomic<bool>* annuler) {
    const auto collecte = nettoyage::collecter(a.chemins);
    const auto bilan = nettoyage::supprimer_fichiers(collecte.fichiers, annuler);
    // Cancel stopped the deletion before the last file: the item is not clean.
    const bool interrompu = bilan.supprimes + bilan.en_usage + bilan.refuses < collecte.fichiers.size();
    if (!(annuler && annuler->load())) {
        const std::int64_t instant = maintenant();
        // As for the files: run as root, every owner's empty folders go.
        const bool root = ::geteuid() == 0;
        for (const auto& entree : a.chemins) {
            const auto* d = std::get_if<CheminArticle::Dossier>(&entree.valeur);
            if (!d || d->motif || !suppression_permise(d->chemin)) continue;
            nettoyage::supprimer_dossiers_vides_sauf(d->chemin, d->age_min, d->seulement_miens && !root, ::getuid(),
                                                     instant, !d->inclure_masques);
        }
    }
    ResultatArticle r;
    if (bilan.en_usage) r.lignes.push_back(remplir("{} en cours d'utilisation", {std::to_string(bilan.en_usage)}));
    if (bilan.refuses) {
        r.lignes.push_back(remplir("{} accès refusé{}", {std::to_string(bilan.refuses), bilan.refuses > 1 ? "s" : ""}));
    }
    lignes_laissees(r.lignes, collecte.montes, collecte.liens, collecte.liens_dessous);
    if (interrompu) r.lignes.emplace_back(nettoyage::ligne_interrompu);
    if (r.lignes.empty()) {
        r.texte = bilan.supprimes ? "Nettoyé" : "Déjà propre";
        r.etat = bilan.supprimes ? EtatArticle::Fait : EtatArticle::RienAFaire;
    } else {
        r.etat = EtatArticle::Avertissement;
        r.texte = bilan.supprimes ? "Nettoyé — " : "Rien supprimé — ";
        for (std::size_t i = 0; i < r.lignes.size(); ++i) r.texte += (i ? ", " : "") + r.lignes[i];
    }
    r.fichiers = bilan.supprimes;
    r.octets = bilan.octets;
    return r;
}

// The free space of the whole disk moves with everything else that writes
// there: what flatpak freed is what it listed before and no longer lists.
ResultatArticle retirer_flatpak_inutilises(const std::atomic<bool>* annuler) {
    const auto avant = liste_flatpak(annuler);
    const auto [code, sortie] =
        lancer_et_lire({"flatpak", "uninstall", "--unused", "-y", "--noninteractive"}, delai_flatpak, annuler);
    const bool coupe = code == -1 && annuler && annuler->load();
    const bool rien =
        !coupe && (sortie.find("Nothing unused") != std::string::npos || sortie.find("Rien") != std::string::npos);
    // Cut short, it is not asked again: what stopped it may hold its listing too.
    const std::optional<std::uint64_t> libere =
        rien ? std::optional<std::uint64_t>(0) : coupe ? std::nullopt : retire_flatpak(avant, liste_flatpak(annuler));
    ResultatArticle r;
    if (coupe) {
        r = resultat("Arrêté — " + std::string(nettoyage::ligne_interrompu), EtatArticle::Avertissement, std::nullopt,
                     libere);
        r.lignes.emplace_back(nettoyage::ligne_interrompu);
    } else if (rien) {
        r = resultat("Rien à retirer", EtatArticle::RienAFaire, std::nullopt, libere);
    } else {
        r = code != 0 ? resultat("Échec", EtatArticle::Avertissement, std::nullopt, libere)
                      : resultat("Terminé", EtatArticle::Fait, std::nullopt, libere);
    }
    if (!libere) r.lignes.emplace_back(nettoyage::ligne_espace_inconnu);
    return r;
}

ResultatArticle nettoyer(const ArticleNettoyage& a, const std::atomic<bool>* annuler) {
    switch (a.genre) {
        case GenreArticle::Fichiers: return vider_fichiers(a, annuler);
        case GenreArticle::Vide: return resultat("Déjà vide", EtatArticle::RienAFaire, 0, 0);
        case GenreArticle::FlatpakInutilises: return retirer_flatpak_inutilises(annuler);
        case GenreArticle::CommandeAdmin: break;
    }
    return resultat("Déjà propre", EtatArticle::RienAFaire, std::nullopt, 0);
}

// Runs the administrator items' commands as one script, with rights asked once,
// and judges each item by its own markers and its size before and after.
// Nothing when cancelled before the script runs, or while it waited for rights.
std::optional<std::vector<ResultatArticle>> lot_administrateur(const std::vector<const ArticleNettoyage*>& articles,
                                                               bool pkexec_permis, const std::atomic<bool>* annuler,
                                                               const Environnement& env) {
    std::vector<ResultatArticle> resultats(articles.size());
    // Only the catalogue's own fixed commands are ever run with rights.
    std::vector<std::size_t> admis;
    std::vector<std::string> commandes;
    for (std::size_t i = 0; i < articles.size(); ++i) {
        if (commande_admin_connue(articles[i]->commande_admin)) {
            admis.push_back(i);
            commandes.push_back(articles[i]->commande_admin);
        } else {
            resultats[i] = resultat("Ignoré — commande non reconnue", EtatArticle::Avertissement, std::nullopt, 0);
        }
    }
    if (admis.empty()) return resultats;

    std::vector<std::uint64_t> avant;
    for (auto i : admis) avant.push_back(mesure_admin(*articles[i], annuler));
    if (annuler && annuler->load()) return std::nullopt;

    enum class Lancement { Lance, NonPermis, PkexecAbsent } lancement = Lancement::Lance;
    SortieCommande sortie;
    const std::string jeton = "bv-lot-" + hex_aleatoire(8);
    const std::string script = nettoyage::script_administrateur(commandes, jeton, env.delai_commande);
    const unsigned limite = env.delai_commande * static_cast<unsigned>(commandes.size()) + 30;
    if (env.root) {
        sortie = lancer_avec_delai({"/bin/sh", "-c", script}, limite);
    } else if (!pkexec_permis) {
        lancement = Lancement::NonPermis;
    } else {
        struct stat s {};
        if (::stat(env.pkexec.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
            // Until the script prints its first line, pkexec waits for the
            // password: "Annuler", or the program's end, withdraws the request
            // (pkexec and what it started are killed, which closes the dialog).
            // Once authorised the script runs as root and cannot be killed from
            // here: its own `timeout`s bound it; this limit only ends the wait.
            std::atomic<bool> commence{false};
            std::string lu;  // the reader thread's own, until the first line shows
            const std::string premiere = jeton + " debut ";
            const auto suivi = [&](std::string_view morceau) {
                if (commence.load()) return;
                lu.append(morceau);
                if (lu.find(premiere) != std::string::npos) commence = true;
            };
            sortie = lancer_avec_delai({env.pkexec.string(), "/bin/sh", "-c", script}, limite + env.delai_autorisation,
                                       {}, suivi, [&] { return annuler && annuler->load() && !commence.load(); });
        } else {
            lancement = Lancement::PkexecAbsent;
        }
    }
    const auto issues = nettoyage::lire_marqueurs(sortie.sortie, jeton, commandes.size());
    // The request withdrawn before any command began: no item was touched.
    if (lancement == Lancement::Lance && annuler && annuler->load() &&
        std::none_of(issues.begin(), issues.end(), [](const auto& issue) { return issue.commencee; }))
        return std::nullopt;
    // Why the batch as a whole gave no word on an item.
    const auto raison_du_lot = [&]() -> std::string {
        if (sortie.code == -2) return "délai dépassé : le nettoyage administrateur n'a pas fini à temps";
        const std::string ligne = derniere_ligne_outil(sortie.sortie_erreur);
        std::string raison = sortie.code == -1 ? std::string("nettoyage administrateur interrompu")
                                               : remplir("le nettoyage administrateur a échoué (code {})",
                                                         {std::to_string(sortie.code)});
        return ligne.empty() ? raison : raison + " : " + ligne;
    };

    for (std::size_t k = 0; k < admis.size(); ++k) {
        const std::size_t i = admis[k];
        const std::uint64_t apres = mesure_admin(*articles[i], annuler);
        const std::uint64_t libere = avant[k] > apres ? avant[k] - apres : 0;
        const bool reduit = apres < avant[k];
        // A failure says why, under its item: the person sees which command failed.
        auto avertissement = [&](std::string raison) {
            auto r = resultat("Terminé avec avertissements", EtatArticle::Avertissement, std::nullopt, libere);
            r.lignes.push_back(std::move(raison));
            return r;
        };
        const auto& issue = issues[k];
        if (lancement == Lancement::NonPermis) {
            resultats[i] = resultat("Ignoré — lancez avec sudo pour cet élément", EtatArticle::Avertissement,
                                    std::nullopt, 0);
        } else if (lancement == Lancement::PkexecAbsent) {
            resultats[i] = reduit ? avertissement("pkexec introuvable")
                                  : resultat("pkexec introuvable", EtatArticle::Avertissement, std::nullopt, 0);
        } else if (issue.finie) {
            resultats[i] = issue.code == 0 ? resultat("Nettoyé", EtatArticle::Fait, std::nullopt, libere)
                                           : avertissement(nettoyage::raison_commande(issue, env.delai_commande));
        } else if (issue.commencee) {
            resultats[i] = avertissement(sortie.code == -2 ? raison_du_lot() : "commande interrompue avant la fin");
        } else if (!env.root && !reduit && (sortie.code == 126 || sortie.code == 127 || sortie.code == -2)) {
            // pkexec's own refusal, or a password dialog left unanswered.
            resultats[i] = resultat("Annulé (mot de passe non fourni)", EtatArticle::Avertissement, std::nullopt, 0);
        } else {
            resultats[i] = avertissement(raison_du_lot());
        }
    }
    return resultats;
}

}  // namespace

namespace nettoyage {

std::string ligne_montes(std::uint64_t montes) {
    const char* s = montes > 1 ? "s" : "";
    return remplir("{} dossier{} monté{} laissé{} de côté", {std::to_string(montes), s, s, s});
}

std::string ligne_lien(const fs::path& lien) { return remplir("lien laissé de côté : {}", {texte_chemin(lien)}); }

std::string ligne_liens_dessous(std::uint64_t liens) {
    const char* s = liens > 1 ? "s" : "";
    return remplir("{} lien{} laissé{} de côté", {std::to_string(liens), s, s});
}

std::optional<std::uint64_t> taille_flatpak(std::string_view texte) {
    // GLib writes "512 bytes", "1.0 kB" or "488.4 MB" (decimal units), the number
    // and its unit apart by a space or a no-break space.
    const std::string brut = sans_blancs(texte);
    std::string t;
    for (std::string_view reste = brut; !reste.empty();) {
        std::size_t pris = 1;
        for (const std::string_view blanc : {"\u00a0", "\u202f"})
            if (reste.starts_with(blanc)) pris = blanc.size();
        t += pris == 1 ? reste.front() : ' ';
        reste.remove_prefix(pris);
    }
    const auto espace = t.find(' ');
    if (espace == std::string::npos) return std::nullopt;
    std::string nombre = t.substr(0, espace);
    const std::string unite = sans_blancs(std::string_view(t).substr(espace + 1));
    std::replace(nombre.begin(), nombre.end(), ',', '.');
    double valeur = 0;
    const auto [fin, erreur] = std::from_chars(nombre.data(), nombre.data() + nombre.size(), valeur,
                                               std::chars_format::fixed);
    if (erreur != std::errc() || fin != nombre.data() + nombre.size() || !(valeur >= 0)) return std::nullopt;
    static const std::pair<std::string_view, double> unites[] = {
        {"byte", 1},  {"bytes", 1}, {"kB", 1e3},        {"MB", 1e6},           {"GB", 1e9},
        {"TB", 1e12}, {"PB", 1e15}, {"KiB", 1024.0},    {"MiB", 1048576.0},    {"GiB", 1073741824.0},
        {"TiB", 1099511627776.0}};
    for (const auto& [nom, multiple] : unites) {
        if (unite != nom) continue;
        const double octets = std::round(valeur * multiple);
        // Far beyond any disk: a size misread.
        if (octets >= 9e18) return std::nullopt;
        return static_cast<std::uint64_t>(octets);
    }
    return std::nullopt;
}

std::string raison_commande(const IssueCommande& issue, unsigned delai_commande) {
    // `timeout` ends with 124 at its limit, 137 when it had to kill.
    if (issue.code == 124 || issue.code == 137)
        return remplir("commande arrêtée au bout de {} s (délai dépassé)", {std::to_string(delai_commande)});
    std::string raison = remplir("la commande a échoué (code {})", {std::to_string(issue.code)});
    return issue.derniere_ligne.empty() ? raison : raison + " : " + issue.derniere_ligne;
}

Environnement Environnement::reels() {
    Environnement env;
    env.root = ::geteuid() == 0;
    return env;
}

std::string script_administrateur(const std::vector<std::string>& commandes, std::string_view jeton,
                                  unsigned delai_commande) {
    std::string script;
    for (std::size_t n = 0; n < commandes.size(); ++n) {
        const std::string numero = std::to_string(n);
        std::string cite = "'";
        for (char c : commandes[n]) cite += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cite += "'";
        script += "echo '" + std::string(jeton) + " debut " + numero + "'\n";
        // Its error output joins its own markers, so that its failure says why.
        script += "timeout -k 10 " + std::to_string(delai_commande) + " /bin/sh -c " + cite + " 2>&1\n";
        script += "echo \"" + std::string(jeton) + " fin " + numero + " $?\"\n";
    }
    script += "exit 0";
    return script;
}

std::vector<IssueCommande> lire_marqueurs(std::string_view sortie, std::string_view jeton, std::size_t nombre) {
    std::vector<IssueCommande> issues(nombre);
    // The command whose lines come now; `nombre` when none.
    std::size_t en_cours = nombre;
    const std::string debut = std::string(jeton) + " debut ";
    const std::string fin = std::string(jeton) + " fin ";
    for (const auto ligne : lignes(sortie, FinsDeLigne::Lf)) {
        auto numero = [&](std::string_view reste, std::size_t& n) {
            const auto blanc = reste.find(' ');
            const std::string chiffres(reste.substr(0, blanc));
            if (chiffres.empty() || chiffres.find_first_not_of("0123456789") != std::string::npos) return false;
            n = std::stoul(chiffres);
            return n < nombre;
        };
        std::size_t n = 0;
        if (ligne.starts_with(debut)) {
            if (numero(ligne.substr(debut.size()), n)) {
                issues[n].commencee = true;
                en_cours = n;
            }
        } else if (ligne.starts_with(fin)) {
            const std::string_view reste = ligne.substr(fin.size());
            const auto blanc = reste.find(' ');
            if (blanc == std::string_view::npos || !numero(reste, n)) continue;
            const std::string code(reste.substr(blanc + 1));
            if (code.empty() || code.size() > 3 || code.find_first_not_of("0123456789") != std::string::npos) continue;
            issues[n].commencee = true;
            issues[n].finie = true;
            issues[n].code = std::stoi(code);
            en_cours = nombre;
        } else if (en_cours < nombre) {
            // What the command printed: its last line says best why it failed.
            if (std::string coupee = ligne_outil(ligne); !coupee.empty())
                issues[en_cours].derniere_ligne = coupee;
        }
    }
    return issues;
}

std::uint64_t executer(bool mode_nettoyage, const std::vector<ArticleNettoyage>& articles,
                       const RappelNettoyage& rappel, bool pkexec_permis, const std::atomic<bool>* annuler,
                       const Environnement& env) {
    const auto en_cours = processus_en_cours();
    const float diviseur = static_cast<float>(std::max<std::size_t>(1, articles.size()));
    std::uint64_t total = 0;
    auto annule = [&] { return annuler && annuler->load(); };
    auto avancer = [&](std::string texte, std::size_t index, bool attente = false) {
        rappel({EvenementNettoyage::Avancement{std::move(texte), static_cast<float>(index) / diviseur, attente}});
    };
    auto publier = [&](const ArticleNettoyage& a, ResultatArticle r) {
        r.id = a.id;
        if (r.octets) total += *r.octets;
        rappel({EvenementNettoyage::Resultat{std::move(r)}});
    };

    if (!mode_nettoyage) {
        for (std::size_t i = 0; i < articles.size() && !annule(); ++i) {
            const auto& a = articles[i];
            avancer("Analyse : " + a.titre, i);
            auto bloque = programme_bloquant(a, en_cours);
            publier(a, bloque ? std::move(*bloque) : analyser(a, annuler, env));
        }
        return total;
    }

    std::vector<const ArticleNettoyage*> admin;
    std::size_t index = 0;
    for (const auto& a : articles) {
        if (a.genre == GenreArticle::CommandeAdmin) {
            admin.push_back(&a);
            continue;
        }
        if (annule()) return total;
        avancer("Nettoyage : " + a.titre, index++);
        auto bloque = programme_bloquant(a, en_cours);
        publier(a, bloque ? std::move(*bloque) : nettoyer(a, annuler));
    }
    if (admin.empty() || annule()) return total;
    avancer("Autorisation administrateur…", index, true);
    // A blocked administrator item stays out of the batch.
    std::vector<const ArticleNettoyage*> lot;
    for (const auto* a : admin) {
        if (auto bloque = programme_bloquant(*a, en_cours)) publier(*a, std::move(*bloque));
        else lot.push_back(a);
    }
    auto resultats = lot_administrateur(lot, pkexec_permis, annuler, env);
    if (!resultats) return total;
    for (std::size_t i = 0; i < lot.size(); ++i) publier(*lot[i], std::move((*resultats)[i]));
    return total;
}

}  // namespace nettoyage

std::uint64_t executer_nettoyage(bool nettoyage, const std::vector<ArticleNettoyage>& articles,
                                 const RappelNettoyage& rappel, bool pkexec_permis, const std::atomic<bool>* annuler) {
    return nettoyage::executer(nettoyage, articles, rappel, pkexec_permis, annuler,
                               nettoyage::Environnement::reels());
}

std::optional<ResultatArticle> programme_bloquant(const ArticleNettoyage& article,
                                                  const std::set<std::string>& en_cours) {
    for (const auto& programme : article.programmes) {
        if (!en_cours.contains(programme)) continue;
        ResultatArticle r;
        r.texte = remplir("Ignoré — fermez {}", {article.nom_programme});
        r.lignes = {article.nom_programme};
        r.etat = EtatArticle::Avertissement;
        r.octets = 0;
        r.id = article.id;
        return r;
    }
    return std::nullopt;
}

void rappel_analyse_nettoyage(const std::vector<std::string>& ids, ResultatsAnalyse& resultats,
                              EvenementNettoyage evenement) {
    const auto* r = std::get_if<EvenementNettoyage::Resultat>(&evenement.valeur);
    if (!r) return;
    const auto trouve = std::find(ids.begin(), ids.end(), r->resultat.id);
    if (trouve == ids.end()) return;
    const auto position = static_cast<std::size_t>(trouve - ids.begin());
    std::lock_guard verrou(resultats.verrou);
    // The launcher sizes the list to the items; anything else is a broken invariant.
    if (position >= resultats.tailles.size()) std::abort();
    resultats.tailles[position] = r->resultat.octets.value_or(0);
    if (resultats.laisses.size() < resultats.tailles.size()) resultats.laisses.resize(resultats.tailles.size());
    // The analysis warns only of an item skipped while its program runs, whose
    // line names the program: nothing was left aside there.
    if (r->resultat.etat != EtatArticle::Avertissement) resultats.laisses[position] = r->resultat.lignes;
}

void rappel_nettoyage(Progression& progression, EvenementNettoyage evenement) {
    if (auto* a = std::get_if<EvenementNettoyage::Avancement>(&evenement.valeur)) {
        progression.en_attente = a->attente;
        progression.definir_etape(std::move(a->texte));
    } else {
        const auto& r = std::get<EvenementNettoyage::Resultat>(evenement.valeur).resultat;
        progression.fait.fetch_add(r.octets.value_or(0));
    }
}

void fil_analyse_nettoyage(std::vector<ArticleNettoyage> articles, std::shared_ptr<ResultatsAnalyse> resultats,
                           std::shared_ptr<std::atomic<bool>> finie) {
    std::vector<std::string> ids;
    for (const auto& a : articles) ids.push_back(a.id);
    executer_nettoyage(
        false, articles, [&](EvenementNettoyage e) { rappel_analyse_nettoyage(ids, *resultats, std::move(e)); }, false);
    finie->store(true);
}

void fil_nettoyage(std::vector<ArticleNettoyage> articles, std::shared_ptr<Progression> progression,
                   std::shared_ptr<EmplacementNettoyage> bilan) {
    GardeEveil garde = empecher_veille();
    BilanNettoyage fin;
    const std::uint64_t total = executer_nettoyage(
        true, articles,
        [&](EvenementNettoyage e) {
            // Each item's own words are kept for the page that follows the job.
            if (const auto* r = std::get_if<EvenementNettoyage::Resultat>(&e.valeur))
                fin.resultats.push_back(r->resultat);
            rappel_nettoyage(*progression, std::move(e));
        },
        true, &progression->annuler);
    progression->fait.store(total);
    const bool coupe = std::any_of(fin.resultats.begin(), fin.resultats.end(), [](const ResultatArticle& r) {
        return std::find(r.lignes.begin(), r.lignes.end(), nettoyage::ligne_interrompu) != r.lignes.end();
    });
    fin.liberes = total;
    fin.annule = progression->annuler.load() && (coupe || fin.resultats.size() < articles.size());
    if (bilan) bilan->deposer(std::move(fin));
    progression->conclure(std::nullopt);
    relacher_veille(garde);
}

}  // namespace bv
