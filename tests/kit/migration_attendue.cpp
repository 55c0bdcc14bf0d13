/*
 * Compares a migration folder with what the Windows profile says a capture must hold. It reads the
 * folder's manifest and controle.json with the project's readers and recomputes hashes with the
 * external b3sum program. `ecarts_migration` gathers one message per difference instead of
 * stopping at the first. The other helpers build minimal manifests, or add an "Autres" element
 * with its file, hash and manifest entry to an existing folder.
 */
#include "kit/migration_attendue.hpp"

#include <cmath>
#include <map>

#include "commun/chemins.hpp"
#include "kit/dossier_essai.hpp"
#include "modele/empreinte.hpp"
#include "modele/manifeste.hpp"

namespace bv::essai {

namespace {

// Quotes for a shell: each ' becomes '\'', so l'été becomes 'l'\''été'.
std::string entre_apostrophes(const std::string& texte) {
    std::string cite = "'";
    for (const char c : texte) {
        if (c == '\'')
            cite += "'\\''";
        else
            cite += c;
    }
    return cite + "'";
}

}  // namespace

std::vector<std::string> fichiers_avec_extrait(const fs::path& dossier, std::string_view secret,
                                               std::size_t longueur) {
    std::vector<std::string> trouves;
    // Every run of `longueur` bytes of `secret` is searched for in each file, and the first hit
    // ends the search for that file. A 40-byte secret with 16 gives 25 probes, while a secret
    // shorter than `longueur` gives none, so nothing is reported.
    for (const auto& entree : fs::recursive_directory_iterator(dossier)) {
        std::error_code erreur;
        // symlink_status keeps links from being followed, so their targets are never read.
        if (!fs::is_regular_file(entree.symlink_status(erreur))) continue;
        const std::string contenu = lire_fichier(entree.path());
        for (std::size_t debut = 0; debut + longueur <= secret.size(); ++debut)
            if (contenu.find(secret.substr(debut, longueur)) != std::string::npos) {
                trouves.push_back(entree.path().lexically_relative(dossier).generic_string());
                break;
            }
    }
    return trouves;
}

std::string b3sum(const fs::path& fichier) {
    // --no-names prints only the hex hash; the trailing newline is then removed so the hash
    // compares equal to the stored text.
    std::string sortie = sortie_de("b3sum --no-names " + entre_apostrophes(fichier.string()));
    while (!sortie.empty() && sortie.back() == '\n') sortie.pop_back();
    return sortie;
}

Controle controle_stocke(const fs::path& dossier) {
    Controle table;
    // An unreadable controle.json gives an empty table, so every expected file then reports "sans
    // empreinte".
    if (const auto lu = lire_controle(dossier))
        lu->pour_chaque([&](std::string_view cle, std::string empreinte) { table.emplace(cle, std::move(empreinte)); });
    return table;
}

std::vector<std::string> ecarts_migration(const fs::path& dossier, const ProfilWindows& profil,
                                          const std::set<std::string>& stockages) {
    std::vector<std::string> ecarts;
    std::map<std::string, const FichierAttendu*> attendus;
    // Keys are the storage name alone when the file's relative path is empty, otherwise
    // "storage/relative"; storages not listed in `stockages` add nothing.
    for (const auto& [stockage, fichiers] : profil.attendus())
        if (stockages.contains(stockage))
            for (const auto& f : fichiers) attendus[f.relatif.empty() ? stockage : stockage + "/" + f.relatif] = &f;
    // The wallpaper is expected only when a readable manifest lists "reglages.fond".
    if (const auto manifeste = lire_manifeste(dossier))
        for (const auto& e : manifeste->elements)
            if (e.id == "reglages.fond") attendus["reglages/fond/fond_ecran.jpg"] = &profil.fond_ecran();

    const Controle controle = controle_stocke(dossier);
    for (const auto& [relatif, fichier] : attendus) {
        const fs::path chemin = joindre_relatif(dossier, relatif);
        if (!fs::is_regular_file(chemin)) {
            ecarts.push_back("absent : " + relatif);
            continue;
        }
        if (lire_fichier(chemin) != fichier->contenu) ecarts.push_back("contenu : " + relatif);
        // Modification times may differ by at most a microsecond.
        if (std::fabs(taille_et_date_modif(chemin).second - fichier->date_modif) > 1e-6)
            ecarts.push_back("date : " + relatif);
        const auto h = controle.find(relatif);
        if (h == controle.end())
            ecarts.push_back("sans empreinte : " + relatif);
        else if (h->second != b3sum(chemin))
            ecarts.push_back("empreinte : " + relatif);
    }
    // A hash for any path not expected is reported, even when no such file exists.
    for (const auto& [relatif, empreinte] : controle)
        if (!attendus.contains(relatif)) ecarts.push_back("empreinte en trop : " + relatif);

    // Here links are followed, and only the manifest and controle files are skipped. Any other
    // stray file, such as a leftover ".qmxpart", is reported as "fichier en trop".
    for (const auto& e : fs::recursive_directory_iterator(dossier)) {
        if (!e.is_regular_file()) continue;
        const std::string relatif = chemin_barres_obliques(e.path().lexically_relative(dossier));
        if (relatif == "manifest.json" || relatif == "controle.json") continue;
        if (!attendus.contains(relatif)) ecarts.push_back("fichier en trop : " + relatif);
    }
    return ecarts;
}

void ajouter_dossier_autre(const fs::path& dossier, const fs::path& origine) {
    // The folder must already hold a readable manifest, since the result of the read is
    // dereferenced directly.
    Manifeste m = *lire_manifeste(dossier);
    ManElement autre;
    autre.id = "autre.0000000001";
    autre.cat = "Autres";
    autre.nom = "Archives";
    autre.prefixes = {"autres/0000000001_Archives"};
    autre.origine = origine.string();
    m.elements.push_back(autre);
    ecrire_fichier(dossier / "autres/0000000001_Archives/releve.txt", "relevé");
    // Existing hashes are kept and the new file's hash is added. The hash is computed on the same
    // text written above, then both JSON files are rewritten.
    Controle controle = controle_stocke(dossier);
    controle["autres/0000000001_Archives/releve.txt"] = blake3_hex("relevé");
    ecrire_fichier(dossier / "controle.json", texte_controle(controle));
    ecrire_fichier(dossier / "manifest.json", texte_manifeste(m));
}

// Uses fixed header fields; each id is also the element's name, in category "Fichiers", with no
// prefixes or origin.
Manifeste manifeste_de(std::vector<std::string> ids) {
    Manifeste m;
    m.app = "qmx-migration";
    m.format = 3;
    m.version = "3.0.0";
    m.mode = "migration";
    m.client = "Client";
    m.tech = "Tech";
    for (auto& id : ids) {
        ManElement e;
        e.id = id;
        e.cat = "Fichiers";
        e.nom = id;
        m.elements.push_back(e);
    }
    return m;
}

}  // namespace bv::essai
