/*
 * Turns plain values into the capture pages' texts and start decisions, with no drawing. Per-frame
 * samples go through `ajouter_echantillon`, `debit_echantillons` reads a rate from them, and
 * `ligne_progression` turns that rate into the progress line. `verifier_depart` runs the
 * destination page's checks in a fixed order and builds the close-programs confirmation through
 * `aplatir_groupes` and `filtrer_selon_ensemble`. The other functions are independent formatters;
 * the only shared state is the 8-second window and an empty element list.
 */
#include "ui/calculs_pages.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "commun/affichage.hpp"
#include "commun/chemins.hpp"
#include "commun/texte.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

// Samples older than this, measured from the newest one, are dropped, but the rate always keeps
// two to work with.
constexpr auto fenetre_debit = std::chrono::seconds(8);

// Clamps a double into the uint64 range: zero, negatives and NaN (which fails `> 0`) give 0. The
// limit literal rounds up to 2^64 as a double, so anything that large saturates instead of
// overflowing the cast.
std::uint64_t entier_sature(double valeur) {
    if (!(valeur > 0)) return 0;
    if (valeur >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(valeur);
}

}  // namespace

// The new sample's instant is taken as "now", and samples are assumed to be in time order.
// Example: samples at 0, 3 and 10 s, with a new one at 12 s: 0 and 3 lie more than 8 s back and
// go, leaving 10 and 12. One erase at the front removes them all at once.
void ajouter_echantillon(std::vector<Echantillon>& echantillons, Echantillon nouveau) {
    const auto maintenant = nouveau.instant;
    echantillons.push_back(nouveau);
    std::size_t retires = 0;
    while (echantillons.size() - retires > 2 && maintenant - echantillons[retires].instant > fenetre_debit) ++retires;
    echantillons.erase(echantillons.begin(), echantillons.begin() + static_cast<std::ptrdiff_t>(retires));
}

double debit_echantillons(const std::vector<Echantillon>& echantillons) {
    if (echantillons.size() < 2) return 0;
    const auto& premier = echantillons.front();
    const auto& dernier = echantillons.back();
    // A counter that went down gives no progress rather than an unsigned wrap. Example: 1 000 000
    // more over 4 s gives 250 000 per second.
    const double progres = dernier.fait > premier.fait ? static_cast<double>(dernier.fait - premier.fait) : 0.0;
    // A clock that went backwards, or two samples too close, would give a huge rate.
    const double duree = std::max(std::chrono::duration<double>(dernier.instant - premier.instant).count(), 0.1);
    return progres / duree;
}

std::string ligne_progression(std::uint64_t fait, std::uint64_t total, bool en_programmes,
                              std::optional<double> debit, std::size_t non_copies,
                              std::uint64_t echecs_logiciels) {
    // Taking the larger of done and total keeps the share at or below 100 %. Replacing 0 by 1
    // rules out a division by zero.
    std::uint64_t denominateur = std::max(fait, total);
    if (denominateur == 0) denominateur = 1;
    // The rate is saturated to a whole byte count before it is formatted; with no rate, the line
    // carries no rate part at all.
    const std::string vitesse = debit ? remplir(" — {}/s", {taille_en_texte(entier_sature(*debit))}) : "";
    std::string ligne;
    if (en_programmes) {
        ligne = remplir("{} sur {} logiciel(s)", {std::to_string(fait), std::to_string(denominateur)});
        if (echecs_logiciels > 0) ligne += remplir(" — {} en échec", {std::to_string(echecs_logiciels)});
    } else if (total == 0 || fait >= total) {
        // Nothing measured to do, or the measure passed while the job goes on:
        // a share or a time left would be false.
        ligne = taille_en_texte(fait) + vitesse;
    } else {
        char pourcent[32];
        // Rounded to a whole percent. Example: 250 of 1000 gives "25".
        std::snprintf(pourcent, sizeof pourcent, "%.0f",
                      static_cast<double>(fait) / static_cast<double>(denominateur) * 100.0);
        std::string reste;
        if (debit && *debit > 0) {
            // Time left is what remains divided by the rate. Example: 750 left at 50/s gives 15 s,
            // shown as "0 min 15 s".
            const double secondes = static_cast<double>(denominateur - fait) / *debit;
            const std::uint64_t entieres = entier_sature(secondes);
            char secondes_texte[8];
            // The seconds are always two digits, so 5 s reads "05".
            std::snprintf(secondes_texte, sizeof secondes_texte, "%02u", static_cast<unsigned>(entieres % 60));
            reste = remplir(" — environ {} min {} s restantes", {std::to_string(entieres / 60), secondes_texte});
        }
        ligne = remplir("{} sur {} ({} %){}{}",
                        {taille_en_texte(fait), taille_en_texte(denominateur), pourcent, vitesse, reste});
    }
    // Files not copied are appended in every case, programs mode included.
    if (non_copies > 0) ligne += remplir(" — {} non copié(s)", {std::to_string(non_copies)});
    return ligne;
}

std::string suite_tailles_inconnues(std::size_t inconnues) {
    if (inconnues == 0) return "";
    if (inconnues == 1) return " (plus une taille inconnue)";
    return remplir(" (plus {} tailles inconnues)", {std::to_string(inconnues)});
}

std::string ligne_bilan_nettoyage(const BilanNettoyage& bilan) {
    // An item that freed what it could not count says so: its nothing is not 0 o.
    const auto inconnues = static_cast<std::size_t>(std::count_if(
        bilan.resultats.begin(), bilan.resultats.end(), [](const ResultatArticle& r) { return !r.octets; }));
    return remplir(bilan.annule ? "Nettoyage annulé : {} déjà libérés{}." : "Nettoyage terminé : {} libérés{}.",
                   {taille_en_texte(bilan.liberes), suite_tailles_inconnues(inconnues)});
}

// Example: "été" is 5 bytes; with n 2 the walk stops at byte 2 and returns "té", leaving the
// leading é whole.
std::string fin_de_texte(std::string_view texte, std::size_t n) {
    // Walks back over continuation bytes so that no character is cut in two.
    std::size_t debut = texte.size();
    std::size_t caracteres = 0;
    while (debut > 0 && caracteres < n) {
        --debut;
        while (debut > 0 && (static_cast<unsigned char>(texte[debut]) & 0xC0) == 0x80) --debut;
        ++caracteres;
    }
    return std::string(texte.substr(debut));
}

// The typed code is normalised by dropping dashes, spaces and tabs and upper-casing ASCII letters,
// then compared with what `compte_autrement` counts. A code it cannot count gives none.
std::optional<std::string> compte_different(std::string_view code) {
    auto compte = compte_autrement(code);
    if (!compte) return std::nullopt;
    std::string tape;
    for (const char c : code) {
        if (c == '-' || c == ' ' || c == '\t') continue;
        tape.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    if (tape == *compte) return std::nullopt;
    return compte;
}

std::string grouper_milliers(std::uint64_t nombre) {
    const std::string chiffres = std::to_string(nombre);
    std::string sortie;
    for (std::size_t i = 0; i < chiffres.size(); ++i) {
        // A space goes before each digit that starts a group of three counted from the right.
        // Example: 1234567 has 7 digits, so spaces go before indexes 1 and 4, giving "1 234 567".
        if (i > 0 && (chiffres.size() - i) % 3 == 0) sortie += ' ';
        sortie += chiffres[i];
    }
    return sortie;
}

std::string phrase_verdict(std::string_view verdict) {
    if (verdict == "ok") return "Passage à Linux simple : aucun obstacle détecté.";
    if (verdict == "warn") return "Passage à Linux possible, avec des points d'attention.";
    if (verdict == "inconnu") return "Audit incomplet : les informations sur le matériel n'ont pas pu être lues.";
    // Any verdict other than the three known ones, an empty one included, reads as blocked.
    return "Passage à Linux bloqué en l'état : des prérequis doivent être réglés avant.";
}

std::string resume_audit(std::size_t bloquants, std::size_t a_surveiller, std::size_t sans_equivalent,
                         const std::optional<std::string>& distribution_conseillee) {
    std::string ligne = remplir("{} point(s) bloquant(s), {} à surveiller",
                                {std::to_string(bloquants), std::to_string(a_surveiller)});
    if (sans_equivalent > 0)
        ligne += remplir(" ; {} logiciel(s) sans équivalent", {std::to_string(sans_equivalent)});
    if (distribution_conseillee) ligne += remplir(". Conseillé : {}", {*distribution_conseillee});
    return ligne;
}

std::string libelle_profil(const std::filesystem::path& dossier) {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME is compared as ".", so the "session actuelle" label then depends on
    // how `cle_chemin` treats that path.
    const std::filesystem::path maison = home && *home ? std::filesystem::path(home) : std::filesystem::path(".");
    const std::string nom = nom_de_fichier(dossier);
    if (cle_chemin(dossier) == cle_chemin(maison)) return remplir("{} — session actuelle", {nom});
    return remplir("{}  ({})", {nom, texte_chemin(dossier)});
}

std::vector<std::string> filtrer_selon_ensemble(const std::vector<std::string>& noms,
                                                const std::set<std::string>& ouverts) {
    std::vector<std::string> gardes;
    for (const auto& nom : noms)
        if (ouverts.count(en_minuscules(nom))) gardes.push_back(nom);
    return gardes;
}

std::vector<std::string> aplatir_groupes(const std::vector<Element>& elements, const std::set<std::string>& ouverts) {
    std::vector<std::string> noms;
    for (const auto& element : elements)
        for (auto& nom : filtrer_selon_ensemble(element.programmes, ouverts)) noms.push_back(std::move(nom));
    return noms;
}

std::size_t nombre_chiffres(std::string_view texte) {
    return static_cast<std::size_t>(std::count_if(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The checks run in order: something chosen, then the network fields or the destination folder,
// then the running programs. The first failure is returned as the refusal. An empty decision means
// the job may start.
DecisionDepart verifier_depart(const DemandeDepart& demande,
                               const std::function<std::uint64_t(const std::filesystem::path&)>& espace_libre,
                               const std::function<std::set<std::string>()>& ouverts) {
    static const std::vector<Element> aucun;
    // A null element list counts as an empty choice.
    const auto& choisis = demande.choisis ? *demande.choisis : aucun;
    auto refus = [](std::string texte) { return DecisionDepart{std::move(texte), std::nullopt}; };

    if (choisis.empty() && !demande.export_joint) return refus("Coche au moins un élément.");

    if (demande.vers_reseau) {
        if (sans_blancs(demande.adresse).empty())
            return refus("Choisis le nouveau PC (bouton Chercher) ou tape son adresse IP.");
        // Only the digits are counted, so "123-456" passes and a code of five digits fails.
        if (nombre_chiffres(demande.code_saisi) != 6)
            return refus("Entre le code à 6 chiffres affiché sur le nouveau PC.");
    } else {
        const std::string destination = sans_blancs(demande.dossier_destination);
        // A folder typed that is not there (a mistyped path, a disk not plugged
        // in) is named: "choose a folder" would not say what is wrong with this one.
        struct stat etat {};
        const bool vu = !destination.empty() && ::stat(destination.c_str(), &etat) == 0;
        // errno is read only after a failed stat on a non-empty path. Any other stat error falls
        // through to the generic message below.
        if (!destination.empty() && !vu && (errno == ENOENT || errno == ENOTDIR))
            return refus(remplir("Le dossier de destination n'existe pas : {}", {destination}) +
                         "\n\nVérifie le chemin tapé, ou branche le disque, ou choisis un dossier avec « Parcourir… ».");
        if (!vu || !S_ISDIR(etat.st_mode))
            return refus("Choisis le dossier de destination (disque externe, clé USB, NAS…).");
        const std::string dans_copie = "La destination ne peut pas être dans un dossier qu'on copie.";
        for (const auto& element : choisis)
            for (const auto& source : element.sources)
                if (sous_chemin(destination, source.chemin)) return refus(dans_copie);
        if (sous_chemin(destination, demande.dossier_profil)) return refus(dans_copie);

        std::uint64_t necessaire = 0;
        for (const auto& element : choisis) necessaire += element.taille_estimee.value_or(0);
        const std::uint64_t libre = espace_libre(destination);
        // A 2 % margin is added. Example: 5 000 needed requires at least 5 100 free. A free size
        // of 0 means unknown and skips the check.
        if (libre != 0 && libre < necessaire + necessaire / 50)
            return refus(remplir("Pas assez d'espace : {} nécessaires, {} libres.",
                                 {taille_en_texte(necessaire), taille_en_texte(libre)}));
    }

    // Other profiles are only read, not in use, so the running programs are never asked for them.
    if (!demande.session_actuelle) return {};
    std::vector<std::string> a_fermer = aplatir_groupes(choisis, ouverts());
    if (a_fermer.empty()) return {};
    std::sort(a_fermer.begin(), a_fermer.end());
    // Names are sorted and each is kept once, whichever elements listed them.
    a_fermer.erase(std::unique(a_fermer.begin(), a_fermer.end()), a_fermer.end());
    std::string liste;
    for (const auto& nom : a_fermer) liste += (liste.empty() ? "" : ", ") + nom;
    ConfirmationProgrammes confirmation;
    confirmation.noms = a_fermer;
    // With a Windows snapshot, open programs are only a warning, and a second button lets the job
    // go on without closing them.
    if (demande.cliche_windows) {
        confirmation.texte = remplir("Ces programmes sont ouverts : {}.", {liste}) +
                             "\n\nLeurs fichiers peuvent être copiés tels quels par cliché Windows, mais il vaut mieux "
                             "les fermer pour avoir les dernières modifications.";
        confirmation.avec_second_bouton = true;
    } else {
        confirmation.texte = remplir("Ces programmes doivent être fermés : {}.", {liste}) +
                             "\n\nLes fermer maintenant ? (les travaux non enregistrés seront perdus)";
    }
    return DecisionDepart{std::nullopt, std::move(confirmation)};
}

std::uint64_t trame_de_capture(const char* valeur) {
    constexpr std::uint64_t defaut = 70;
    if (!valeur) return defaut;
    std::string_view texte(valeur);
    if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
    if (texte.empty()) return defaut;
    std::uint64_t trame = 0;
    for (char c : texte) {
        if (c < '0' || c > '9') return defaut;
        const auto chiffre = static_cast<std::uint64_t>(c - '0');
        // Overflow is tested before multiplying, so a number too long for uint64 falls back to 70
        // instead of wrapping. Example: "+12" gives 12 and "12a" gives 70.
        if (trame > (std::numeric_limits<std::uint64_t>::max() - chiffre) / 10) return defaut;
        trame = trame * 10 + chiffre;
    }
    return trame;
}

bool extension_png(std::string_view chemin) {
    // Only '/' separates folders. Example: "a/b.PNG" is true; "png", with no dot, is false.
    const auto barre = chemin.find_last_of('/');
    const std::string_view nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    const auto point = nom.find_last_of('.');
    if (point == std::string_view::npos) return false;
    return en_minuscules(nom.substr(point + 1)) == "png";
}

}  // namespace bv
