#include "reglages/wifi.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "reglages/dossier_prive.hpp"
#include "reglages/profil_wlan.hpp"
#include "reglages/utilitaires.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

Statut creer_dossier_prive_travail(const fs::path& chemin) {
    std::error_code ec;
    fs::create_directories(chemin, ec);
    if (ec) return echec(texte_errno(ec.value()));
    if (::chmod(chemin.c_str(), 0700) != 0) return echec(texte_errno(errno));
    return {};
}

// The name netsh gave the export file: "<interface>-<profile>.xml".
std::string nom_depuis_fichier(std::string nom) {
    while (nom.ends_with(".xml")) nom.resize(nom.size() - 4);
    const auto tiret = nom.find('-');
    return tiret == std::string::npos ? nom : nom.substr(tiret + 1);
}

// A file's name as a to-do shows it: "Wi-Fi-Maison" for Wi-Fi-Maison.xml.
std::string sans_xml(std::string nom) {
    if (nom.ends_with(".xml")) nom.resize(nom.size() - 4);
    return nom;
}

}  // namespace

Resultat<FichiersGeneres> capturer_wifi(const fs::path& travail, const std::optional<std::string>& code) {
    if (!code_ou_rien(code)) return echec("code de protection requis pour les mots de passe Wi-Fi");
    const fs::path clair = travail / "wifi";
    const fs::path chiffre = travail / "wifi_chiffre";
    if (auto s = creer_dossier_prive_travail(clair); !s) return echec(s.erreur());
    const GardeDossierSecret garde_secret(clair);
    const auto export_netsh =
        lancer_avec_delai({"netsh", "wlan", "export", "profile", "key=clear", "folder=" + texte_chemin(clair)}, 120);

    // The clear exports never outlive this step, whatever happens below.
    struct Nettoyage {
        const fs::path& dossier;
        ~Nettoyage() {
            const Descripteur d(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (d.valide()) effacer_contenu_secret(d.fd());
        }
    } nettoyage{clair};

    // Its exit status says little (no netsh, or one profile it could not export),
    // but a netsh stopped at the time limit or by a signal may have left a profile
    // half written: sealing that would store a lost key as if it were whole. The
    // capture's log says so, since the person expects the networks to follow.
    if (export_netsh.code == -2)
        return echec("export par netsh interrompu (délai dépassé), aucun réseau sauvegardé");
    if (export_netsh.signal != 0)
        return echec(remplir("export par netsh interrompu (arrêté par le signal {}), aucun réseau sauvegardé",
                             {std::to_string(export_netsh.signal)}));

    if (auto s = creer_dossier_prive_travail(chiffre); !s) return echec(s.erreur());
    const int fd = ::open(clair.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return echec(texte_errno(errno));
    const Descripteur liste(fd);
    FichiersGeneres fichiers;
    for (const auto& brut : noms_du_dossier(liste.fd())) {
        const std::string nom = utf8_avec_remplacement(brut);
        auto fichier = ouvrir_sous_fd(liste.fd(), brut, Ouverture::Fichier);
        if (!fichier) return echec(fichier.erreur());
        auto contenu = lire_descripteur(fichier->fd());
        if (!contenu) return echec(contenu.erreur());
        auto scelle = chiffrer(*code, *contenu);
        effacer_secret(*contenu);
        if (!scelle) return echec(scelle.erreur());
        const fs::path cible = chiffre / (nom + ".chiffre");
        if (auto s = ecrire_fichier_entier(cible, *scelle); !s) return echec(s.erreur());
        effacer_secret_sous(liste.fd(), brut);
        fichiers.push_back({cible, remplir("secrets/wifi/{}.chiffre", {nom})});
    }
    return fichiers;
}

std::optional<std::string> nom_profil_wifi(std::string_view xml) {
    auto profil = lire_profil_wlan(xml);
    if (!profil) return std::nullopt;
    if (profil->cle) effacer_secret(*profil->cle);
    if (!profil->nom) return std::nullopt;
    return sans_blancs(*profil->nom);
}

bool wifi_dans_migration(const fs::path& dossier) {
    for (const std::string_view relatif : {"secrets/wifi", "reglages/wifi"})
        if (auto d = ouvrir_sous(dossier, relatif, Ouverture::Dossier); d && !noms_du_dossier(d->fd()).empty())
            return true;
    return false;
}

std::string a_faire_wifi_illisibles(const std::vector<std::string>& noms) {
    return remplir("Wi-Fi dont le profil n'a pas pu être lu, à configurer à la main : {}.",
                   {joindre_premiers(noms, noms.size())});
}

std::string restaurer_wifi_windows(const fs::path& dossier, std::string_view relatif,
                                   const std::optional<std::string>& code, Progression& progression,
                                   std::vector<std::string>& a_faire) {
    const bool avec_code = code_a_essayer(code).has_value();
    std::vector<std::string> ajoutes, illisibles;
    bool ecrit = false;
    auto prive = DossierPrive::creer(modele_wifi);
    if (!prive) {
        progression.journaliser(remplir("Wi-Fi : {}", {prive.erreur()}));
        return "0 réseau(x) ajouté(s)";
    }
    auto source = ouvrir_sous(dossier, relatif, Ouverture::Dossier);
    if (!source && est_lien_refuse(source.erreur())) progression.journaliser(remplir("Wi-Fi : {}", {source.erreur()}));
    std::vector<std::string> noms = source ? noms_du_dossier(source->fd()) : std::vector<std::string>{};
    std::sort(noms.begin(), noms.end());

    for (const auto& brut : noms) {
        std::string nom = brut;
        while (nom.ends_with(".chiffre")) nom.resize(nom.size() - 8);
        const std::string affiche = utf8_avec_remplacement(nom);
        auto lu = ouvrir_sous_fd(source->fd(), brut, Ouverture::Fichier);
        if (!lu && est_lien_refuse(lu.erreur())) {
            progression.journaliser(remplir("Wi-Fi {} : {}", {affiche, lu.erreur()}));
            illisibles.push_back(sans_xml(affiche));
            continue;
        }
        std::string contenu;
        if (avec_code) {
            auto clair = dechiffrer_ou_journaliser(
                lu ? lire_descripteur(lu->fd()) : Resultat<std::string>(echec(lu.erreur())), code, progression,
                [&](const std::string& raison) { return remplir("Wi-Fi {} : {}", {affiche, raison}); });
            if (!clair) {
                illisibles.push_back(sans_xml(affiche));
                continue;
            }
            contenu = std::move(*clair);
        } else if (lu) {
            if (auto octets = lire_descripteur(lu->fd())) contenu = std::move(*octets);
        }
        // What no export writes (a document type, entities, a broken document) is
        // never handed to netsh's parser.
        auto profil = lire_profil_wlan(contenu);
        if (!profil) {
            effacer_secret(contenu);
            progression.journaliser(remplir("Wi-Fi {} : profil illisible", {affiche}));
            illisibles.push_back(sans_xml(affiche));
            continue;
        }
        if (profil->cle) effacer_secret(*profil->cle);
        auto temporaire = prive->ecrire(nom, contenu);
        const std::string nom_reseau = profil->nom ? sans_blancs(*profil->nom) : nom_depuis_fichier(affiche);
        effacer_secret(contenu);
        if (!temporaire) {
            progression.journaliser(remplir("Wi-Fi {} : {}", {affiche, temporaire.erreur()}));
            continue;
        }
        ecrit = true;
        const auto sortie = lancer_avec_delai(
            {"netsh", "wlan", "add", "profile", "filename=" + texte_chemin(*temporaire), "user=all"}, 120);
        prive->supprimer(nom);
        if (sortie.code != 0) {
            progression.journaliser(
                remplir("Wi-Fi {} : {}",
                        {affiche, sans_blancs(premiers_caracteres(sortie.sortie + sortie.sortie_erreur, 120))}));
            continue;
        }
        ajoutes.push_back(nom_reseau);
    }
    if (ecrit)
        if (auto copies = prive->a_faire_copies_anterieures("Réseaux Wi-Fi", "des clés Wi-Fi"))
            a_faire.push_back(std::move(*copies));
    prive->effacer();
    if (!illisibles.empty()) a_faire.push_back(a_faire_wifi_illisibles(illisibles));
    const std::string liste = ajoutes.empty() ? "" : " : " + joindre_premiers(ajoutes, 8);
    return remplir("{} réseau(x) ajouté(s){}", {std::to_string(ajoutes.size()), liste});
}

}  // namespace bv
