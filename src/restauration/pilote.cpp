/*
 * Drives a restore element by element for the system-specific drivers, which supply places and
 * per-kind handling through virtual hooks. `restaurer_elements` sends each element to `fichiers`,
 * `navigateur`, `appdata`, `autre` or `element` according to its id prefix. Only consecutive user
 * folders copy in the background; every other element first waits for those copies. All copies
 * share `contexte_`: counters such as `bases_gardees` and `a_cote` are read before and after a
 * copy to credit results to one element. Outcomes become lines and to-dos in `rapport_`, while
 * `a_part_` keeps names in the aside folder distinct per owner for the whole run.
 */
#include "restauration/pilote.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "reglages/utilitaires.hpp"
#include "reglages/wifi.hpp"
#include "restauration/profils_mozilla.hpp"
#include "secret/protection.hpp"

namespace bv {

// Both tests must pass: the validator accepts the text as a relative path, and there is no '/' in
// it, so the result stays a single component.
bool segment_sur(std::string_view nom) { return verifier_relatif(nom).ok() && nom.find('/') == std::string_view::npos; }

bool est_hex10(std::string_view t) {
    // The length is checked before any digit, so "abc" fails at once and an empty string is never
    // accepted; both letter cases count as hex digits.
    return t.size() == 10 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Every failure (no folder, an empty listing, a file that cannot be opened or read) gives nothing
// rather than a partial wallpaper.
std::optional<FondStocke> lire_fond_stocke(const std::filesystem::path& dossier) {
    auto source = ouvrir_sous(dossier, "reglages/fond", Ouverture::Dossier);
    if (!source) return std::nullopt;
    const auto noms = noms_du_dossier(source->fd());
    if (noms.empty()) return std::nullopt;
    // The file is opened relative to the directory descriptor, not through a rebuilt path, so it
    // is the entry that was just listed.
    auto fichier = ouvrir_sous_fd(source->fd(), noms.front(), Ouverture::Fichier);
    if (!fichier) return std::nullopt;
    auto contenu = lire_descripteur(fichier->fd());
    if (!contenu) return std::nullopt;
    FondStocke fond{noms.front(), std::move(*contenu), 0};
    struct stat st {};
    // The date stays 0 when fstat fails or the time is not after the epoch; otherwise nanoseconds
    // become a fraction, e.g. tv_sec 100 and tv_nsec 250000000 give 100.25.
    if (::fstat(fichier->fd(), &st) == 0 && st.st_mtim.tv_sec > 0)
        fond.date = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    return fond;
}

std::optional<std::string> raison_place_autre(PlaceAutre place, std::string_view lieu) {
    switch (place) {
        case PlaceAutre::Proposee: return std::nullopt;
        case PlaceAutre::Profil: return remplir("{} est le profil entier", {lieu});
        case PlaceAutre::HorsProfil: return remplir("{} n'est pas un dossier du profil", {lieu});
        case PlaceAutre::Cachee: return remplir("{} est un dossier caché du profil", {lieu});
        case PlaceAutre::AppData: return remplir("{} est dans le dossier AppData du profil", {lieu});
    }
    // Reached only by a value outside the listed enumerators, which is treated like a proposed
    // place.
    return std::nullopt;
}

std::string nom_a_part(const std::optional<std::string>& origine, std::string_view stockage, SystemeCible systeme) {
    // Only a Linux target drops leading dots, so ".config" becomes "config" there and stays
    // ".config" on Windows; "..." becomes empty and falls through.
    const auto visible = [systeme](std::string_view nom) {
        if (systeme == SystemeCible::Linux)
            while (nom.starts_with('.')) nom.remove_prefix(1);
        return nom;
    };
    if (origine) {
        const auto segments = segments_windows(*origine);
        const std::string_view nom = segments.empty() ? std::string_view() : visible(segments.back());
        // A last segment ending in ':' is a bare drive such as "D:", which cannot name a folder,
        // so the storage path is used instead.
        if (!nom.empty() && !nom.ends_with(':') && segment_sur(nom)) return std::string(nom);
    }
    const auto barre = stockage.rfind('/');
    // With no '/' the whole storage path is the name; e.g. "autre/ab/.cache" gives ".cache", then
    // "cache" on Linux.
    const std::string_view nom = visible(stockage.substr(barre == std::string_view::npos ? 0 : barre + 1));
    return !nom.empty() && segment_sur(nom) ? std::string(nom) : "dossier";
}

std::filesystem::path PiloteRestauration::sans_rencontre(const std::string& proprietaire,
                                                         const std::filesystem::path& destination, bool retenir) {
    const std::filesystem::path dossier = destination.parent_path();
    // Both sides are normalised lexically, with no disk access, so "a/b/../x" and "a/x" match
    // while a link to the aside folder does not.
    if (dossier.lexically_normal() != dossier_a_part().lexically_normal()) return destination;
    const std::string nom = destination.filename().native();
    // Tries "nom", then "nom (2)", "nom (3)"... The first candidate that is free, or already held
    // by the same owner, wins.
    for (unsigned n = 1;; ++n) {
        const std::string essai = n == 1 ? nom : remplir("{} ({})", {nom, std::to_string(n)});
        // Keys are lower-cased, so "Notes" and "notes" collide, matching a file system that
        // ignores case.
        const auto pris = a_part_.find(en_minuscules(essai));
        if (pris != a_part_.end() && pris->second != proprietaire) continue;
        // try_emplace leaves an entry already held by this owner as it is, so a second claim by
        // the same owner changes nothing.
        if (retenir) a_part_.try_emplace(en_minuscules(essai), proprietaire);
        return dossier / essai;
    }
}

void PiloteRestauration::refuser(const ManElement& e, const std::string& texte) {
    p_.journaliser(texte);
    ligne(e.nom, texte);
}

void PiloteRestauration::mettre_a_part(const ManElement& e, const std::filesystem::path& destination,
                                       const std::string& raison) {
    ligne(e.nom, remplir("mis de côté, car {}", {raison}));
    a_faire(remplir("{} : mis de côté dans {}, car {} ; l'examiner, puis le déplacer à la main s'il est sûr.",
                    {e.nom, affiche(destination), raison}));
}

std::vector<std::string> PiloteRestauration::stockages(const ManElement& e, std::string habituel) {
    return e.prefixes.empty() ? std::vector<std::string>{std::move(habituel)} : e.prefixes;
}

// Files already copied by earlier storage paths stay on disk when a later one is interrupted, but
// their count is dropped with the nullopt.
std::optional<std::uint64_t> PiloteRestauration::copier(const ManElement& e, const std::vector<std::string>& chemins,
                                                        const std::filesystem::path& destination, bool ecraser,
                                                        NonCopies* non_copies, const std::filesystem::path* a_part,
                                                        std::vector<std::string>* mis_a_part) {
    std::uint64_t total = 0;
    for (const auto& stockage : chemins) {
        const auto issue = restaurer_entree(contexte_, stockage, destination, ecraser, a_part);
        if (issue.interrompu) return std::nullopt;
        // A refusal of one storage path is shown on the element's line and the loop goes on with
        // the next path.
        if (issue.refus) ligne(e.nom, *issue.refus);
        total += issue.nombre;
        if (non_copies) non_copies->ajouter(issue);
        if (mis_a_part) mis_a_part->insert(mis_a_part->end(), issue.mis_a_part.begin(), issue.mis_a_part.end());
    }
    return total;
}

void PiloteRestauration::NonCopies::ajouter(const IssueEntree& issue) {
    nombre += issue.non_copies;
    // Refusals of the same place are merged into one entry. Only the file counts add up (3 and 2
    // give 5), and the first entry's reason, source and link flag are kept.
    for (const auto& r : issue.refuses) {
        const auto meme =
            std::find_if(refuses.begin(), refuses.end(), [&](const DossierRefuse& d) { return d.lieu == r.lieu; });
        if (meme == refuses.end())
            refuses.push_back(r);
        else
            meme->fichiers += r.fichiers;
    }
}

void PiloteRestauration::signaler_non_copies(const std::string& nom, const NonCopies& non_copies,
                                             const std::filesystem::path& destination) {
    // The person must not believe the folder whole. What a folder refused for
    // what it is keeps out, a new run keeps out again: the files are where
    // they can be taken from by hand.
    std::uint64_t refuses = 0;
    // Each refused folder gets its own to-do. A symbolic link is to be replaced by a folder;
    // otherwise the person is told where the files stayed.
    for (const auto& r : non_copies.refuses) {
        refuses += r.fichiers;
        const std::string debut = remplir("{} : {} fichier(s) non copié(s), car {} {} ; ",
                                          {nom, std::to_string(r.fichiers), affiche(r.lieu), r.pourquoi});
        a_faire(debut + (r.lien ? "le remplacer par un dossier, puis relancer la restauration de cet élément."
                                : remplir("ils sont restés dans {}.", {texte_chemin(r.source)})));
    }
    // `nombre` counts refused files too, so only the excess is reported, e.g. 7 missing with 5
    // refused gives one to-do for 2. When nothing exceeds the refused total, no to-do is added.
    if (non_copies.nombre > refuses)
        a_faire(remplir("{} : {} fichier(s) non copié(s) dans {} (raisons au rapport) ; y faire de la place, le "
                        "rendre inscriptible ou en donner le droit d'écriture selon la raison, puis relancer la "
                        "restauration de cet élément.",
                        {nom, std::to_string(non_copies.nombre - refuses), affiche(destination)}));
}

std::string PiloteRestauration::suite_non_copies(const NonCopies& non_copies) {
    return non_copies.nombre ? remplir(" ; {} non copié(s)", {std::to_string(non_copies.nombre)}) : "";
}

std::string PiloteRestauration::bases_gardees_depuis(std::size_t depuis) const {
    const auto& cles = contexte_.bases_gardees;
    // `depuis` is the size the list had before a copy, so only the databases that copy kept are
    // named.
    if (cles.size() <= depuis) return "";
    std::vector<std::string> noms;
    for (std::size_t i = depuis; i < cles.size(); ++i) noms.push_back(nom_de_fichier(cles[i]));
    // At most five names appear; with seven, five are named and " et 2 autre(s)" is appended.
    constexpr std::size_t nommees = 5;
    std::string liste = joindre_premiers(noms, nommees);
    if (noms.size() > nommees) liste += remplir(" et {} autre(s)", {std::to_string(noms.size() - nommees)});
    return remplir(" ; base(s) de données de ce PC gardée(s) telle(s) quelle(s) avec leurs journaux ({}), celle(s) "
                   "de l'ancien PC copiée(s) à côté sous un nom « (migré) »",
                   {liste});
}

std::optional<PiloteRestauration::CopieDite> PiloteRestauration::copier_dit(const ManElement& e, const std::string& nom,
                                                                           const std::vector<std::string>& chemins,
                                                                           const std::filesystem::path& destination) {
    // Taken before copying, so that `bases_gardees_depuis` names only the databases kept by this
    // copy.
    const std::size_t bases = contexte_.bases_gardees.size();
    NonCopies manques;
    // Never overwrites: `ecraser` is false.
    const auto n = copier(e, chemins, destination, false, &manques);
    // On cancel nothing is reported, neither to-dos nor the count.
    if (!n) return std::nullopt;
    signaler_non_copies(nom, manques, destination);
    return CopieDite{*n, suite_non_copies(manques) + bases_gardees_depuis(bases)};
}

namespace {

// Copying `stockages` over the folder `destination` would replace something
// there that differs from what is stored, or cannot tell.
bool remplacerait(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                  const std::filesystem::path& destination) {
    const auto vus = stockes_en_place(contexte, stockages, destination);
    // When what is in place cannot be compared, the answer is "would replace", so the folder is
    // set aside rather than risked.
    if (!vus) return true;
    return std::any_of(vus->begin(), vus->end(), [](const StockeEnPlace& vu) { return vu.present && !vu.inchange; });
}

}  // namespace

std::optional<PiloteRestauration::Remplacement> PiloteRestauration::remplacer(
    const ManElement& e, const std::string& libelle, const std::vector<std::string>& chemins,
    const std::filesystem::path& destination, std::optional<SystemeCible> profils, Remplace remplace) {
    Remplacement r;
    std::optional<DejaRestaure> deja;
    // Both the resume check and the set-aside below need something stored; without a migration
    // identity no earlier run can be recognised.
    const bool stocke = stockage_present(contexte_, chemins);
    if (stocke && migration_) {
        const auto liste = [profils](std::string_view relatif) {
            // Profile lists are recognised only when `profils` names a system; otherwise the
            // lambda answers false.
            return profils && liste_de_profils(relatif, *profils);
        };
        deja = deja_restaure(contexte_, *migration_, chemins, destination, liste);
    }
    // With nothing stored to put in its place, the user's folder stays where it is.
    const auto a_cote = [&] {
        if (remplace == Remplace::Fichiers) return remplacerait(contexte_, chemins, destination);
        // A Mozilla profile root (`profils` set) is always set aside; any other folder is set
        // aside only when it does not already hold what was stored.
        return profils || !deja_en_place(contexte_, chemins, destination);
    };
    if (stocke && !deja && a_cote()) {
        auto cote = mettre_de_cote(contexte_, destination);
        // A failed set-aside returns a Remplacement with `fait` false, not nullopt: the element is
        // skipped, but the run goes on.
        if (!cote) {
            p_.journaliser(cote.erreur());
            ligne(libelle, "non restauré : l'ancien dossier n'a pas pu être mis de côté");
            a_faire(
                remplir("{} : l'ancien dossier {} n'a pas pu être mis de côté ({}) ; fermer {} s'il est ouvert ou "
                        "régler la cause indiquée, puis relancer la restauration de cet élément.",
                        {libelle, affiche(destination), cote.erreur(), libelle}));
            return r;
        }
        if (cote->lien) {
            // What it leads to is not the target's: neither set aside nor written into.
            const std::string lien = affiche(*cote->lien);
            ligne(libelle, remplir("non restauré : {} est un lien symbolique, qui n'est pas suivi", {lien}));
            a_faire(remplir("{} : {} est un lien symbolique, qui n'est pas suivi ; le remplacer par un dossier, puis "
                            "relancer la restauration de cet élément.",
                            {libelle, lien}));
            return r;
        }
        r.de_cote = cote->nouveau;
    }
    // Noted before the first file goes in: a run cut in the middle is known as
    // such by the next one, which writes only what it had not.
    const bool noter = stocke && migration_ && (!deja || deja->etat != EtatRestauration::Complete);
    // Marked as started before any write, so a cancel or crash leaves "Commencee" for the next run
    // to find; `sans_trace` records a failed mark.
    if (noter) r.sans_trace = !noter_restauration(contexte_, *migration_, destination, EtatRestauration::Commencee);
    std::optional<std::uint64_t> n = 0;
    const std::size_t bases = contexte_.bases_gardees.size();
    // Snapshot of the shared counter, so that `r.a_cote` counts only this copy's files put beside
    // the person's.
    const std::uint64_t mis_a_cote = contexte_.a_cote;
    if (!deja || !deja->rien_a_ecrire) {
        // The files an earlier run left to the person are handed to the copy, then cleared at once
        // so the next element does not inherit them.
        if (deja) contexte_.laisses = std::move(deja->laisses);
        // Overwrites only on a first run; when resuming (`deja` set), files already there are
        // kept.
        n = copier(e, chemins, destination, !deja, &r.manques);
        contexte_.laisses.clear();
    }
    // Computed before the cancel check, but only a returned Remplacement carries it.
    r.a_cote = contexte_.a_cote - mis_a_cote;
    if (!n) return std::nullopt;
    signaler_non_copies(libelle, r.manques, destination);
    r.bases = bases_gardees_depuis(bases);
    // Complete only once every stored file is there: a file this run could not
    // write is written by the next one, which otherwise would leave the folder
    // as it stands.
    const bool entier = r.manques.nombre == 0 && !(deja && deja->rien_a_ecrire);
    if (noter && entier && !r.sans_trace)
        r.sans_trace = !noter_restauration(contexte_, *migration_, destination, EtatRestauration::Complete);
    r.fait = true;
    r.nombre = *n;
    // Lists are rewritten on a first run; on a resumed one only when the earlier state says so.
    r.listes = !deja || deja->listes;
    if (deja) r.deja = deja->etat;
    return r;
}

std::string PiloteRestauration::suite_remplacement(const Remplacement& r, std::string_view quoi,
                                                   std::string_view de_cote) const {
    // The pieces are appended in a fixed order: missing files, where the old folder went or the
    // earlier state, files put beside, databases, then the missing record.
    std::string suite = suite_non_copies(r.manques);
    if (r.de_cote && !de_cote.empty())
        // A text of its own for the folder set aside stays beside the count it follows.
        suite.insert(0, de_cote);
    else if (r.de_cote && quoi == "profil")
        suite += remplir(" ; ancien {} gardé dans {}", {quoi, nom_de_fichier(*r.de_cote)});
    else if (r.de_cote)
        // Not the old PC's: this PC's own, moved out of the way, and where it now is.
        suite += remplir(" ; le {} qui était déjà sur ce PC est gardé dans {}", {quoi, affiche(*r.de_cote)});
    else if (r.deja == EtatRestauration::Complete)
        suite += " ; déjà restauré auparavant, laissé tel quel";
    else if (r.deja == EtatRestauration::Commencee)
        suite += " ; restauration précédente interrompue, complétée sans rien remplacer";
    if (r.a_cote)
        suite += remplir(" ; {} fichier(s) de ce PC gardé(s) tel(s) quel(s), celui ou ceux de l'ancien PC copié(s) "
                         "à côté sous un nom « (migré) »",
                         {std::to_string(r.a_cote)});
    suite += r.bases;
    if (r.sans_trace)
        suite += " ; la trace de cette restauration n'a pas pu être gardée dans le dossier : une prochaine "
                 "restauration le mettra de côté à nouveau";
    return suite;
}

bool PiloteRestauration::fichiers(const ManElement& e) {
    // Precondition: the id starts with "fichiers.", as `traiter` ensures. Every "od." is then
    // stripped, so "fichiers.od.Documents" and "fichiers.Documents" both give "Documents" and
    // share one owner in `sans_rencontre`.
    std::string_view libelle = std::string_view(e.id).substr(std::string_view("fichiers.").size());
    while (libelle.starts_with("od.")) libelle.remove_prefix(3);
    const std::string etiquette(libelle);
    if (!segment_sur(etiquette)) {
        // Said in its place, after the lines of the folders still being copied.
        if (!fichiers_termines()) return false;
        refuser(e, remplir("Chemin refusé : {}", {utf8_avec_remplacement(etiquette)}));
        return true;
    }
    const Placement place = dossier_utilisateur(etiquette);
    const std::filesystem::path destination = sans_rencontre("fichiers." + etiquette, place.chemin);
    if (place.mis_de_cote) {
        // The aside line must follow the lines of earlier folders, so their copies are waited for
        // first.
        if (!fichiers_termines()) return false;
        mettre_a_part(e, destination, *place.mis_de_cote);
    }
    const std::filesystem::path racine = racine_utilisateur(destination);
    // Without prefixes of its own, the element is read from "fichiers/" followed by its label.
    const auto chemins = stockages(e, "fichiers/" + etiquette);
    // Its files are still being copied when the next folder is walked: its lines
    // are written once they are all in place, in the order of the elements.
    struct Total {
        std::uint64_t copies = 0;
        NonCopies non_copies;
    };
    // Shared by all the callbacks, which may run after this method returns, so the totals outlive
    // the stack frame.
    const auto total = std::make_shared<Total>();
    for (std::size_t i = 0; i < chemins.size(); ++i) {
        const bool dernier = i + 1 == chemins.size();
        auto fin = [this, total, dernier, nom = e.nom, etiquette, destination](const IssueEntree& issue) {
            if (issue.refus) ligne(nom, *issue.refus);
            total->copies += issue.nombre;
            total->non_copies.ajouter(issue);
            // Only the callback of the last storage path writes the folder's line and to-dos, with
            // the totals gathered so far.
            if (!dernier) return;
            ligne(remplir("Fichiers — {}", {etiquette}),
                  remplir("{} fichier(s) copié(s) dans {}{}",
                          {std::to_string(total->copies), affiche(destination), suite_non_copies(total->non_copies)}));
            signaler_non_copies(etiquette, total->non_copies, destination);
        };
        // A false return means the user cancelled; callbacks of paths already started may still
        // run later.
        if (!restaurer_entree_puis(contexte_, chemins[i], racine, false, std::move(fin))) return false;
    }
    return true;
}

bool PiloteRestauration::fichiers_termines() { return contexte_.attendre(); }

bool PiloteRestauration::restaurer_elements(const std::vector<const ManElement*>& elements) {
    for (const ManElement* e : elements) {
        // The files of a user folder are still copying while the next one is
        // walked; anything else waits for them.
        if (!e->id.starts_with("fichiers.") && !fichiers_termines()) return false;
        contexte_.etape(e->nom);
        if (!traiter(*e)) return false;
        // Called after every element, so files kept out of startup places are reported as they are
        // met, not only at the end.
        signaler_demarrage();
    }
    return fichiers_termines();
}

void PiloteRestauration::signaler_demarrage() {
    const auto joindre = [](const std::vector<std::filesystem::path>& chemins, const auto& montrer) {
        std::string texte;
        for (const auto& c : chemins) texte += (texte.empty() ? "" : ", ") + montrer(c);
        return texte;
    };
    for (const auto& d : contexte_.demarrage) {
        // Every PowerShell entry shares the empty-path key, so all its profile scripts make a
        // single to-do.
        auto [dit, nouveau] = demarrages_.try_emplace(d.powershell ? std::filesystem::path() : d.lieu);
        auto& deja = dit->second;
        // A new place reserves a to-do slot at the current end and keeps its index; later elements
        // rewrite that slot. The index stays valid because to-dos are only ever appended here.
        if (nouveau) {
            deja.rang = rapport_.a_faire.size();
            rapport_.a_faire.emplace_back();
        }
        // In path order, whatever order the folders were listed in.
        for (auto [liste, chemin] : {std::pair{&deja.lieux, &d.lieu}, {&deja.sources, &d.source}}) {
            // Sorted insertion that skips duplicates keeps each list ordered and without repeats.
            const auto ou = std::lower_bound(liste->begin(), liste->end(), *chemin);
            if (ou == liste->end() || *ou != *chemin) liste->insert(ou, *chemin);
        }
        deja.fichiers += d.fichiers;
        // An Office program's startup folder is opened by that program alone.
        const std::string qui =
            d.programme.empty() ? "qui seraient exécutés à l'ouverture de session ou d'un terminal"
                                : remplir("{}{} ouvrirait à son démarrage",
                                          {std::string_view("AEIOU").find(d.programme.front()) != std::string_view::npos
                                               ? "qu'"
                                               : "que ",
                                           d.programme});
        rapport_.a_faire[deja.rang] =
            remplir("Démarrage automatique {} : {} fichier(s) non restauré(s), {} ; les examiner dans {}, puis les "
                    "copier à la main s'ils sont sûrs.",
                    {joindre(deja.lieux, [this](const auto& c) { return affiche(c); }),
                     std::to_string(deja.fichiers), qui,
                     joindre(deja.sources, [](const auto& c) { return texte_chemin(c); })});
    }
    // Cleared so that the next call does not count these files a second time.
    contexte_.demarrage.clear();
}

bool PiloteRestauration::traiter(const ManElement& e) {
    const std::string_view id = e.id;
    if (id.starts_with("fichiers.")) return fichiers(e);
    if (id.starts_with("nav.")) {
        // A browser id outside the catalogue is passed over (true), not treated as a cancel.
        const Navigateur* n = navigateur_par_id(id.substr(std::string_view("nav.").size()));
        return n ? navigateur(e, *n) : true;
    }
    if (id.starts_with("appdata.")) return appdata(e);
    if (id.starts_with("autre.")) return autre(e);
    return element(e);
}

bool PiloteRestauration::autre(const ManElement& e) {
    // Passed over (true) when the part after "autre." is not ten hex digits or there is no storage
    // path; only the first storage path is ever used.
    if (!est_hex10(std::string_view(e.id).substr(std::string_view("autre.").size())) || e.prefixes.empty())
        return true;
    if (auto s = verifier_relatif(e.prefixes.front()); !s) {
        // A refused storage path is reported and the run goes on.
        refuser(e, s.erreur());
        return true;
    }
    return deposer(e, {e.prefixes.front()}, dossier_autre(e));
}

bool PiloteRestauration::deposer(const ManElement& e, const std::vector<std::string>& chemins, Placement place) {
    // The name in the aside folder is taken now, before copying, so two elements never share it.
    place.chemin = sans_rencontre(e.id, place.chemin);
    const std::filesystem::path& destination = place.chemin;
    depose(e, destination);
    if (place.mis_de_cote) mettre_a_part(e, destination, *place.mis_de_cote);
    // Its name is taken only once something went there.
    const std::filesystem::path a_part =
        place.executables ? sans_rencontre(e.id, *place.executables, false) : std::filesystem::path();
    NonCopies non_copies;
    std::vector<std::string> executables;
    // The aside target is passed only when the place asks for it; otherwise every file goes to
    // `destination`.
    const auto n = copier(e, chemins, destination, false, &non_copies, place.executables ? &a_part : nullptr,
                          &executables);
    if (!n) return false;
    // Sorted so the names listed in the to-do do not depend on copy order.
    std::sort(executables.begin(), executables.end());
    if (!executables.empty()) sans_rencontre(e.id, a_part);
    const std::string k = std::to_string(executables.size());
    // The line is labelled with the destination's last name, which may carry a " (n)" suffix from
    // `sans_rencontre`.
    ligne(remplir("Dossier — {}", {nom_de_fichier(destination)}),
          remplir("{} fichier(s) dans {}{}",
                  {std::to_string(*n), affiche(destination),
                   executables.empty() ? ""
                                       : remplir(" ; {} programme(s) ou script(s) mis de côté dans {}", {k, affiche(a_part)})}));
    if (!executables.empty()) {
        // Named, so that the person knows what to look at before using any of them.
        constexpr std::size_t nommes = 5;
        // As for databases, at most five are named, followed by " et N autre(s)".
        std::string liste = joindre_premiers(executables, nommes);
        if (executables.size() > nommes)
            liste += remplir(" et {} autre(s)", {std::to_string(executables.size() - nommes)});
        a_faire(remplir("{} : {} programme(s) ou script(s) mis de côté dans {} ({}), car ils allaient dans un "
                        "dossier de {} qui existait déjà sur ce PC, où ce qui s'y trouve pourrait les lancer ; les "
                        "examiner, puis les déplacer à la main s'ils sont sûrs.",
                        {e.nom, k, affiche(a_part), liste, affiche(destination)}));
    }
    signaler_non_copies(nom_de_fichier(destination), non_copies, destination);
    return true;
}

std::optional<std::string> PiloteRestauration::wifi_code_refuse(const std::filesystem::path& dossier,
                                                             const Manifeste& manifeste,
                                                             const std::optional<std::string>& code) {
    // Nothing when no code was given, the manifest has no witness, or the code opens it.
    if (!code || !manifeste.temoin || verifier_code(*code, *manifeste.temoin)) return std::nullopt;
    // Also nothing when this migration has no Wi-Fi profiles or their folder cannot be opened,
    // since there is nothing for a wrong code to block.
    if (!wifi_dans_migration(dossier) || !ouvrir_sous(dossier, "secrets/wifi", Ouverture::Dossier)) return std::nullopt;
    p_.journaliser("Réseaux Wi-Fi : code de protection incorrect");
    a_faire("Réseaux Wi-Fi : code de protection incorrect, à ajouter à la main.");
    return "non restaurés (code de protection incorrect)";
}

}  // namespace bv
