#include "vers_linux/installation.hpp"

#include <algorithm>

#include "commun/texte.hpp"
#include "commun/veille.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/rapport.hpp"
#include "vers_linux/restauration_linux.hpp"

namespace bv {

namespace {

// "--" before the name: whatever it holds, it is never read as an option.
constexpr GestionnairePaquets gestionnaires[] = {
    {"apt-get update -q", "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --", "apt"},
    {"true", "dnf install -y -q --", "dnf"},
    {"pacman -Sy --noconfirm", "pacman -S --needed --noconfirm --", "pacman"},
    {"zypper --non-interactive refresh", "zypper --non-interactive install --", "zypper"},
};
constexpr std::string_view familles[] = {"debian", "fedora", "arch", "suse"};

// The last line of a text trimmed at both ends, cut to 100 characters.
std::string derniere_ligne(std::string_view texte) {
    const std::string t = sans_blancs(utf8_avec_remplacement(texte));
    const auto saut = t.rfind('\n');
    std::string ligne = saut == std::string::npos ? t : t.substr(saut + 1);
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    return premiers_caracteres(ligne, 100);
}

std::string paquet_de(const EntreePlan& e) { return e.paquet.empty() ? e.id : e.paquet; }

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
        } else if (sortie.code == 126 || sortie.code == 127) {
            r.message = "mot de passe administrateur refusé";
        } else if (sortie.sortie.find("@@ECHEC " + paquet) != std::string::npos) {
            r.message = "le gestionnaire de paquets a refusé";
        } else {
            r.message = derniere_ligne(sortie.sortie_erreur);
            if (r.message.empty()) r.message = "non lancé";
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
    r.message = derniere_ligne(tout);
    return r;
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
        } else {
            progression.definir_detail(
                remplir("{} paquet(s) : mot de passe administrateur demandé…", {std::to_string(paquets.size())}));
            std::vector<std::string> noms;
            for (const auto& e : paquets) noms.push_back(e.paquet);
            const auto sortie = lancer_avec_delai({pkexec, "sh", "-c", script_installation(*g, noms)}, delai_pkexec);
            const auto r = resultats_paquets(paquets, g->nom, sortie);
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
