#include "vers_linux/installation.hpp"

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

std::string paquet_de(const EntreePlan& e) { return e.paquet.empty() ? e.id : e.paquet; }

// Why the administrator run gave no word on a package. pkexec ends with 126 when
// the person closed its dialog and with 127 when the authentication failed or
// the account may not act as administrator (its manual).
std::string raison_sans_marqueur(const SortieCommande& sortie) {
    if (sortie.code == 126)
        return "mot de passe administrateur refusé : demande fermée, relancer pour réessayer";
    if (sortie.code == 127)
        return "mot de passe administrateur refusé : authentification impossible ou compte non autorisé";
    if (sortie.code == -1 && sortie.erreur_lancement == ENOENT)
        return "pkexec absent : installer « pkexec » puis relancer, ou installer à la main";
    if (sortie.code == -1 && sortie.erreur_lancement != 0)
        return remplir("pkexec impossible à lancer : {}", {texte_errno(sortie.erreur_lancement)});
    // The script stops itself just before the run's own limit (timeout's 124).
    if (sortie.code == -2 || sortie.code == 124)
        return "installation arrêtée au bout d'une heure : relancer la restauration pour la finir";
    if (sortie.code == -1) return "script d'installation interrompu : relancer la restauration";
    if (sortie.code != 0)
        return remplir("le script d'installation a échoué (code {}) : relancer la restauration",
                       {std::to_string(sortie.code)});
    return "non lancé";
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
    const std::string boucle = remplir(
        "{} >/dev/null 2>&1; for p in {}; do if {} \"$p\" >/dev/null 2>&1; then echo \"@@OK $p\"; else echo "
        "\"@@ECHEC $p\"; fi; done",
        {g.rafraichir, noms, g.installer});
    // Names hold only letters, digits and "+-._": nothing in them ends the quotes.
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
            r.message = texte_refuse_par_gestionnaire;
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
        r.message = "installation Flatpak arrêtée au bout de 30 minutes : relancer la restauration";
    else if (sortie.code == -1)
        r.message = "installation Flatpak interrompue : relancer la restauration";
    else
        r.message = remplir("l'installation Flatpak a échoué (code {}) : relancer la restauration",
                            {std::to_string(sortie.code)});
    return r;
}

bool flathub_a_exactement(std::string_view id, const SortieCommande& reponse) {
    if (reponse.code != 0) return false;
    // One line, the ref Flathub matched: a partial or different name matches
    // another application, or several.
    const std::string ref = sans_blancs(reponse.sortie);
    return ref.find('\n') == std::string::npos && ref.starts_with("app/" + std::string(id) + "/");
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
                if (resultat.message != texte_refuse_par_gestionnaire) continue;
                if (!paquet_offert(std::string(famille), resultat.paquet))
                    resultat.message = remplir("{} : paquet introuvable dans les dépôts activés",
                                               {texte_refuse_par_gestionnaire});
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
                else
                    r.message = "introuvable sur Flathub, ou Flathub injoignable : vérifier la connexion puis relancer";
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

void fil_restauration_linux(TravailRestauration travail) {
    GardeEveil garde = empecher_veille();
    Progression& progression = *travail.progression;
    auto installations = installer_logiciels_linux(travail.natifs_choisis, travail.flatpaks_choisis,
                                                   travail.plan.distribution.famille, progression);

    progression.en_logiciels.store(false);
    progression.fait.store(0);
    progression.total.store(taille_a_restaurer_linux(travail.dossier, travail.manifeste.elements, travail.cles));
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
