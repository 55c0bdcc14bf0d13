#include "vers_linux/installation.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "commun/veille.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/rapport.hpp"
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
// What the script writes on the error output before each line the package
// manager wrote there for a package it refused.
constexpr std::string_view marque_erreur = "@@ERREUR ";

std::string paquet_de(const EntreePlan& e) { return e.paquet.empty() ? e.id : e.paquet; }

// The last line of a text trimmed at both ends, without its line end, cut to
// 100 characters: the tool's own words on why it stopped.
std::string derniere_ligne(std::string_view texte) {
    const std::string t = sans_blancs(utf8_avec_remplacement(texte));
    const auto saut = t.rfind('\n');
    std::string ligne = saut == std::string::npos ? t : t.substr(saut + 1);
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    return sans_blancs(premiers_caracteres(sans_blancs(ligne), 100));
}

// Our reason, then what the tool said, so that a full disk, a held lock or a
// dead mirror each reads as itself.
std::string avec_ligne(std::string raison, std::string_view ligne) {
    return ligne.empty() ? raison : remplir("{} — {}", {raison, ligne});
}

// Calls `ligne` with each line of `texte`, without its "\n".
template <class Rappel>
void pour_chaque_ligne(std::string_view texte, Rappel ligne) {
    for (std::size_t debut = 0; debut < texte.size();) {
        const auto fin = std::min(texte.find('\n', debut), texte.size());
        ligne(texte.substr(debut, fin - debut));
        debut = fin + 1;
    }
}

// The error output of the administrator run without the lines the script
// tagged for each package.
std::string erreur_du_lancement(std::string_view erreur) {
    std::string reste;
    pour_chaque_ligne(erreur, [&](std::string_view l) {
        if (!l.starts_with(marque_erreur)) reste.append(l).append("\n");
    });
    return reste;
}

// The package manager's last line for that package, as the script tagged it.
std::string ligne_du_gestionnaire(std::string_view erreur, std::string_view paquet) {
    const std::string marque = std::string(marque_erreur) + std::string(paquet) + " ";
    std::string ligne;
    pour_chaque_ligne(erreur, [&](std::string_view l) {
        if (!l.starts_with(marque)) return;
        if (std::string texte = derniere_ligne(l.substr(marque.size())); !texte.empty()) ligne = std::move(texte);
    });
    return ligne;
}

// What the run at its time limit said before it was stopped: the limit itself
// is in our reason.
std::string_view sans_delai_depasse(std::string_view erreur) {
    constexpr std::string_view delai = "délai dépassé";
    if (erreur.ends_with(delai)) erreur.remove_suffix(delai.size());
    return erreur;
}

// Why the administrator run gave no word on a package, and what the run said.
// pkexec ends with 126 when the person closed its dialog and with 127 when the
// authentication failed or the account may not act as administrator (its
// manual), which says all there is to say. A new try can help after a refused
// password or a time limit only.
std::string raison_sans_marqueur(const SortieCommande& sortie) {
    if (sortie.code == 126) return "mot de passe administrateur refusé : demande fermée, relancer pour réessayer";
    if (sortie.code == 127) return "mot de passe administrateur refusé, relancer pour réessayer";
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
    return remplir("timeout -k 20 {} sh -c '{}'", {std::to_string(limite), boucle});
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
            r.message = avec_ligne(std::string(texte_refuse_par_gestionnaire),
                                   ligne_du_gestionnaire(sortie.sortie_erreur, paquet));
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
            for (const auto& e : paquets)
                resultats.push_back(
                    {e.label, paquet_de(e), "?", StatutInstallation::Echec, "gestionnaire de paquets inconnu"});
        } else if (!programme_present(g->programme)) {
            // Nothing to ask a password for: the script would only fail each package.
            for (const auto& e : paquets)
                resultats.push_back({e.label, paquet_de(e), std::string(g->nom), StatutInstallation::Echec,
                                     remplir("gestionnaire de paquets absent ({}) : installer ce logiciel à la main",
                                             {g->programme})});
        } else {
            progression.definir_detail(
                remplir("{} paquet(s) : mot de passe administrateur demandé…", {std::to_string(paquets.size())}));
            std::vector<std::string> noms;
            for (const auto& e : paquets) noms.push_back(e.paquet);
            const auto sortie = lancer_avec_delai({pkexec, "sh", "-c", script_installation(*g, noms)}, delai_pkexec);
            auto r = resultats_paquets(paquets, g->nom, sortie);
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
        progression.definir_detail("Flatpak : ajout du dépôt Flathub…");
        lancer_avec_delai({"flatpak", "remote-add", "--user", "--if-not-exists", "flathub", depot_flathub}, 120);
        for (std::size_t i = 0; i < applications.size(); ++i) {
            const auto& a = applications[i];
            progression.definir_detail(remplir("Flatpak : {} ({} sur {})",
                                               {a.label, std::to_string(i + 1), std::to_string(applications.size())}));
            // The id comes from the old PC's list: only an application Flathub has
            // under exactly that id is installed, never what a partial name matches.
            const auto reponse = lancer_avec_delai(
                {"flatpak", "remote-info", "--user", "--app", "--show-ref", "flathub", a.id}, 120);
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
                continue;
            }
            const auto sortie =
                lancer_avec_delai({"flatpak", "install", "--user", "-y", "--noninteractive", "flathub", a.id}, 1800);
            resultats.push_back(resultat_flatpak(a, sortie));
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
    const std::uint64_t octets = mesurer();
    progression.total.store(octets);
    progression.fait.store(0);
    progression.en_logiciels.store(false);
}

void fil_restauration_linux(TravailRestauration travail) {
    GardeEveil garde = empecher_veille();
    Progression& progression = *travail.progression;
    auto installations = installer_logiciels_linux(travail.natifs_choisis, travail.flatpaks_choisis,
                                                   travail.plan.distribution.famille, progression);

    passer_aux_fichiers(progression, !travail.natifs_choisis.empty() || !travail.flatpaks_choisis.empty(), [&] {
        return taille_a_restaurer_linux(travail.dossier, travail.manifeste.elements, travail.cles);
    });
    auto rapport = restaurer_sur_linux(travail.dossier, travail.manifeste, travail.cles, travail.profil_cible,
                                       travail.code, progression);
    {
        std::lock_guard verrou(travail.resultat->verrou);
        if (rapport) {
            rapport->plan = travail.plan;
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
