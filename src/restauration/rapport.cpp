/*
 * Sizes and filters the elements a restore selected, decrypts the exported site passwords into a
 * private folder, and closes the run's report. The Linux helpers leave out every id that
 * propre_a_windows marks, so taille_a_restaurer_linux measures only what remains.
 * taille_a_restaurer sums the stored paths that taille_stockee opens below the migration folder.
 * dechiffrer_mots_de_passe adds clear files and to-dos to the report, and
 * effacer_mots_de_passe_clairs later wipes those files. terminer_rapport runs once the copies are
 * done: it moves the copy context's lists into the report and makes every control character in the
 * report's texts visible.
 */
#include "restauration/rapport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "commun/arborescence.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/secrets_clairs.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "reglages/dossier_prive.hpp"
#include "reglages/utilitaires.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

// Linear search on each call, so the callers' loops cost elements times keys; a key listed twice
// still selects an element only once.
bool selectionne(const std::vector<std::string>& cles, std::string_view id) {
    return std::find(cles.begin(), cles.end(), id) != cles.end();
}

// Opens the stored path once, of any kind, to learn what it is. A regular file counts its st_size.
// A folder has the octets of all its files summed over the whole tree. Anything else, or a path
// that cannot be opened or stat'ed, counts 0.
std::uint64_t taille_stockee(const fs::path& dossier, const std::string& stockage) {
    auto present = ouvrir_sous(dossier, stockage, Ouverture::Quelconque);
    if (!present) return 0;
    struct stat st {};
    if (::fstat(present->fd(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return 0;
    // The first handle was not required to be a folder, and the walk needs one opened as a folder,
    // so the path is opened again; a failure here also counts 0.
    auto racine = ouvrir_sous(dossier, stockage, Ouverture::Dossier);
    if (!racine) return 0;
    std::uint64_t total = 0;
    // The callback returns true to keep walking; only file entries add bytes, so the folders
    // themselves count nothing.
    parcourir_dossiers(racine->fd(), {}, nullptr, [&](const DossierVu&, std::vector<EntreeArbre>& fichiers) {
        for (const auto& f : fichiers) total += f.octets;
        return true;
    });
    return total;
}

// A browser id names a file of the folder: one plain segment only.
bool segment_sur(std::string_view nom) { return verifier_relatif(nom).ok() && nom.find('/') == std::string_view::npos; }

}  // namespace

// Ids match exactly, case included: every id starting with "appdata." and three named Office ids,
// nothing else.
bool propre_a_windows(std::string_view id) {
    return id.starts_with("appdata.") || id == "office.blocs" || id == "office.autocomplete" ||
           id == "office.pensebetes";
}

// Keeps the order of `cles` and any duplicates; only the Windows-only ids are removed.
std::vector<std::string> cles_restaurables_linux(const std::vector<std::string>& cles) {
    std::vector<std::string> gardees;
    for (const auto& c : cles)
        if (!propre_a_windows(c)) gardees.push_back(c);
    return gardees;
}

// Holds pointers into `elements`, which stay valid only while that vector is neither destroyed nor
// resized; the order follows the manifest, not the selection.
std::vector<const ManElement*> elements_restaurables_linux(const std::vector<ManElement>& elements,
                                                           const std::vector<std::string>& cles) {
    std::vector<const ManElement*> gardes;
    for (const auto& e : elements)
        if (selectionne(cles, e.id) && !propre_a_windows(e.id)) gardes.push_back(&e);
    return gardes;
}

// Returns views of each element's nom, so the result must not outlive `elements`.
std::vector<std::string_view> elements_propres_windows(const std::vector<ManElement>& elements,
                                                       const std::vector<std::string>& cles) {
    std::vector<std::string_view> noms;
    for (const auto& e : elements)
        if (selectionne(cles, e.id) && propre_a_windows(e.id)) noms.emplace_back(e.nom);
    return noms;
}

// An element without stored paths adds its recorded taille. One with paths is measured on disk, so
// a path missing from the folder adds 0 rather than its recorded size. For example, stored paths
// of 3 and 5 bytes give 8, whatever e.taille says.
std::uint64_t taille_a_restaurer(const fs::path& dossier, const std::vector<ManElement>& elements,
                                 const std::vector<std::string>& cles) {
    std::uint64_t total = 0;
    for (const auto& e : elements) {
        if (!selectionne(cles, e.id)) continue;
        if (e.prefixes.empty()) {
            total += e.taille;
            continue;
        }
        for (const auto& stockage : e.prefixes) total += taille_stockee(dossier, stockage);
    }
    return total;
}

// An empty filtered selection returns 0 at once; otherwise the same measure runs on the kept keys
// only.
std::uint64_t taille_a_restaurer_linux(const fs::path& dossier, const std::vector<ManElement>& elements,
                                       const std::vector<std::string>& cles) {
    const auto gardees = cles_restaurables_linux(cles);
    return gardees.empty() ? 0 : taille_a_restaurer(dossier, elements, gardees);
}

void dechiffrer_mots_de_passe(const fs::path& dossier, const std::vector<std::string>& mots_de_passe,
                              const std::optional<std::string>& code, SystemeCible cible, Progression& progression,
                              RapportRestauration& rapport) {
    // No listed browser means no to-do and no private folder created.
    if (mots_de_passe.empty()) return;
    // Without a code to try, a single to-do stands for every browser and nothing is written.
    if (!code_a_essayer(code)) {
        rapport.a_faire.emplace_back("Mots de passe des sites : code de protection non fourni, import impossible.");
        return;
    }
    const auto arreter = [&](const std::string& erreur) {
        rapport.lignes.push_back({"Mots de passe des sites", remplir("non déchiffrés ({})", {erreur})});
    };
    auto prive = DossierPrive::creer(modele_mots_de_passe);
    // A private folder that cannot be created ends the step with one report line rather than one
    // log line per browser.
    if (!prive) return arreter(prive.erreur());

    bool ecrit = false;
    for (const auto& id : mots_de_passe) {
        const std::string affiche = libelle_navigateur(id);
        // Checked before the id goes into a path. An id with a slash, or one refused by
        // verifier_relatif, is logged and skipped, and the other browsers still go on.
        if (!segment_sur(id)) {
            progression.journaliser(
                remplir("Mots de passe {} : {}", {affiche, remplir("Chemin refusé : {}", {affiche})}));
            continue;
        }
        auto clair = dechiffrer_ou_journaliser(
            lire_fichier_sous(dossier, remplir("secrets/motsdepasse/{}.csv.chiffre", {id})), code, progression,
            [&](const std::string& raison) { return remplir("Mots de passe {} : {}", {affiche, raison}); });
        // An unreadable or undecryptable export yields nothing here, and only this browser is
        // skipped.
        if (!clair) continue;
        const Navigateur* n = navigateur_par_id(id);
        // An id with no known browser falls back to the raw id in the file name.
        const std::string nom = remplir("Mots de passe {}.csv", {n ? n->libelle : std::string_view(id)});
        auto chemin = prive->ecrire(nom, *clair);
        // The clear text is wiped from memory right after the write and before its result is
        // checked, so it is not kept either way.
        effacer_secret(*clair);
        // One export that cannot be written leaves the others to import.
        if (!chemin) {
            progression.journaliser(remplir("Mots de passe {} : {}", {affiche, chemin.erreur()}));
            continue;
        }
        rapport.fichiers_mots_de_passe.push_back({id, *chemin});
        ecrit = true;
    }
    // The import to-do appears only once at least one file exists to import.
    if (!ecrit) return;
    rapport.a_faire.emplace_back(cible == SystemeCible::Windows ? a_faire_import_windows : a_faire_import_linux);
    if (auto copies = prive->a_faire_copies_anterieures("Mots de passe des sites", "des mots de passe"))
        rapport.a_faire.push_back(std::move(*copies));
}

// rmdir fails on a folder that still holds something, so when two files share a folder, only the
// pass for the last one removes it; the result is not checked.
void effacer_mots_de_passe_clairs(const std::vector<FichierMotsDePasse>& fichiers) {
    for (const auto& fichier : fichiers) {
        effacer_fichier_secret(fichier.chemin);
        if (fichier.chemin.has_parent_path()) ::rmdir(fichier.chemin.parent_path().c_str());
    }
}

void terminer_rapport(RapportRestauration& rapport, ContexteCopie& contexte, const Progression& progression) {
    contexte.retirer_restes();
    // The lists are moved, not copied, so the context's non_intacts and non_copies must not be
    // relied on after this call.
    rapport.non_intacts = std::move(contexte.non_intacts);
    rapport.non_copies = std::move(contexte.non_copies);
    if (!contexte.controle_lisible())
        rapport.lignes.push_back({"Vérification des fichiers",
                                  "controle.json absent ou illisible : les fichiers restaurés n'ont pas pu être "
                                  "vérifiés"});
    if (contexte.manquants > 0)
        rapport.lignes.push_back(
            {"Vérification des fichiers",
             remplir("{} fichier(s) listé(s) dans controle.json absent(s) du dossier de migration",
                     {std::to_string(contexte.manquants)})});
    if (contexte.restes > 0)
        rapport.lignes.push_back(
            {"Vérification des fichiers",
             remplir("{} fichier(s) « .qmxpart » absent(s) de controle.json, laissé(s) par une capture interrompue : "
                     "non restauré(s)",
                     {std::to_string(contexte.restes)})});
    if (!contexte.temporaires_laisses.empty()) {
        // joindre_premiers gets the full size, so every leftover name is listed, not just the
        // first few.
        const std::string liste = joindre_premiers(contexte.temporaires_laisses, contexte.temporaires_laisses.size());
        const std::string n = std::to_string(contexte.temporaires_laisses.size());
        rapport.lignes.push_back({"Vérification des fichiers",
                                  remplir("{} fichier(s) « .qmxpart » de cette restauration non supprimé(s)", {n})});
        rapport.a_faire.push_back(remplir("Fichiers « .qmxpart » : {} copie(s) interrompue(s) n'ont pas pu être "
                                          "supprimée(s) ; les supprimer à la main : {}.",
                                          {n, liste}));
    }
    // The journal is copied before the one-line pass below, so its lines are made visible too.
    rapport.journal = progression.journal();
    // Names from the old PC (a network, a printer, a file) may hold line breaks
    // or other controls: each line of the report stays one line as it reads.
    const auto une_ligne = [](std::string& t) { t = controles_visibles(t); };
    for (auto& l : rapport.lignes) {
        une_ligne(l.libelle);
        une_ligne(l.texte);
    }
    for (auto* liste : {&rapport.a_faire, &rapport.non_intacts, &rapport.non_copies, &rapport.journal})
        for (auto& t : *liste) une_ligne(t);
    // Account fields come from the old PC as well, and the report shows them in a table.
    for (auto& c : rapport.comptes)
        for (auto* t : {&c.nom, &c.courriel, &c.genre, &c.serveur}) une_ligne(*t);
}

}  // namespace bv
