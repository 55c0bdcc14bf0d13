#include "vers_linux/installation.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "commun/chemins.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/rapport.hpp"
#include "veille/veille.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {

namespace {

// "--" before the name: whatever it holds, it is never read as an option.
constexpr GestionnairePaquets gestionnaires[] = {
    {"apt-get update -q", "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --", "apt", "apt-get"},
    {"true", "dnf install -y -q --", "dnf", "dnf"},
    {"pacman -Sy --noconfirm", "pacman -S --needed --noconfirm --", "pacman", "pacman"},
    {"zypper --non-interactive refresh", "zypper --non-interactive install --", "zypper", "zypper"},
};
constexpr std::string_view familles[] = {"debian", "fedora", "arch", "suse"};

constexpr std::string_view texte_refuse_par_gestionnaire = "le gestionnaire de paquets a refusé";
constexpr std::string_view texte_verrou_tenu =
    "le gestionnaire de paquets est occupé par une autre installation : attendre qu'elle se termine, puis relancer "
    "la restauration";
// What the script writes on the error output before each line the package
// manager wrote there for a package it refused.
constexpr std::string_view marque_erreur = "@@ERREUR ";

std::string paquet_de(const EntreePlan& e) { return e.paquet.empty() ? e.id : e.paquet; }

// A line of a tool's output as a reason: trimmed, without its line end, cut to
// 100 characters. The cut is the tool's; our own words before it are whole.
std::string ligne_coupee(std::string_view ligne) {
    std::string l = sans_blancs(utf8_avec_remplacement(ligne));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return sans_blancs(premiers_caracteres(sans_blancs(l), 100));
}

// The last line of a text trimmed at both ends: the tool's own words on why it
// stopped.
std::string derniere_ligne(std::string_view texte) {
    const std::string t = sans_blancs(utf8_avec_remplacement(texte));
    const auto toutes = lignes(t);
    return toutes.empty() ? std::string() : ligne_coupee(toutes.back());
}

// Our reason, then what the tool said, so that a full disk, a held lock or a
// dead mirror each reads as itself.
std::string avec_ligne(std::string raison, std::string_view ligne) {
    return ligne.empty() ? raison : remplir("{} — {}", {raison, ligne});
}

// The error output of the administrator run without the lines the script
// tagged for each package, the others byte for byte.
std::string erreur_du_lancement(std::string_view erreur) {
    std::string reste;
    for (const auto l : lignes(erreur, FinsDeLigne::Lf))
        if (!l.starts_with(marque_erreur)) reste.append(l).append("\n");
    return reste;
}

bool lettre_ou_chiffre(std::string_view texte, std::size_t i) {
    return i < texte.size() && std::isalnum(static_cast<unsigned char>(texte[i]));
}

// Where a line (lower case) says "lock" or "locked" as a word: "could not get
// lock", "is locked", not "blocks" nor a package named "lockdown".
std::size_t mot_verrou(std::string_view ligne) {
    for (auto i = ligne.find("lock"); i != std::string_view::npos; i = ligne.find("lock", i + 1)) {
        if (i > 0 && lettre_ou_chiffre(ligne, i - 1)) continue;
        std::size_t fin = i + 4;
        if (ligne.substr(fin, 2) == "ed") fin += 2;
        if (!lettre_ou_chiffre(ligne, fin)) return i;
    }
    return std::string_view::npos;
}

// Where a line (lower case) names a file system that has no room left, in the
// words of apt, dpkg, dnf, pacman or zypper, or a package database another
// install holds (apt's and dnf's "lock", pacman's "unable to lock database",
// zypper's "is locked"): the end of those words, else nothing.
std::optional<std::size_t> fin_disque_ou_verrou(std::string_view l) {
    for (std::string_view mots : {"no space left on device", "free space", "disk space", "more space", "too full",
                                  "disk quota exceeded"})
        if (const auto i = l.find(mots); i != std::string_view::npos) return i + mots.size();
    if (const auto i = mot_verrou(l); i != std::string_view::npos) return i + 4;
    return std::nullopt;
}

bool nomme_le_verrou(std::string_view l) { return mot_verrou(minuscules_ascii(l)) != std::string_view::npos; }

// An error line of a package manager ("E: …", "Error: …", "error: …"), but not
// apt's closing summary that dpkg failed, which hides why above it.
bool ligne_d_erreur(std::string_view l) {
    if (l.starts_with("e: sub-process ") && l.find("returned an error code") != std::string_view::npos) return false;
    return l.starts_with("e: ") || l.starts_with("error:") || l.starts_with("error ");
}

// Whether the line names the package itself (dpkg's "error processing archive
// …/vlc_3.0.20-0_amd64.deb").
bool nomme_le_paquet(std::string_view l, std::string_view paquet) {
    const std::string nom = minuscules_ascii(paquet);
    for (auto i = l.find(nom); i != std::string_view::npos; i = l.find(nom, i + 1))
        if ((i == 0 || !lettre_ou_chiffre(l, i - 1)) && !lettre_ou_chiffre(l, i + nom.size())) return true;
    return false;
}

// A line cut to 100 characters that keeps in sight the words ending at byte
// `fin`: dpkg says "No space left on device" at the end of a long path, so its
// end is kept rather than its start.
std::string coupee_jusqua(std::string_view ligne, std::size_t fin) {
    std::string l = ligne_coupee(ligne);
    if (l == ligne || fin <= l.size()) return l;
    const std::string entiere = sans_blancs(utf8_avec_remplacement(ligne));
    // Walks back 99 characters from the end, never into the middle of one.
    std::size_t debut = entiere.size();
    for (int n = 0; n < 99 && debut > 0; ++n) {
        --debut;
        while (debut > 0 && (static_cast<unsigned char>(entiere[debut]) & 0xC0) == 0x80) --debut;
    }
    return "…" + sans_blancs(entiere.substr(debut));
}

// The package manager's most telling line for that package, as the script
// tagged it: one that names the full disk or the held lock, else its first
// error line, else one that names the package, else its last line.
std::string ligne_du_gestionnaire(std::string_view erreur, std::string_view paquet) {
    const std::string marque = std::string(marque_erreur) + std::string(paquet) + " ";
    std::vector<std::string> siennes;
    for (const auto l : lignes(erreur, FinsDeLigne::Lf)) {
        if (!l.starts_with(marque)) continue;
        if (std::string texte = sans_blancs(l.substr(marque.size())); !texte.empty())
            siennes.push_back(std::move(texte));
    }
    for (const auto& l : siennes)
        if (const auto fin = fin_disque_ou_verrou(minuscules_ascii(l))) return coupee_jusqua(l, *fin);
    for (const auto& l : siennes)
        if (ligne_d_erreur(minuscules_ascii(l))) return ligne_coupee(l);
    for (const auto& l : siennes)
        if (nomme_le_paquet(minuscules_ascii(l), paquet)) return ligne_coupee(l);
    return siennes.empty() ? std::string() : ligne_coupee(siennes.back());
}

// Why a package the package manager refused failed, with its line: a database
// another install holds is waited for, not retried at once.
std::string raison_du_refus(std::string_view erreur, std::string_view paquet) {
    const std::string ligne = ligne_du_gestionnaire(erreur, paquet);
    if (nomme_le_verrou(ligne)) return avec_ligne(std::string(texte_verrou_tenu), ligne);
    return avec_ligne(std::string(texte_refuse_par_gestionnaire), ligne);
}

// What the run at its time limit said before it was stopped: the limit itself
// is in our reason.
std::string_view sans_delai_depasse(std::string_view erreur) {
    constexpr std::string_view delai = "délai dépassé";
    if (erreur.ends_with(delai)) erreur.remove_suffix(delai.size());
    return erreur;
}

// pkexec's own first line ("Error executing command as another user: Not
// authorized"), the following ones being its boilerplate.
std::string premiere_ligne(std::string_view texte) {
    for (const auto l : lignes(texte, FinsDeLigne::Lf))
        if (std::string trouvee = ligne_coupee(l); !trouvee.empty()) return trouvee;
    return "";
}

// Why the administrator run gave no word on a package, and what the run said.
// pkexec ends with 126 when the person closed its dialog, which a new try can
// mend, and with 127 when the authentication failed: a wrong password, an
// account that is no administrator, no agent to ask; its own line tells which.
std::string raison_sans_marqueur(const SortieCommande& sortie) {
    if (sortie.code == 126) return std::string(texte_demande_fermee);
    if (sortie.code == 127)
        return avec_ligne("mot de passe administrateur refusé",
                          premiere_ligne(erreur_du_lancement(sortie.sortie_erreur)));
    const std::string ligne = derniere_ligne(erreur_du_lancement(sortie.sortie_erreur));
    if (sortie.code == -1 && sortie.erreur_lancement == ENOENT)
        return "pkexec absent : installer « pkexec » puis relancer, ou installer à la main";
    if (sortie.code == -1 && sortie.erreur_lancement != 0)
        return remplir("pkexec impossible à lancer : {}", {texte_errno(sortie.erreur_lancement)});
    // The script stops itself just before the run's own limit (timeout's 124).
    if (sortie.code == -2 || sortie.code == 124)
        return avec_ligne(
            "délai dépassé : installation arrêtée au bout d'une heure, relancer la restauration pour la finir",
            derniere_ligne(erreur_du_lancement(sans_delai_depasse(sortie.sortie_erreur))));
    if (sortie.code == -1)
        return avec_ligne(sortie.signal ? remplir("script d'installation interrompu (arrêté par le signal {})",
                                                  {std::to_string(sortie.signal)})
                                        : std::string("script d'installation interrompu"),
                          ligne);
    if (sortie.code != 0)
        return avec_ligne(remplir("le script d'installation a échoué (code {})", {std::to_string(sortie.code)}),
                          ligne);
    return avec_ligne("non lancé", ligne);
}

// One more software item has ended.
void compter(Progression& progression, const InstallationLinux& resultat) {
    progression.fait.fetch_add(1);
    if (resultat.statut == StatutInstallation::Echec) progression.echecs_logiciels.fetch_add(1);
}

// A line of the administrator run's output: a package's marker counts it and
// says how it ended.
void marqueur_lu(Progression& progression, const std::vector<EntreePlan>& paquets, std::string_view ligne) {
    const bool ok = ligne.starts_with("@@OK ");
    if (!ok && !ligne.starts_with("@@ECHEC ")) return;
    const std::string_view nom = ligne.substr(ok ? 5 : 8);
    const auto e = std::find_if(paquets.begin(), paquets.end(), [&](const EntreePlan& p) { return p.paquet == nom; });
    if (e == paquets.end()) return;
    progression.fait.fetch_add(1);
    if (!ok) progression.echecs_logiciels.fetch_add(1);
    progression.definir_detail(remplir(ok ? "{} : installé" : "{} : échec", {e->label.empty() ? e->paquet : e->label}));
}

}  // namespace

const GestionnairePaquets* gestionnaire_pour(std::string_view famille) {
    for (std::size_t i = 0; i < std::size(familles); ++i)
        if (familles[i] == famille) return &gestionnaires[i];
    return nullptr;
}

std::string script_installation(const GestionnairePaquets& g, const std::vector<std::string>& paquets,
                                unsigned limite) {
    std::string noms;
    for (const auto& p : paquets) noms += (noms.empty() ? "" : " ") + p;
    // The package manager's error output of each package is kept in memory (a
    // full disk has no room for a file) and, when it refuses the package, passed
    // on tagged with the package's name: its last line says why.
    const std::string boucle = remplir(
        "{} >/dev/null 2>&1; for p in {}; do if e=$({} \"$p\" 2>&1 >/dev/null); then echo \"@@OK $p\"; else "
        "echo \"@@ECHEC $p\"; printf \"%s\\n\" \"$e\" | sed \"s/^/{}$p /\" >&2; fi; done",
        {g.rafraichir, noms, g.installer, marque_erreur});
    // Names hold only letters, digits and "+-._": nothing in them ends the quotes
    // or means anything to sed.
    return remplir("echo {}; timeout -k 20 {} sh -c '{}'", {marque_autorise, std::to_string(limite), boucle});
}

std::vector<InstallationLinux> resultats_paquets(const std::vector<EntreePlan>& paquets, std::string_view gestionnaire,
                                                 const SortieCommande& sortie) {
    std::vector<InstallationLinux> resultats;
    for (const auto& e : paquets) {
        const std::string paquet = paquet_de(e);
        InstallationLinux r{e.label, paquet, std::string(gestionnaire), StatutInstallation::Echec, ""};
        const std::string ok = "@@OK " + paquet;
        if (sortie.sortie.find(ok + "\n") != std::string::npos || sortie.sortie.ends_with(ok)) {
            r.statut = StatutInstallation::Installe;
        } else if (sortie.code != 126 && sortie.code != 127 &&
                   sortie.sortie.find("@@ECHEC " + paquet) != std::string::npos) {
            r.message = raison_du_refus(sortie.sortie_erreur, paquet);
        } else {
            r.message = raison_sans_marqueur(sortie);
        }
        resultats.push_back(std::move(r));
    }
    return resultats;
}

InstallationLinux resultat_flatpak(const EntreePlan& application, const SortieCommande& sortie) {
    InstallationLinux r{application.label, application.id, "flatpak", StatutInstallation::Installe, ""};
    if (sortie.code == 0) return r;
    const std::string tout = sortie.sortie + sortie.sortie_erreur;
    if (tout.find("already installed") != std::string::npos) {
        r.statut = StatutInstallation::DejaPresent;
        return r;
    }
    r.statut = StatutInstallation::Echec;
    if (sortie.code == -1 && sortie.erreur_lancement == ENOENT)
        r.message = "flatpak absent : installer le paquet « flatpak » puis relancer la restauration";
    else if (sortie.code == -1 && sortie.erreur_lancement != 0)
        r.message = remplir("flatpak impossible à lancer : {}", {texte_errno(sortie.erreur_lancement)});
    else if (sortie.code == -2)
        r.message = avec_ligne(
            "délai dépassé : installation Flatpak arrêtée au bout de 30 minutes, relancer la restauration pour la finir",
            derniere_ligne(sans_delai_depasse(tout)));
    else if (sortie.code == -1)
        r.message = avec_ligne(sortie.signal ? remplir("installation Flatpak interrompue (arrêtée par le signal {})",
                                                       {std::to_string(sortie.signal)})
                                             : std::string("installation Flatpak interrompue"),
                               derniere_ligne(tout));
    else
        r.message = avec_ligne(remplir("l'installation Flatpak a échoué (code {})", {std::to_string(sortie.code)}),
                               derniere_ligne(tout));
    return r;
}

bool flathub_a_exactement(std::string_view id, const SortieCommande& reponse) {
    if (reponse.code != 0) return false;
    // One line, the ref Flathub matched: a partial or different name matches
    // another application, or several.
    const std::string ref = sans_blancs(reponse.sortie);
    return ref.find('\n') == std::string::npos && ref.starts_with("app/" + std::string(id) + "/");
}

std::optional<std::string> obstacle_paquets(std::string_view famille, const std::string& pkexec) {
    const GestionnairePaquets* g = gestionnaire_pour(famille);
    if (!g) return std::nullopt;
    if (!programme_present(g->programme))
        return remplir("Gestionnaire de paquets absent ({}) : les paquets ne peuvent pas être installés "
                       "automatiquement ; les installer à la main.",
                       {g->programme});
    if (::access(pkexec.c_str(), X_OK) != 0)
        return "pkexec absent : les paquets ne peuvent pas être installés automatiquement ; installer « pkexec » "
               "avant de les cocher, ou les installer à la main.";
    return std::nullopt;
}

std::vector<InstallationLinux> installer_logiciels_linux(const std::vector<EntreePlan>& natifs,
                                                         const std::vector<EntreePlan>& flatpaks,
                                                         std::string_view famille, Progression& progression,
                                                         const std::string& pkexec) {
    std::vector<InstallationLinux> resultats;
    if (natifs.empty() && flatpaks.empty()) return resultats;
    progression.definir_etape(
        remplir("Installation de {} logiciel(s)", {std::to_string(natifs.size() + flatpaks.size())}));

    // Only names of the package managers' own form reach the administrator's
    // script: nothing an option, a shell or a pattern could make more of. The
    // plan's entries are the names the availability check found exactly.
    std::vector<EntreePlan> paquets;
    for (const auto& e : natifs)
        if (nom_paquet_valide(e.paquet)) paquets.push_back(e);
    if (!paquets.empty()) {
        const GestionnairePaquets* g = gestionnaire_pour(famille);
        if (!g) {
            for (const auto& e : paquets) {
                resultats.push_back(
                    {e.label, paquet_de(e), "?", StatutInstallation::Echec, "gestionnaire de paquets inconnu"});
                compter(progression, resultats.back());
            }
        } else if (!programme_present(g->programme)) {
            // Nothing to ask a password for: the script would only fail each package.
            for (const auto& e : paquets) {
                resultats.push_back({e.label, paquet_de(e), std::string(g->nom), StatutInstallation::Echec,
                                     remplir("gestionnaire de paquets absent ({}) : installer ce logiciel à la main",
                                             {g->programme})});
                compter(progression, resultats.back());
            }
        } else {
            progression.definir_detail(
                remplir("{} paquet(s) : mot de passe administrateur demandé…", {std::to_string(paquets.size())}));
            std::vector<std::string> noms;
            for (const auto& e : paquets) noms.push_back(e.paquet);
            const std::uint64_t fait_avant = progression.fait.load();
            const std::uint64_t echecs_avant = progression.echecs_logiciels.load();
            // The run takes up to an hour: each package is counted as the script
            // says it ended, not all of them at its end.
            // Until the script says it runs, pkexec waits for the password:
            // "Annuler", or the program's end, withdraws the request. Once
            // authorised, the run is root's and goes on to its own limit.
            std::atomic<bool> autorise{false};
            DecoupeLignes decoupe;
            const auto suivi = [&](std::string_view morceau) {
                decoupe.ajouter(morceau, [&](std::string_view ligne) {
                    if (ligne == marque_autorise) autorise = true;
                    marqueur_lu(progression, paquets, ligne);
                    return true;
                });
            };
            const auto sortie =
                lancer_avec_delai({pkexec, "sh", "-c", script_installation(*g, noms)}, delai_pkexec, {}, suivi,
                                  [&] { return progression.annuler.load() && !autorise.load(); });
            auto r = resultats_paquets(paquets, g->nom, sortie);
            if (progression.annuler.load() && !autorise.load())
                for (auto& resultat : r) resultat.message = std::string(texte_demande_retiree);
            // The results decide: packages the run ended without a word on count too.
            progression.fait.store(fait_avant + r.size());
            progression.echecs_logiciels.store(
                echecs_avant + std::uint64_t(std::count_if(r.begin(), r.end(), [](const InstallationLinux& i) {
                    return i.statut == StatutInstallation::Echec;
                })));
            // A refusal is most often a name the repositories no longer have (the
            // lists were just refreshed): the offer query says so.
            for (auto& resultat : r) {
                if (!resultat.message.starts_with(texte_refuse_par_gestionnaire)) continue;
                if (!paquet_offert(std::string(famille), resultat.paquet))
                    resultat.message =
                        avec_ligne(remplir("{} : paquet introuvable dans les dépôts activés",
                                           {texte_refuse_par_gestionnaire}),
                                   ligne_du_gestionnaire(sortie.sortie_erreur, resultat.paquet));
            }
            resultats.insert(resultats.end(), r.begin(), r.end());
        }
    }

    std::vector<EntreePlan> applications;
    for (const auto& e : flatpaks)
        if (id_flatpak_valide(e.id)) applications.push_back(e);
    if (!applications.empty()) {
        // Each of the person's own runs ends at "Annuler"; what is left is not installed.
        const Retrait annule = [&] { return progression.annuler.load(); };
        progression.definir_detail("Flatpak : ajout du dépôt Flathub…");
        if (!annule())
            lancer_avec_delai({"flatpak", "remote-add", "--user", "--if-not-exists", "flathub", depot_flathub}, 120,
                              {}, {}, annule);
        for (std::size_t i = 0; i < applications.size(); ++i) {
            const auto& a = applications[i];
            if (annule()) {
                resultats.push_back({a.label, a.id, "flatpak", StatutInstallation::Echec, "installation annulée"});
                compter(progression, resultats.back());
                continue;
            }
            progression.definir_detail(remplir("Flatpak : {} ({} sur {})",
                                               {a.label, std::to_string(i + 1), std::to_string(applications.size())}));
            // The id comes from the old PC's list: only an application Flathub has
            // under exactly that id is installed, never what a partial name matches.
            const auto reponse = lancer_avec_delai(
                {"flatpak", "remote-info", "--user", "--app", "--show-ref", "flathub", a.id}, 120, {}, {}, annule);
            if (!flathub_a_exactement(a.id, reponse)) {
                InstallationLinux r{a.label, a.id, "flatpak", StatutInstallation::Echec, ""};
                if (reponse.code == -1 && reponse.erreur_lancement == ENOENT)
                    r.message = resultat_flatpak(a, reponse).message;
                else if (reponse.code == 0)
                    // Flathub answered, with another application: a new try finds the same.
                    r.message = "introuvable sur Flathub";
                else
                    r.message =
                        avec_ligne("introuvable sur Flathub, ou Flathub injoignable : vérifier la connexion puis relancer",
                                   derniere_ligne(reponse.sortie + reponse.sortie_erreur));
                resultats.push_back(std::move(r));
                compter(progression, resultats.back());
                continue;
            }
            const auto sortie = lancer_avec_delai(
                {"flatpak", "install", "--user", "-y", "--noninteractive", "flathub", a.id}, 1800, {}, {}, annule);
            resultats.push_back(resultat_flatpak(a, sortie));
            if (annule() && resultats.back().statut == StatutInstallation::Echec)
                resultats.back().message = "installation annulée";
            compter(progression, resultats.back());
        }
    }
    return resultats;
}

void passer_aux_fichiers(Progression& progression, bool apres_logiciels,
                         const std::function<std::uint64_t()>& mesurer) {
    // On a slow disk the measure takes a while: neither the install texts nor a
    // count of software read as bytes stand meanwhile.
    if (apres_logiciels) {
        progression.definir_etape("Préparation de la restauration…");
        progression.definir_detail("Mesure des fichiers à restaurer…");
        progression.fait.store(progression.total.load());
    }
    // With nothing installed, the window measured the files just before: a
    // second measure would walk the whole migration folder once more.
    const bool mesure = !apres_logiciels && !progression.en_logiciels.load() && progression.total.load() > 0;
    const std::uint64_t octets = mesure ? progression.total.load() : mesurer();
    progression.total.store(octets);
    progression.fait.store(0);
    progression.en_logiciels.store(false);
}

std::optional<std::string> a_faire_logiciels(const std::vector<InstallationLinux>& installations,
                                             const std::filesystem::path& dossier) {
    std::string noms;
    bool demande_fermee = false;
    for (const auto& i : installations) {
        if (i.statut != StatutInstallation::Echec) continue;
        noms += (noms.empty() ? "" : ", ") + (i.nom.empty() ? i.paquet : i.nom);
        demande_fermee = demande_fermee || i.message == texte_demande_fermee;
    }
    if (noms.empty()) return std::nullopt;
    std::string ligne = remplir("Logiciels non installés : {} (la raison de chacun est dans la liste des logiciels).",
                                {noms});
    // Closing the password dialog is mended by the same run: the person is told
    // which, and from where.
    if (demande_fermee)
        ligne += remplir(" Pour les installer : Accueil > « Restaurer sur ce PC Linux » > « Depuis un dossier », "
                         "choisir {}, ne cocher que ces logiciels, puis « Restaurer » et entrer le mot de passe "
                         "administrateur.",
                         {texte_chemin(dossier)});
    return ligne;
}

void fil_restauration_linux(TravailRestauration travail) {
    GardeEveil garde = empecher_veille();
    Progression& progression = *travail.progression;
    auto installations = installer_logiciels_linux(travail.natifs_choisis, travail.flatpaks_choisis,
                                                   travail.plan.distribution.famille, progression);

    // A cancel during the installs ends the restore before its first file.
    std::optional<RapportRestauration> rapport;
    if (!progression.annuler.load()) {
        passer_aux_fichiers(progression, !travail.natifs_choisis.empty() || !travail.flatpaks_choisis.empty(), [&] {
            return taille_a_restaurer_linux(travail.dossier, travail.manifeste.elements, travail.cles);
        });
        rapport = restaurer_sur_linux(travail.dossier, travail.manifeste, travail.cles, travail.profil_cible,
                                      travail.code, progression);
    }
    {
        std::lock_guard verrou(travail.resultat->verrou);
        if (rapport) {
            rapport->plan = travail.plan;
            if (auto ligne = a_faire_logiciels(installations, travail.dossier))
                rapport->a_faire.insert(rapport->a_faire.begin(), std::move(*ligne));
            FinRestauration fin;
            fin.rapport = std::move(*rapport);
            fin.installations_linux = std::move(installations);
            travail.resultat->valeur.emplace(std::move(fin));
        } else {
            travail.resultat->valeur.emplace(echec(texte_restauration_annulee));
        }
    }
    progression.conclure(rapport ? std::nullopt : std::optional<std::string>(texte_restauration_annulee));
    relacher_veille(garde);
}

}  // namespace bv
