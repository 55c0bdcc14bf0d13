/*
 * Builds a migration folder for tests as an older build left it, with the witness and every secret
 * sealed by the external reference script run through python3, not by the program.
 * sceller_comme_avant first seals a fixed witness text in a scratch folder and reads it back as
 * one base64 line for the manifest. It then seals each secret at its relative path and writes
 * controle.json and manifest.json last. Each sealing uses its own temporary DossierEssai, so only
 * the requested files land in `dossier`.
 */
#include "kit/scelle_avant.hpp"

#include <gtest/gtest.h>

#include "kit/dossier_essai.hpp"
#include "modele/manifeste.hpp"

namespace bv::essai {

namespace {

// The script path sits inside single quotes, so a source tree path with spaces still reaches
// python3 as one argument.
const std::string reference = std::string("/usr/bin/python3 '") + BV_SOURCES + "/tests/secret/chiffre_reference.py'";

// `clair` sealed under the empty text into `sortie`.
void sceller(const fs::path& sortie, std::string_view clair) {
    const DossierEssai travail("bv-scelle");
    ecrire_fichier(travail / "clair", clair);
    fs::create_directories(sortie.parent_path());
    int code = -1;
    // stderr is merged into the captured text so that a failed seal shows the script's own message
    // in the assertion.
    const std::string erreurs = sortie_de(reference + " chiffrer '' '" + (travail / "clair").string() + "' '" +
                                              sortie.string() + "' 2>&1",
                                          &code);
    // A failed ASSERT_EQ returns from this helper only; the caller goes on after it.
    ASSERT_EQ(code, 0) << erreurs;
}

}  // namespace

void sceller_comme_avant(const fs::path& dossier, const std::vector<std::string>& elements,
                         const std::vector<std::string>& mots_de_passe,
                         const std::map<std::string, std::string>& secrets) {
    const DossierEssai travail("bv-temoin");
    // The witness text is the format's own, known to every build.
    sceller(travail / "temoin", "QMX-TEMOIN-OK");
    int code = -1;
    // -w0 keeps the base64 on a single line, so it fits the manifest's one string field as is.
    const std::string temoin = sortie_de("base64 -w0 '" + (travail / "temoin").string() + "'", &code);
    ASSERT_EQ(code, 0);
    Manifeste m{.app = "Brenvik Vodezevur",
                .format = 2,
                .version = "3.0.0",
                .mode = "migration",
                .date = "2024-05-02T10:00:00",
                .pc = "ANCIEN-PC",
                .profil = "C:\\Users\\Ana",
                .utilisateur = "Ana",
                .client = "Ana",
                .tech = "Tech"};
    for (const auto& id : elements) {
        // Ids with the 9-character "fichiers." prefix go under "Fichiers" with the prefix cut, so
        // "fichiers.Documents" is shown as "Documents"; any other id is its own name.
        const bool fichiers = id.starts_with("fichiers.");
        m.elements.push_back(ManElement{.id = id,
                                        .cat = fichiers ? "Fichiers" : "Réglages Windows",
                                        .nom = fichiers ? id.substr(9) : id});
    }
    m.temoin = temoin;
    m.mots_de_passe = mots_de_passe;
    for (const auto& [relatif, clair] : secrets) sceller(dossier / relatif, clair);
    ecrire_fichier(dossier / "controle.json", texte_controle({}));
    ecrire_fichier(dossier / "manifest.json", texte_manifeste(m));
}

}  // namespace bv::essai
