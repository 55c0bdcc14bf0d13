#include "restauration/travail.hpp"

#include <unistd.h>

#include "commun/chemins.hpp"
#include "commun/processus.hpp"
#include "commun/texte.hpp"
#include "reglages/utilitaires.hpp"
#include "restauration/windows.hpp"
#include "veille/veille.hpp"

namespace bv {

namespace {

bool est_msstore(std::string_view source) {
    if (source.size() != 7) return false;
    for (std::size_t i = 0; i < 7; ++i) {
        char c = source[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "msstore"[i]) return false;
    }
    return true;
}

// winget's progress bars and spinner frames.
bool ligne_de_progression(std::string_view ligne) {
    if (ligne.find("█") != std::string_view::npos || ligne.find("▒") != std::string_view::npos) return true;
    return ligne.find_first_not_of(" -\\|/") == std::string_view::npos;
}

constexpr int attente_ms = 100;

}  // namespace

std::vector<std::string> commande_winget(const fs::path& winget, const Paquet& paquet) {
    return {winget.string(),
            "install",
            "--id",
            paquet.id,
            "--exact",
            "--silent",
            "--accept-package-agreements",
            "--accept-source-agreements",
            "--disable-interactivity",
            "--source",
            est_msstore(paquet.source) ? "msstore" : "winget"};
}

InstallationWinget installer_paquet_winget(const Paquet& paquet, Progression& progression) {
    InstallationWinget resultat{paquet.nom, paquet.id, paquet.version, paquet.source, StatutInstallation::Echec, ""};
    // The id comes from the migration folder: one that winget could read as an
    // option, or that is no package id at all, never reaches its command line.
    if (!id_winget_valide(paquet.id)) {
        resultat.message = "identifiant de paquet refusé";
        return resultat;
    }
    const auto winget = trouver_winget();
    if (!winget) {
        resultat.message = "winget absent";
        return resultat;
    }
    ProcessusEnfant::Options options;
    options.erreur = ProcessusEnfant::Flux::Nul;
    auto enfant = ProcessusEnfant::lancer(commande_winget(*winget, paquet), options);
    if (!enfant.demarre()) {
        resultat.message = enfant.description_erreur();
        return resultat;
    }
    const auto annule = [&] {
        enfant.tuer();
        enfant.attendre();
        resultat.message = "annulé";
        return resultat;
    };

    std::string derniere;
    const auto ligne = [&](std::string_view brute) {
        const std::string propre = sans_blancs(utf8_avec_remplacement(brute));
        if (!ligne_de_progression(propre)) {
            derniere = propre;
            progression.definir_detail(remplir("{} — {}", {paquet.id, premiers_caracteres(propre, 140)}));
        }
        return !progression.annuler.load();
    };
    // winget redraws its bars and spinner over one line, so a lone "\r" ends one
    // too; what it leaves without an end at the very end is one still being drawn.
    if (!lire_lignes(enfant.fd_sortie(), {.drapeau = &progression.annuler, .periode_ms = attente_ms},
                     FinsDeLigne::Toutes, ligne, false))
        return annule();
    enfant.fermer_sortie();
    // winget may keep running after closing its output: keep listening to the flag.
    std::optional<int> etat;
    while (!(etat = enfant.etat_sans_attendre())) {
        if (progression.annuler.load()) return annule();
        ::usleep(attente_ms * 1000);
    }
    const std::int32_t code = ProcessusEnfant::code_de_sortie(*etat);
    if (code == 0) {
        resultat.statut = StatutInstallation::Installe;
        return resultat;
    }
    resultat.message = remplir("code {} — {}", {std::to_string(code), premiers_caracteres(derniere, 160)});
    return resultat;
}

void fil_restauration_windows(TravailRestauration travail) {
    GardeEveil garde = empecher_veille();
    Progression& progression = *travail.progression;
    // With nothing to install, the window measured the files just before: a
    // second measure would walk the whole migration folder once more.
    const bool mesure = !progression.en_logiciels.load() && progression.total.load() > 0;
    std::vector<InstallationWinget> installations;
    const std::size_t n = travail.paquets_winget.size();
    for (std::size_t i = 0; i < n && !progression.annuler.load(); ++i) {
        const Paquet& paquet = travail.paquets_winget[i];
        progression.definir_etape(
            remplir("Installation : {}  ({} sur {})",
                    {paquet.nom.empty() ? paquet.id : paquet.nom, std::to_string(i + 1), std::to_string(n)}));
        installations.push_back(installer_paquet_winget(paquet, progression));
        if (installations.back().statut == StatutInstallation::Echec) progression.echecs_logiciels.fetch_add(1);
        progression.fait.store(i + 1);
    }

    progression.en_logiciels.store(false);
    progression.fait.store(0);
    if (!mesure || n > 0)
        progression.total.store(taille_a_restaurer(travail.dossier, travail.manifeste.elements, travail.cles));
    auto rapport = restaurer_sur_windows(travail.dossier, travail.manifeste, travail.cles, travail.profil_cible,
                                         travail.session_courante, travail.code, progression);
    {
        std::lock_guard verrou(travail.resultat->verrou);
        if (rapport)
            travail.resultat->valeur.emplace(FinRestauration{std::move(*rapport), std::move(installations)});
        else
            travail.resultat->valeur.emplace(echec(texte_restauration_annulee));
    }
    progression.conclure(rapport ? std::nullopt : std::optional<std::string>(texte_restauration_annulee));
    relacher_veille(garde);
}

}  // namespace bv
