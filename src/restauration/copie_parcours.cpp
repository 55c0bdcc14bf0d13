// The walk of a stored path of a restore: a single file copied on the
// restore's thread, a folder tree walked folder by folder with its files handed
// to the workers (copie_lots.cpp), each file bound for its place on the target
// or kept from it (a cut capture's leftover, a place run at login, a name
// Windows cannot take); and the stored files compared with what a folder holds.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "commun/affichage.hpp"
#include "commun/arborescence.hpp"
#include "commun/atelier.hpp"
#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/logiciel.hpp"
#include "restauration/copie_interne.hpp"
#include "restauration/demarrage.hpp"
#include "restauration/lieux.hpp"

namespace bv {

namespace fs = std::filesystem;

namespace {

using namespace copie;

// What a byte that is not valid text becomes in a stored name (U+FFFD).
constexpr std::string_view remplacement_utf8 = "\xEF\xBF\xBD";

// A capture lists in controle.json every file it stores: a stored file named as
// one being written that is not listed there is what a cut capture left (any
// program's or build's way of naming it), and one that is listed is the user's.
bool reste_de_capture(const ContexteCopie& contexte, std::string_view nom, std::string_view cle) {
    return nom.ends_with(suffixe_temporaire) && !contexte.controle().contient(cle);
}

// The record of an earlier restore of the old PC's folder, stored with it:
// never ours, and never to be taken for it where it would go.
bool trace_stockee(std::string_view relatif) { return relatif == nom_trace_restauration; }

// True when the file, of `octets` bytes, is kept out of a place run at login,
// and counted there.
bool garder_hors_demarrage(ContexteCopie& contexte, const fs::path& vers, const fs::path& source,
                           const std::function<std::uint64_t()>& octets) {
    if (!contexte.hors_demarrage) return false;
    const auto lieu = lieu_de_demarrage(contexte.cible, vers, *contexte.hors_demarrage);
    if (!lieu) return false;
    auto& liste = contexte.demarrage;
    auto d = std::find_if(liste.begin(), liste.end(), [&](const auto& x) { return x.lieu == lieu->lieu; });
    if (d == liste.end()) d = liste.insert(liste.end(), {lieu->lieu, source, 0, lieu->powershell, lieu->programme});
    ++d->fichiers;
    contexte.progression().fait.fetch_add(octets());
    return true;
}

// Why files of a stored path are not written on a Windows target: the first
// name of `dessous` ("/"-separated below the folder shown as `affiche`, which
// stands for the last of them), or the file `nom` in it, that Windows cannot
// take; the refusal for them, the source `source` (`profondeur` names below
// the stored path) named the same way. Nothing when all of them may be written.
std::optional<DossierRefuse> refus_de_nom(std::string_view dessous, const fs::path& affiche, const fs::path& source,
                                          std::size_t profondeur, std::string_view nom = {}) {
    static constexpr std::string_view pourquoi = "a un nom que Windows ne peut ni ouvrir ni supprimer";
    if (!nom.empty() && nom_impossible_sous_windows(nom))
        return DossierRefuse{affiche / std::string(nom), std::string(pourquoi), source / std::string(nom)};
    const auto noms = noms_du_chemin(fs::path(std::string(dessous)));
    for (std::size_t i = 0; i < noms.size(); ++i) {
        if (!nom_impossible_sous_windows(noms[i])) continue;
        const std::size_t dessus = noms.size() - 1 - i;
        fs::path lieu = normalise_sans_barre_finale(affiche), depuis = normalise_sans_barre_finale(source);
        for (std::size_t k = 0; k < dessus; ++k) lieu = lieu.parent_path();
        for (std::size_t k = 0; k < std::min(dessus, profondeur); ++k) depuis = depuis.parent_path();
        return DossierRefuse{std::move(lieu), std::string(pourquoi), std::move(depuis)};
    }
    return std::nullopt;
}

// The files of one walked folder in the order they are handed out, each
// database followed by the journals stored beside it (see `suffixes_journal`),
// names compared as `windows` says (see `nom_journal`); per file, how many
// from it on go in place as one (1 for a file alone, 0 after the first of a
// group), and for the first of a group that cannot go whole, the name of the
// member controle.json lists and the folder lacks (`cle` gives a file's
// control key): removed, or a link or anything else than a file.
struct Regroupement {
    std::vector<std::size_t> groupes;
    std::vector<std::string> manques;
};
Regroupement regrouper_bases(std::vector<EntreeArbre>& fichiers, ContexteCopie& contexte, bool windows,
                             const std::function<std::string(const EntreeArbre&)>& cle) {
    const auto nom = [&](std::size_t i) -> std::string_view { return fichiers[i].chemin_absolu.native(); };
    Regroupement r{std::vector<std::size_t>(fichiers.size(), 1), std::vector<std::string>(fichiers.size())};
    const bool journaux = std::any_of(fichiers.begin(), fichiers.end(), [&](const EntreeArbre& f) {
        return nom_journal(f.chemin_absolu.native(), windows).has_value();
    });
    // Journals listed for a file that is there: the folder lacks them unless they are.
    std::vector<unsigned> listes(fichiers.size(), 0);
    bool listes_ici = false;
    if (contexte.journaux_dans_controle())
        for (std::size_t i = 0; i < fichiers.size(); ++i)
            if ((listes[i] = contexte.journaux_listes(cle(fichiers[i])))) listes_ici = true;
    if (!journaux && !listes_ici) return r;

    const auto cle_nom = [&](std::string_view n) { return windows ? nom_windows(n) : std::string(n); };
    std::unordered_map<std::string, std::size_t> par_nom;
    for (std::size_t i = 0; i < fichiers.size(); ++i) par_nom.emplace(cle_nom(nom(i)), i);
    // The file of the folder whose journal the file `i` would be.
    const auto base_de = [&](std::size_t i) -> std::optional<std::size_t> {
        const auto journal = nom_journal(nom(i), windows);
        const auto trouvee = journal ? par_nom.find(cle_nom(journal->base)) : par_nom.end();
        return trouvee == par_nom.end() ? std::nullopt : std::optional(trouvee->second);
    };
    // A journal goes with its database, unless that one is itself another's journal.
    std::vector<std::vector<std::size_t>> journaux_de(fichiers.size());
    std::vector<unsigned> presents(fichiers.size(), 0);
    std::vector<bool> rattache(fichiers.size(), false);
    for (std::size_t i = 0; i < fichiers.size(); ++i)
        if (const auto b = base_de(i); b && !base_de(*b)) {
            journaux_de[*b].push_back(i);
            presents[*b] |= 1u << nom_journal(nom(i), windows)->suffixe;
            rattache[i] = true;
        }
    std::vector<EntreeArbre> ordonnes;
    ordonnes.reserve(fichiers.size());
    Regroupement ordonne;
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        if (rattache[i]) continue;
        std::string manque;
        if (const unsigned absents = listes[i] & ~presents[i]) {
            std::size_t s = 0;
            while (!((absents >> s) & 1u)) ++s;
            manque = utf8_avec_remplacement(nom(i)) + std::string(suffixes_journal[s]);
        } else if (const auto journal = nom_journal(nom(i), windows)) {
            // A journal whose database controle.json lists, missing from the folder.
            const std::string cle_journal = cle(fichiers[i]);
            const std::string cle_base =
                cle_journal.substr(0, cle_journal.size() - (nom(i).size() - journal->base.size()));
            if (contexte.controle().contient(cle_base)) manque = utf8_avec_remplacement(journal->base);
        }
        ordonne.groupes.push_back(1 + journaux_de[i].size());
        ordonne.manques.push_back(std::move(manque));
        ordonnes.push_back(std::move(fichiers[i]));
        for (const std::size_t j : journaux_de[i]) {
            ordonne.groupes.push_back(0);
            ordonne.manques.emplace_back();
            ordonnes.push_back(std::move(fichiers[j]));
        }
    }
    fichiers = std::move(ordonnes);
    return ordonne;
}

// The size of the file `nom` of the walked folder. The walk lists; each file is
// looked at once, by the worker that opens it: its size is read here only
// where it counts as done without a copy, or decides its lot.
std::uint64_t taille(const DossierVu& vu, const fs::path& nom) {
    struct stat st {};
    return ::fstatat(vu.fd, nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The walk of one stored path (see `restaurer_entree_puis`): what came of it
// is gathered as its files are taken back, and said once the last one is.
class ParcoursEntree {
public:
    ParcoursEntree(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination, bool ecraser,
                   std::function<void(const IssueEntree&)> fin, const fs::path* a_part)
        : contexte_(contexte),
          p_(contexte.progression()),
          atelier_(contexte.atelier()),
          stockage_(stockage),
          destination_(destination),
          ecraser_(ecraser),
          a_part_(a_part),
          windows_(contexte.hors_demarrage == SystemeCible::Windows),
          etat_(std::make_shared<Etat>()) {
        etat_->fin = std::move(fin);
    }

    // False when cancelled, with copies maybe still handed out.
    bool mener();

private:
    // What the stored path gave, complete once its last lot is taken back.
    struct Etat {
        IssueEntree issue;
        std::function<void(const IssueEntree&)> fin;
    };

    bool copier();
    bool terminer();
    bool refuser(const std::string& texte);
    void reste(std::uint64_t octets);
    // The stored path is one file, open as `fd`.
    bool fichier_seul(int fd, const struct stat& st);
    std::optional<fs::path> dossier_du_fichier(int fd, const struct stat& st, const std::string& nom);
    // The stored path is a folder, open as `racine`.
    bool arbre(int racine);
    bool dossier_vu(const DossierVu& vu, std::vector<EntreeArbre>& fichiers);
    // Hands out one file, or a database and its journals (see `regrouper_bases`).
    bool confier(LotsDuDossier& lots, const DossierVu& vu, std::vector<FichierLot> unite);
    bool sans_copie(const DossierVu& vu, const EntreeArbre& f, const std::string& cle);
    std::shared_ptr<const DossiersLot> dossiers_de(const DossierVu& vu);
    void vers_destination(DossiersLot& d, const DossierVu& vu);
    void atteindre_a_part();
    void vers_a_part(DossiersLot& d, const DossierVu& vu);
    std::shared_ptr<IssueEntree> issue() const { return std::shared_ptr<IssueEntree>(etat_, &etat_->issue); }

    ContexteCopie& contexte_;
    Progression& p_;
    AtelierOrdonne& atelier_;
    const std::string stockage_;
    const fs::path& destination_;
    const bool ecraser_;
    const fs::path* const a_part_;
    // On a Windows target (see `ContexteCopie::hors_demarrage`), no name
    // Windows cannot take is written.
    const bool windows_;
    const std::shared_ptr<Etat> etat_;
    // The stored path in the migration folder.
    fs::path source_;
    // The files met that controle.json lists.
    std::uint64_t trouves_ = 0;
    // Made at the first folder whose destination root can be reached.
    std::shared_ptr<EcrituresParFil> ecritures_, ecritures_a_part_;
    std::string dessous_a_part_;
    std::optional<std::string> erreur_a_part_;
    // Shared by the folders of the stored path written outside the target.
    const std::shared_ptr<std::atomic<bool>> deplace_ = std::make_shared<std::atomic<bool>>(false);
    bool interrompu_ = false;
};

bool ParcoursEntree::mener() {
    auto source = joindre_sous(contexte_.dossier(), stockage_);
    if (!source) return refuser(source.erreur());
    if (contexte_.racine() < 0) return terminer();
    source_ = std::move(*source);
    const bool suite = copier();
    // Whatever happened, the listed files that were not there are counted.
    const auto listes = contexte_.controle().nombre_sous(stockage_);
    if (listes > trouves_) contexte_.manquants += listes - trouves_;
    return suite;
}

bool ParcoursEntree::copier() {
    auto present = ouvrir_sous_fd(contexte_.racine(), stockage_, Ouverture::Quelconque);
    if (!present) {
        // Missing or unreadable: nothing to restore, not an error.
        if (est_lien_refuse(present.erreur())) return refuser(present.erreur());
        return terminer();
    }
    struct stat st {};
    if (::fstat(present->fd(), &st) != 0) return terminer();
    if (S_ISREG(st.st_mode)) return fichier_seul(present->fd(), st);
    if (!S_ISDIR(st.st_mode)) return terminer();
    auto racine = ouvrir_sous_fd(contexte_.racine(), stockage_, Ouverture::Dossier);
    if (!racine) return terminer();
    return arbre(racine->fd());
}

bool ParcoursEntree::terminer() {
    // Said after everything handed out before: in order, like the files' lines.
    return atelier_.soumettre([] {},
                              [&contexte = contexte_, etat = etat_] {
                                  if (etat->issue.refus) {
                                      contexte.progression().journaliser(*etat->issue.refus);
                                      contexte.refus.push_back(*etat->issue.refus);
                                  }
                                  etat->fin(etat->issue);
                                  return true;
                              });
}

bool ParcoursEntree::refuser(const std::string& texte) {
    etat_->issue.refus = texte;
    return terminer();
}

void ParcoursEntree::reste(std::uint64_t octets) {
    ++contexte_.restes;
    p_.fait.fetch_add(octets);
}

bool ParcoursEntree::fichier_seul(int fd, const struct stat& st) {
    const auto octets = static_cast<std::uint64_t>(st.st_size);
    if (contexte_.controle().contient(stockage_)) ++trouves_;
    const std::string nom = source_.filename().native();
    if (reste_de_capture(contexte_, nom, stockage_)) {
        reste(octets);
        return terminer();
    }
    if (contexte_.laisses.contains(stockage_)) {
        p_.fait.fetch_add(octets);
        return terminer();
    }
    if (garder_hors_demarrage(contexte_, destination_ / nom, source_.parent_path(), [&] { return octets; }))
        return terminer();
    // One file, copied here: what came before is taken back first.
    if (!atelier_.attendre()) return false;
    IssueEntree& issue = etat_->issue;
    if (windows_ && nom_impossible_sous_windows(nom)) {
        p_.journaliser(texte_nom_windows(destination_ / nom));
        contexte_.non_copies.push_back(stockage_);
        issue.non_copies = 1;
        issue.refuses.push_back(*refus_de_nom("", destination_, source_.parent_path(), 0, nom));
        issue.refuses.back().fichiers = 1;
        return terminer();
    }
    const auto vers = dossier_du_fichier(fd, st, nom);
    if (!vers) return terminer();
    const bool ici = *vers == destination_;
    const auto r = copier_fichier_restaure(contexte_, source_, stockage_, *vers / nom, ecraser_ && ici);
    if (r == ResultatCopie::Interrompu) return false;
    if (!ici && (r == ResultatCopie::Traite || r == ResultatCopie::Saute))
        issue.mis_a_part.push_back(utf8_avec_remplacement(nom));
    issue.nombre = r == ResultatCopie::Traite && ici ? 1 : 0;
    issue.non_copies = r == ResultatCopie::Echec ? 1 : 0;
    return terminer();
}

// Where the stored file `nom`, open as `fd`, goes: into a folder already
// there, what Windows would run goes aside. Nothing when an earlier restore
// left it there unchanged: its size then counts as done.
std::optional<fs::path> ParcoursEntree::dossier_du_fichier(int fd, const struct stat& st, const std::string& nom) {
    if (!a_part_ || !(nom_de_logiciel(nom, Sortes::Executables) || debut_de_programme(fd))) return destination_;
    auto lieu = atteindre(contexte_, destination_ / nom);
    const bool deja = lieu && !lieu->lien && lieu->parent.valide();
    if (deja && deja_en_place_inchange(lieu->parent.fd(), nom, st, p_)) return std::nullopt;
    return deja ? *a_part_ : destination_;
}

// Walked folder by folder from descriptors, no list of the whole tree held,
// depth bounded by memory alone; the folders' files are copied by the
// workers, which keep going while the next stored paths are walked, and
// taken back in walk order.
bool ParcoursEntree::arbre(int racine) {
    const bool complet = parcourir_dossiers(
        racine, {}, &p_.annuler,
        [this](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) { return dossier_vu(vu, fichiers); },
        [this](const std::string& relatif, const std::string& erreur) {
            // Said in its place among the files' lines.
            if (atelier_.attendre()) p_.journaliser(remplir("{} : {}", {texte_chemin(source_ / relatif), erreur}));
        },
        false);
    if (interrompu_ || !complet) return false;
    return terminer();
}

bool ParcoursEntree::dossier_vu(const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
    // Stored names are put back as the text the walk gives, like the keys of controle.json.
    // Names that are not valid text can become the same text as another
    // name, of this folder or of another one: such a folder is copied
    // whole, alone, so that two files never meet on one name at once.
    const bool seul = std::any_of(fichiers.begin(), fichiers.end(), [](const EntreeArbre& f) {
        return f.relatif.find(remplacement_utf8) != std::string::npos;
    });
    if (seul && !atelier_.attendre()) return false;
    const auto cle_de = [&](const EntreeArbre& f) { return remplir("{}/{}", {stockage_, f.relatif}); };
    const auto [groupes, manques] = regrouper_bases(fichiers, contexte_, windows_, cle_de);
    std::optional<LotsDuDossier> lots;
    // A file, or a database and the journals stored beside it.
    std::vector<FichierLot> unite;
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        auto& f = fichiers[i];
        std::string cle = cle_de(f);
        if (contexte_.controle().contient(cle)) ++trouves_;
        if (p_.annuler.load()) {
            interrompu_ = true;
            return false;
        }
        if (!sans_copie(vu, f, cle)) {
            const std::string_view nom = separer_parent(f.relatif).second;
            unite.push_back({std::move(f.chemin_absolu), std::move(cle), std::string(nom)});
            if (groupes[i] != 0) unite.back().manque = manques[i];
        }
        if ((i + 1 < fichiers.size() && groupes[i + 1] == 0) || unite.empty()) continue;
        if (!lots) {
            // Made first: it may reach the write root the lots then share.
            auto dossiers = dossiers_de(vu);
            lots.emplace(contexte_, std::move(dossiers), ecritures_, ecraser_, issue(), stockage_, seul, fichiers.size());
        }
        if (!confier(*lots, vu, std::exchange(unite, {}))) return false;
    }
    if (lots && !lots->fermer()) return false;
    return !seul || atelier_.attendre();
}

bool ParcoursEntree::confier(LotsDuDossier& lots, const DossierVu& vu, std::vector<FichierLot> unite) {
    const DossiersLot& dossiers = lots.dossiers();
    // A name Windows cannot take keeps its file out, and a database's its journals with it.
    const auto refus = [&](const std::string& nom) -> std::optional<DossierRefuse> {
        if (!windows_ || dossiers.erreur) return std::nullopt;
        const std::string& tete = unite.front().final;
        if (nom_impossible_sous_windows(tete)) return refus_de_nom("", dossiers.affiche, dossiers.source, 0, tete);
        if (nom_impossible_sous_windows(nom)) return refus_de_nom("", dossiers.affiche, dossiers.source, 0, nom);
        return std::nullopt;
    };
    std::vector<FichierLot> ensemble;
    for (auto& fichier : unite) {
        if (auto r = refus(fichier.final)) {
            auto refuse = std::make_shared<DossiersLot>();
            refuse->affiche = dossiers.affiche;
            refuse->source = dossiers.source;
            refuse->erreur = texte_nom_windows(r->lieu);
            refuse->refuse = std::move(r);
            if (!lots.refuser(std::move(refuse), std::move(fichier))) return false;
            continue;
        }
        ensemble.push_back(std::move(fichier));
    }
    if (ensemble.empty()) return true;
    if (ensemble.size() > 1 || !ensemble.front().manque.empty()) return lots.ajouter_groupe(std::move(ensemble));
    return lots.ajouter(std::move(ensemble.front()), [&](const fs::path& n) { return taille(vu, n); });
}

// True when the file is not copied: what a cut capture left, a file to stay as
// it is, or one kept out of a place run at login; its size then counts as done.
bool ParcoursEntree::sans_copie(const DossierVu& vu, const EntreeArbre& f, const std::string& cle) {
    if (reste_de_capture(contexte_, f.chemin_absolu.native(), cle)) {
        reste(taille(vu, f.chemin_absolu));
        return true;
    }
    if (contexte_.laisses.contains(cle) || trace_stockee(f.relatif)) {
        p_.fait.fetch_add(taille(vu, f.chemin_absolu));
        return true;
    }
    return contexte_.hors_demarrage &&
           garder_hors_demarrage(
               contexte_, (vu.relatif.empty() ? destination_ : destination_ / vu.relatif) / separer_parent(f.relatif).second,
               vu.brut.empty() ? source_ : source_ / vu.brut, [&] { return taille(vu, f.chemin_absolu); });
}

// Where the files of the walked folder come from and go.
std::shared_ptr<const DossiersLot> ParcoursEntree::dossiers_de(const DossierVu& vu) {
    auto d = std::make_shared<DossiersLot>();
    d->affiche = vu.relatif.empty() ? destination_ : destination_ / vu.relatif;
    d->source = source_ / vu.brut;
    d->profondeur = noms_du_chemin(fs::path(vu.brut)).size();
    d->mode = vu.mode;
    d->noms = std::make_unique<NomsEnPlace>(windows_);
    d->source_fd = Descripteur(::fcntl(vu.fd, F_DUPFD_CLOEXEC, 0));
    const int erreur_source = errno;
    if (a_part_) atteindre_a_part();
    vers_destination(*d, vu);
    if (a_part_) vers_a_part(*d, vu);
    if (!d->source_fd.valide() && !d->erreur)
        d->erreur = remplir("{} : {}", {texte_chemin(d->source), texte_errno(erreur_source)});
    return d;
}

// Below the write root of the destination: checked where it lies outside the
// target, refused where a name on the way is one Windows cannot take.
void ParcoursEntree::vers_destination(DossiersLot& d, const DossierVu& vu) {
    auto racine = contexte_.racine_ecriture(destination_);
    if (!racine) {
        d.erreur = racine.erreur();
        return;
    }
    if (!ecritures_)
        ecritures_ = std::make_shared<EcrituresParFil>(racine->fd, racine->rencontres, racine->meme_montage, racine->juge,
                                                       contexte_.proprietaire());
    d.dessous = std::move(racine->dessous);
    if (!vu.relatif.empty()) d.dessous += (d.dessous.empty() ? "" : "/") + vu.relatif;
    if (racine->meme_montage)
        d.lieu = LieuVerifie{normalise_sans_barre_finale(d.affiche).native(), ecritures_->racine(),
                             racine->chemin.native(), deplace_};
    if (windows_) d.refuse = refus_de_nom(d.dessous, d.affiche, d.source, d.profondeur);
    if (d.refuse) d.erreur = texte_nom_windows(d.refuse->lieu);
}

// Where what Windows would run goes instead, reached once for the stored path.
void ParcoursEntree::atteindre_a_part() {
    if (ecritures_a_part_ || erreur_a_part_) return;
    if (auto r = contexte_.racine_ecriture(*a_part_); !r) {
        erreur_a_part_ = r.erreur();
    } else {
        ecritures_a_part_ = std::make_shared<EcrituresParFil>(r->fd, r->rencontres, r->meme_montage, r->juge,
                                                              contexte_.proprietaire());
        dessous_a_part_ = std::move(r->dessous);
    }
}

void ParcoursEntree::vers_a_part(DossiersLot& d, const DossierVu& vu) {
    d.a_part = ecritures_a_part_;
    d.affiche_a_part = vu.relatif.empty() ? *a_part_ : *a_part_ / vu.relatif;
    d.dessous_a_part = dessous_a_part_;
    if (!vu.relatif.empty()) d.dessous_a_part += (dessous_a_part_.empty() ? "" : "/") + vu.relatif;
    if (erreur_a_part_ && !d.erreur) d.erreur = remplir("{} : {}", {texte_chemin(*a_part_), *erreur_a_part_});
}

// Each file stored at `stockages` but what a cut capture left: its control key,
// its path below the folder it is restored into, its size and time; read from
// the migration folder as the copies read it. False when a stored path cannot
// be read, or `rappel` says so.
bool pour_chaque_stocke(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                        const std::function<bool(const std::string& cle, const std::string& relatif,
                                                 std::uint64_t taille, double date)>& rappel) {
    for (const auto& stockage : stockages) {
        auto source = joindre_sous(contexte.dossier(), stockage);
        if (!source) return false;
        auto present = ouvrir_sous(contexte.dossier(), stockage, Ouverture::Quelconque);
        if (!present) {
            if (est_lien_refuse(present.erreur())) return false;
            continue;
        }
        struct stat st {};
        if (::fstat(present->fd(), &st) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            if (reste_de_capture(contexte, source->filename().native(), stockage)) continue;
            if (!rappel(stockage, source->filename().native(), static_cast<std::uint64_t>(st.st_size), date_modif_de(st)))
                return false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        // Read from the folder as the copies read it, never through a link below it.
        auto racine = ouvrir_sous(contexte.dossier(), stockage, Ouverture::Dossier);
        if (!racine) continue;
        bool suite = true;
        parcourir_dossiers(racine->fd(), {}, &contexte.progression().annuler,
                           [&](const DossierVu&, std::vector<EntreeArbre>& fichiers) {
            for (const auto& f : fichiers) {
                const std::string cle = remplir("{}/{}", {stockage, f.relatif});
                if (reste_de_capture(contexte, f.chemin_absolu.native(), cle) || trace_stockee(f.relatif)) continue;
                if (!rappel(cle, f.relatif, f.octets, f.date_modif)) return suite = false;
            }
            return true;
        });
        if (!suite) return false;
    }
    return true;
}

}  // namespace

bool restaurer_entree_puis(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination,
                           bool ecraser, std::function<void(const IssueEntree&)> fin, const fs::path* a_part) {
    if (ParcoursEntree(contexte, stockage, destination, ecraser, std::move(fin), a_part).mener()) return true;
    contexte.abandonner();
    return false;
}

IssueEntree restaurer_entree(ContexteCopie& contexte, std::string_view stockage, const fs::path& destination,
                             bool ecraser, const fs::path* a_part) {
    IssueEntree issue;
    issue.interrompu = true;
    if (restaurer_entree_puis(
            contexte, stockage, destination, ecraser, [&](const IssueEntree& i) { issue = i; }, a_part))
        (void)contexte.attendre();
    return issue;
}

bool stockage_present(const ContexteCopie& contexte, const std::vector<std::string>& stockages) {
    for (const auto& stockage : stockages)
        if (ouvrir_sous(contexte.dossier(), stockage, Ouverture::Quelconque)) return true;
    return false;
}

bool deja_en_place(const ContexteCopie& contexte, const std::vector<std::string>& stockages,
                   const fs::path& destination) {
    // A folder that is not there, or reached through a link, holds nothing restored.
    auto lieu = atteindre(contexte, destination);
    if (!lieu || lieu->lien || !lieu->parent.valide()) return false;
    std::uint64_t attendus = 0;
    const bool identiques =
        pour_chaque_stocke(contexte, stockages, [&](const std::string&, const std::string& relatif,
                                                    std::uint64_t taille, double date) {
            ++attendus;
            return fichier_inchange(joindre_relatif(destination, relatif), taille, date);
        });
    const auto la = parcourir_arborescence(destination);
    return identiques && attendus > 0 &&
           std::count_if(la.begin(), la.end(), [](const EntreeArbre& f) { return !trace_stockee(f.relatif); }) ==
               static_cast<std::ptrdiff_t>(attendus);
}

std::optional<std::vector<StockeEnPlace>> stockes_en_place(const ContexteCopie& contexte,
                                                           const std::vector<std::string>& stockages,
                                                           const fs::path& destination) {
    const Descripteur dossier = dossier_en_place(contexte, destination);
    if (!dossier.valide()) return std::nullopt;
    std::vector<StockeEnPlace> vus;
    const bool lus = pour_chaque_stocke(contexte, stockages, [&](const std::string& cle, const std::string& relatif,
                                                                 std::uint64_t taille, double date) {
        // The copy's own test of a file in place, on what the name leads to without a link.
        auto la = ouvrir_sous_fd(dossier.fd(), relatif, Ouverture::Quelconque);
        struct stat st {};
        const bool inchange = la && ::fstat(la->fd(), &st) == 0 && copie::inchange(st, taille, date);
        vus.push_back({cle, relatif, inchange, la || est_lien_refuse(la.erreur())});
        return true;
    });
    if (!lus) return std::nullopt;
    return vus;
}

}  // namespace bv
