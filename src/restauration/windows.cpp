#include "restauration/windows.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "logiciels/inventaire.hpp"
#include "reglages/comptes.hpp"
#include "reglages/imprimantes.hpp"
#include "reglages/wifi.hpp"
#include "restauration/lieux.hpp"
#include "restauration/pilote.hpp"
#include "restauration/profils_mozilla.hpp"
#include "secret/protection.hpp"

namespace bv {

namespace {

bool sans_controle(std::string_view texte) {
    return std::none_of(texte.begin(), texte.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A path below the profile: plain names only, no drive, no way up.
bool reste_sur(std::string_view reste) {
    if (!sans_controle(reste)) return false;
    for (const auto s : segments_windows(reste))
        if (s == "." || s == ".." || s.find(':') != std::string_view::npos) return false;
    return true;
}

// An absolute path of this system without "." or ".." anywhere.
bool absolu_sur(std::string_view chemin) {
    if (!sans_controle(chemin) || !std::filesystem::path(std::string(chemin)).is_absolute()) return false;
    for (const auto s : segments_windows(chemin))
        if (s == "." || s == "..") return false;
    return true;
}

// `chemin` below `base`, "/"-separated; nothing when it is not below it.
std::optional<std::string> dessous(const fs::path& chemin, const fs::path& base) {
    const fs::path relatif = chemin.lexically_relative(base);
    if (relatif.empty() || *relatif.begin() == "..") return std::nullopt;
    return relatif == "." ? std::string() : relatif.generic_string();
}

// What is stored for a folder, as far as where it goes depends on it.
struct Stocke {
    // A restore before left it in place exactly: what it put there is no reason
    // to put it aside now, and nothing of it is written again.
    std::function<bool()> deja_en_place;
};

// Where a folder outside the target profile, named by its absolute path on this
// system, is restored: in place, written from the folder checked above it, in
// the target profile when it is that profile reached another way, or aside
// with why (or, when its parent is missing, aside without a word).
struct HorsProfil {
    std::optional<fs::path> en_place;
    std::optional<std::string> raison;
    // `en_place` as it was checked.
    std::optional<Ancre> ancre;
    // The target profile reached that way: the "/"-separated names below it,
    // judged as a place inside it (see `placer_dans_profil`).
    std::optional<std::string> dans_cible = {};
};

// Only a person's own folders of the new PC: on the Windows tree that holds the
// target profile (the folder whose users folder holds the target itself, known
// by what it is on disk, not by the path that reaches it), or on a disk mounted where this machine's disks
// are, in either case outside every home of this machine and outside any folder
// that holds software or lies beside it. What the folder will hold once
// restored is no reason to put it aside: what Windows would run of it goes
// aside on its own (`Placement::executables`).
HorsProfil raison_hors_profil(const fs::path& origine, const fs::path& profil, const Stocke& stocke) {
    const fs::path chemin = normalise_sans_barre_finale(origine), cible = normalise_sans_barre_finale(profil);
    const std::string lieu = texte_chemin(origine);
    const auto a_part = [](std::string raison) { return HorsProfil{.raison = std::move(raison)}; };
    // The target profile, maybe reached another way: what it may hold there,
    // written where the profile itself is.
    const auto dans_le_profil = [&](const std::string& reste) {
        if (auto raison = raison_place_autre(place_autre(reste), lieu)) return a_part(std::move(*raison));
        return HorsProfil{.dans_cible = reste};
    };
    if (const auto dans_cible = dessous(chemin, cible)) return dans_le_profil(*dans_cible);
    if (dossier_du_systeme(chemin)) return a_part(remplir("{} est un dossier du système", {lieu}));

    auto parcours = parcourir_chemin(chemin);
    if (!parcours) return a_part(remplir("{} n'a pas pu être examiné ({})", {lieu, parcours.erreur()}));
    if (parcours->lien) return a_part(remplir("{} passe par un lien symbolique", {lieu}));
    // A second disk not mounted: where the folder belongs is not known here.
    if (parcours->pas_un_dossier || parcours->manquants.size() > 1)
        return a_part(remplir("{} est dans un dossier absent de ce PC", {lieu}));
    const auto& dossiers = parcours->dossiers;
    const std::size_t n = dossiers.size();
    // The names below the walked folder `i`, to the end of the path.
    const auto sous = [&](std::size_t i) {
        std::string reste;
        const auto ajouter = [&](const std::string& nom) { reste += (reste.empty() ? "" : "/") + nom; };
        for (std::size_t k = i + 1; k < n; ++k) ajouter(dossiers[k].chemin.filename().native());
        for (const auto& m : parcours->manquants) ajouter(m);
        return reste;
    };
    const auto trouve = [&](const std::optional<IdentiteFichier>& id) {
        std::size_t i = 0;
        while (i < n && (!id || dossiers[i].identite != *id)) ++i;
        return i;
    };

    // The target as the folder it is, whatever path names it ("Documents and
    // Settings", a link, a bind).
    const auto profil_cible = identite(cible);
    if (const std::size_t i = trouve(profil_cible); i < n) return dans_le_profil(sous(i));
    const Maisons maisons = maisons_des_comptes();
    for (const auto& d : dossiers)
        if (std::find(maisons.identites.begin(), maisons.identites.end(), d.identite) != maisons.identites.end())
            return a_part(remplir("{} est dans le dossier personnel {}", {lieu, texte_chemin(d.chemin)}));
    for (const auto& maison : maisons.chemins) {
        if (sous_chemin(chemin, maison))
            return a_part(remplir("{} est dans le dossier personnel {}", {lieu, texte_chemin(maison)}));
        if (sous_chemin(maison, chemin))
            return a_part(remplir("{} contient le dossier personnel {}", {lieu, texte_chemin(maison)}));
    }

    // The walked folder `i` opened again, only while it is still the folder walked.
    const auto rouvrir = [&](std::size_t i) {
        Descripteur d(::open(dossiers[i].chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (d.valide() && (::fstat(d.fd(), &st) != 0 || identite_de(st) != dossiers[i].identite)) d = Descripteur();
        return d;
    };
    // The last top of a mounted disk on the way.
    std::size_t haut = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (dossiers[i].racine_de_montage) haut = i;
    // Every Windows tree on the way, with its system places, each known by what
    // it is: the target's (k), the folder whose users folder holds the target
    // itself; any other, a second installation or the target's disk mounted
    // again, by a top that holds a "Windows" and a users folder.
    std::optional<std::size_t> k;
    std::vector<std::pair<std::size_t, SystemeWindows>> arbres;
    for (std::size_t i = 0; i < n; ++i) {
        const bool du_profil = profil_cible && !k && dossiers[i].identite.appareil == profil_cible->appareil;
        if (i == 0 && !du_profil) continue;
        const Descripteur d = rouvrir(i);
        if (!d.valide()) return a_part(remplir("{} n'a pas pu être examiné ({})", {lieu, texte_errno(ESTALE)}));
        auto w = du_profil ? windows_du_profil(d.fd(), *profil_cible)
                           : Resultat<std::optional<SystemeWindows>>(std::optional<SystemeWindows>());
        if (w && *w) k = i;
        if (w && !*w && i > 0) w = arbre_windows(d.fd());
        if (!w) return a_part(remplir("{} n'a pas pu être examiné ({})", {lieu, w.erreur()}));
        if (*w) arbres.emplace_back(i, std::move(**w));
    }
    // A folder of some disk bound here is no disk: what it is part of is not
    // known from here.
    if (haut > 0 && dossiers[haut].montage_partiel && (!k || haut > *k)) {
        if (profil_cible && dossiers[haut].identite.appareil == profil_cible->appareil)
            return a_part(remplir("{} est une partie du disque Windows de la cible montée ailleurs", {lieu}));
        return a_part(remplir("{} est dans un dossier monté depuis un autre endroit, pas sur un disque de données",
                              {lieu}));
    }
    // Judged from below "/", or below the top of the last Windows tree, which
    // always holds software and is no reason.
    std::size_t debut = 1;
    for (const auto& [j, systeme] : arbres) {
        const auto parmi = [](const std::vector<IdentiteFichier>& ids, const IdentiteFichier& i) {
            return std::find(ids.begin(), ids.end(), i) != ids.end();
        };
        // Below the top, a folder that exists is known by identity; the first
        // missing one (nothing below it exists) by its name.
        const auto& manquants = parcours->manquants;
        const std::size_t profondeur = n - j - 1 + manquants.size();
        if (profondeur == 0) return a_part(remplir("{} est un dossier du système", {lieu}));
        const bool existe = j + 1 < n;
        if (existe ? parmi(systeme.users, dossiers[j + 1].identite)
                   : noms_windows(manquants[0]) == std::vector<std::string>{"users"}) {
            // Every profile there is someone's: the target's own was met above by
            // what it is, whatever name led to it.
            if (profondeur == 1) return a_part(remplir("{} est un dossier du système", {lieu}));
            return a_part(remplir("{} est dans le profil d'un autre utilisateur", {lieu}));
        }
        if (existe ? parmi(systeme.systeme, dossiers[j + 1].identite) : nom_systeme_windows(manquants[0]))
            return a_part(remplir("{} est un dossier du système", {lieu}));
        debut = j + 1;
    }
    const bool dans_windows = k.has_value();
    if (!dans_windows && (haut == 0 || !sous_points_de_disques(dossiers[haut].chemin)))
        return a_part(remplir("{} n'est ni dans le Windows de la cible ni sur un disque de données (/media, "
                              "/run/media, /mnt)",
                              {lieu}));
    const auto b = proprietaire(cible);
    // The disks a desktop mounts for an account are that account's.
    if (const auto compte = compte_des_disques(chemin); !dans_windows && compte && compte->second != b)
        return a_part(remplir("{} est sur un disque de {}, un autre compte", {lieu, compte->first}));

    for (const auto& s : chemin)
        if (s.native().starts_with(".")) return a_part(remplir("{} est un dossier caché", {lieu}));
    // The disk as this machine mounts its disks (a drive of the old PC): its
    // top, whose folders are the disk's own, the programs' among them, and the
    // folders above it, which are this machine's, are no program's folder.
    std::size_t disque = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (!dossiers[i].racine_de_montage || !sous_points_de_disques(dossiers[i].chemin)) continue;
        disque = i;
        if (!dossier_des_disques(dossiers[i].chemin)) break;
    }
    // Every folder below it down to the place, for what it holds itself and
    // directly below it, a disk mounted in one of them for what its top holds
    // (what lies deeper in the place is judged as the copies enter it): a disk
    // mounted inside a program's folder hides nothing above it.
    for (std::size_t i = debut; i < n; ++i) {
        const bool place = i + 1 == n && parcours->manquants.empty();
        if (!place && i <= disque) continue;
        const Descripteur d = rouvrir(i);
        if (!d.valide()) return a_part(remplir("{} n'a pas pu être examiné ({})", {lieu, texte_errno(ESTALE)}));
        const std::optional<std::string> refus = refus_lieu_existant(d.fd(), dossiers[i].chemin.filename().native());
        if (!refus) continue;
        if (place) {
            if (stocke.deja_en_place && stocke.deja_en_place()) continue;
            return a_part(remplir("{} {}", {lieu, *refus}));
        }
        return a_part(remplir("{} est dans {}, qui {}", {lieu, texte_chemin(dossiers[i].chemin), *refus}));
    }
    if (!b || dossiers.back().proprietaire != *b)
        return a_part(remplir("{} appartient à un autre utilisateur", {lieu}));

    // Written into the very folder whose owner was read above, and only while
    // its path still leads to it.
    return HorsProfil{.en_place = chemin, .ancre = ancre_du_parcours(std::move(*parcours))};
}

// A place at `reste` below the target profile `cible` (plain names), for the
// stored folder `stockage` of the old PC's folder `lieu`: judged as a place
// outside the profile is (`juger_dans_cible`), else `ailleurs` with why. With
// `copie`, the run that restores it, to which the place is handed as it was
// checked. What Windows would run of the stored folder, bound for a folder
// already there, goes to `ailleurs` instead.
Placement placer_dans_profil(const fs::path& cible, std::string_view reste, std::string_view lieu,
                             const fs::path& ailleurs, std::string_view stockage, ContexteCopie* copie) {
    std::vector<std::string> noms;
    for (const auto s : segments_windows(reste)) noms.emplace_back(s);
    const fs::path destination = joindre_chemin_windows(cible, reste);
    std::function<bool()> deja;
    if (copie) deja = [&] { return deja_en_place(*copie, {std::string(stockage)}, destination); };
    auto juge = juger_dans_cible(cible, noms, lieu, deja);
    if (juge.raison) return {ailleurs, std::move(juge.raison)};
    if (copie && juge.ancre) copie->ancrer(destination, std::move(*juge.ancre));
    return {destination, std::nullopt, ailleurs};
}

// Where an "autre." element goes. With `copie`, the run that restores it: its
// stored folder is judged too, and a place outside the target profile is handed
// to the copies as it was checked (`ContexteCopie::ancrer`).
Placement placer_autre(const ManElement& e, std::string_view profil, const fs::path& cible,
                       const fs::path& documents, ContexteCopie* copie = nullptr) {
    const fs::path migres = documents / "Dossiers migrés";
    const std::string_view premier = e.prefixes.front();
    const std::string dernier(
        premier.substr(premier.rfind('/') == std::string_view::npos ? 0 : premier.rfind('/') + 1));
    if (!e.origine) return {migres / dernier};
    const std::string_view origine = *e.origine;
    const auto dans_profil = sans_separateurs_fin(profil).empty() ? std::nullopt : reste_sous_windows(origine, profil);
    if (dans_profil) {
        const std::string_view reste = *dans_profil;
        // A hidden folder or one of AppData is one the person added by hand: it
        // goes back to its place too, and what Windows would run there stays out
        // file by file (`lieu_de_demarrage`).
        const PlaceAutre place = place_autre(reste);
        auto raison = place == PlaceAutre::Cachee || place == PlaceAutre::AppData
                          ? std::nullopt
                          : raison_place_autre(place, origine);
        if (!raison && !reste_sur(reste)) raison = raison_place_autre(PlaceAutre::HorsProfil, origine);
        const fs::path ailleurs = migres / nom_a_part(e.origine, premier, SystemeCible::Windows);
        if (raison) return {ailleurs, std::move(raison)};
        return placer_dans_profil(cible, reste, origine, ailleurs, premier, copie);
    }
    const auto segments = segments_windows(origine);
    const std::string nom = segments.empty() ? "" : std::string(segments.back());
    const fs::path ailleurs = migres / (segment_sur(nom) ? nom : dernier);
    if (!absolu_sur(origine)) return {ailleurs};
    const fs::path chemin(std::string(sans_separateurs_fin(origine)));
    Stocke stocke;
    if (copie) stocke.deja_en_place = [&] { return deja_en_place(*copie, {std::string(premier)}, chemin); };
    auto place = raison_hors_profil(chemin, cible, stocke);
    if (place.raison) return {ailleurs, std::move(place.raison)};
    if (place.dans_cible)
        return placer_dans_profil(cible, *place.dans_cible, texte_chemin(chemin), ailleurs, premier, copie);
    if (!place.en_place) return {ailleurs};
    if (copie && place.ancre) copie->ancrer(*place.en_place, std::move(*place.ancre));
    // A person's data goes back in place beside what they keep there; what
    // Windows would run of it never goes into a folder already there.
    return {*place.en_place, std::nullopt, ailleurs};
}

class PiloteWindows : PiloteRestauration {
public:
    PiloteWindows(const fs::path& dossier, const Manifeste& manifeste, const fs::path& cible, bool session,
                  const std::optional<std::string>& code, Progression& progression)
        : PiloteRestauration(dossier, progression, SystemeCible::Windows),
          dossier_(dossier),
          manifeste_(manifeste),
          cible_(cible),
          session_(session),
          code_(code_a_essayer(code)),
          local_(cible / "AppData" / "Local"),
          roaming_(cible / "AppData" / "Roaming"),
          documents_(dossier_connu(cible, "Documents")),
          outlook_(documents_ / "Fichiers Outlook"),
          copie_(contexte_) {
        contexte_.cible = cible;
        // Outside the profile, what the copies enter is judged as the checked place was.
        contexte_.juger_lieux_existants = true;
    }

    std::optional<RapportRestauration> executer(const std::vector<const ManElement*>& elements) {
        const bool complet = restaurer_elements(elements);
        // Even when the user cancelled: a list put back must not stay as the old PC wrote it.
        adapter_profils_mozilla();
        if (!complet) return std::nullopt;
        if (appdata_ > 0)
            ligne("Réglages des logiciels", remplir("{} logiciel(s) restauré(s)", {std::to_string(appdata_)}));
        dechiffrer_mots_de_passe(dossier_, manifeste_.mots_de_passe, code_, SystemeCible::Windows, p_, rapport_);
        terminer_rapport(rapport_, contexte_, p_);
        return std::move(rapport_);
    }

private:
    // Only the known folders: any other name would place files wherever the
    // migration folder says in the profile (AppData, a hidden folder...).
    Placement dossier_utilisateur(const std::string& libelle) const override {
        if (const auto connu = libelle_connu(libelle)) return {dossier_connu(cible_, *connu)};
        return {documents_ / "Dossiers migrés" / libelle,
                remplir("« {} » n'est pas un dossier d'utilisateur connu", {utf8_avec_remplacement(libelle)})};
    }
    std::string affiche(const fs::path& chemin) const override { return texte_chemin(chemin); }
    Placement dossier_autre(const ManElement& e) const override {
        return placer_autre(e, manifeste_.profil, cible_, documents_, &copie_);
    }
    // Wherever it goes, a profile the old PC kept in it stays named by the lists.
    void depose(const ManElement& e, const fs::path& destination) override {
        if (e.id.starts_with("autre.") && e.origine && !e.prefixes.empty())
            en_place_.push_back({*e.origine, destination, dossier_, e.prefixes.front()});
    }
    fs::path dossier_a_part() const override { return documents_ / "Dossiers migrés"; }
    static std::string nombre(std::uint64_t n) { return std::to_string(n); }

    // A program's folder whose stored files replace those of the same names: one
    // line "{label}" / "{n} fichier(s)" and what became of what was there.
    bool programme(const ManElement& e, const std::string& habituel, const fs::path& destination,
                   const std::string& libelle) {
        const auto r = remplacer(e, libelle, stockages(e, habituel), destination, std::nullopt, Remplace::Fichiers);
        if (r && r->fait)
            ligne(libelle, remplir("{} fichier(s){}", {nombre(r->nombre), suite_remplacement(*r, "dossier")}));
        return r.has_value();
    }

    // Simple kinds: stored paths into one folder, one line "{label}" / "{n} fichier(s)...".
    bool simple(const ManElement& e, const std::string& habituel, const fs::path& destination,
                const std::string& libelle, bool avec_destination) {
        const auto c = copier_dit(e, libelle, stockages(e, habituel), destination);
        if (!c) return false;
        if (avec_destination)
            ligne(libelle, remplir("{} fichier(s) dans {}{}", {nombre(c->nombre), texte_chemin(destination), c->suite}));
        else
            ligne(libelle, remplir("{} fichier(s){}", {nombre(c->nombre), c->suite}));
        return true;
    }

    bool element(const ManElement& e) override {
        const std::string& id = e.id;
        if (id == "courriel.outlook") {
            if (!simple(e, "courriel/outlook", outlook_, "Outlook (.pst)", true)) return false;
            a_faire(
                "Outlook : Fichier > Ouvrir et exporter > Ouvrir un fichier de données Outlook, puis choisir les "
                ".pst dans Documents\\Fichiers Outlook.");
            return true;
        }
        if (id == "courriel.ost")
            return simple(e, "courriel/ost", outlook_ / "Copie de secours (OST)", "Outlook (.ost, secours)",
                          true);
        if (id == "courriel.signatures")
            return simple(e, "courriel/signatures", roaming_ / "Microsoft" / "Signatures", "Signatures Outlook",
                          false);
        if (id == "courriel.thunderbird") {
            const auto chemins = stockages(e, "courriel/thunderbird");
            const auto r = remplacer(e, "Thunderbird", chemins, roaming_ / "Thunderbird", SystemeCible::Windows);
            if (r && r->fait)
                ligne("Thunderbird",
                      remplir("{} fichier(s) restauré(s){}",
                              {nombre(r->nombre), suite_remplacement(*r, "profil", " (ancien profil mis de côté)")}));
            if (!r || (r->fait && r->listes)) profils_a_adapter("Thunderbird", chemins, roaming_ / "Thunderbird");
            return r.has_value();
        }
        if (id == "courriel.comptes") {
            rapport_.comptes = lire_comptes_courriel(dossier_);
            ligne("Comptes de courriel",
                  remplir("{} compte(s) à reconfigurer, liste au rapport", {nombre(rapport_.comptes.size())}));
            if (!rapport_.comptes.empty())
                a_faire("Outlook : ajouter les comptes de la liste du rapport (Fichier > Ajouter un compte).");
            return true;
        }
        if (id == "office.modeles")
            return programme(e, "office/modeles", roaming_ / "Microsoft" / "Templates", "Modèles Office");
        if (id == "office.blocs")
            return programme(e, "office/blocs", roaming_ / "Microsoft" / "Document Building Blocks",
                             "Blocs de construction Word");
        if (id == "office.dictionnaire") {
            const std::string libelle = "Dictionnaire personnel";
            std::uint64_t n = 0;
            std::string suite;
            NonCopies manques;
            bool fait = false;
            for (const auto& [stockage, dossier] : {std::pair{"office/uproof", "UProof"}, {"office/proof", "Proof"}}) {
                const auto r = remplacer(e, libelle, {stockage}, roaming_ / "Microsoft" / dossier, std::nullopt,
                                         Remplace::Fichiers);
                if (!r) return false;
                if (!r->fait) continue;
                fait = true;
                n += r->nombre;
                manques.nombre += r->manques.nombre;
                // Both folders restored before say it once; the files not copied, in all.
                Remplacement sans_manques = *r;
                sans_manques.manques = {};
                const std::string s = suite_remplacement(sans_manques, "dossier");
                if (suite.find(s) == std::string::npos) suite += s;
            }
            if (fait) ligne(libelle, remplir("{} fichier(s){}{}", {nombre(n), suite_non_copies(manques), suite}));
            return true;
        }
        if (id == "office.polices") {
            const fs::path polices = joindre_chemin_windows(local_, "Microsoft\\Windows\\Fonts");
            const auto c = copier_dit(e, "Polices", stockages(e, "office/polices"), polices);
            if (!c) return false;
            ligne("Polices", remplir("{} fichier(s), {} déclarée(s){}", {nombre(c->nombre), "0", c->suite}));
            if (!session_ && c->nombre != 0)
                a_faire(remplir("Polices : ouvrir la session de l'utilisateur, puis installer les polices de {}.",
                                {texte_chemin(polices)}));
            return true;
        }
        if (id == "office.autocomplete") {
            if (!simple(e, "office/autocomplete", outlook_ / "Saisie semi-automatique",
                        "Saisie semi-automatique Outlook", true))
                return false;
            a_faire(
                "Saisie semi-automatique Outlook (comptes POP/IMAP) : après avoir configuré le compte et fermé "
                "Outlook, remplacer le fichier Stream_Autocomplete de %LOCALAPPDATA%\\Microsoft\\Outlook\\RoamCache "
                "par celui de Documents\\Fichiers Outlook\\Saisie semi-automatique, en gardant le nom du nouveau.");
            return true;
        }
        if (id == "office.pensebetes") {
            if (!programme(e, "office/pensebetes",
                           joindre_chemin_windows(
                               local_, "Packages\\Microsoft.MicrosoftStickyNotes_8wekyb3d8bbwe\\LocalState"),
                           "Pense-bêtes"))
                return false;
            a_faire("Pense-bêtes : ouvrir l'application Pense-bêtes (Sticky Notes) pour vérifier les notes.");
            return true;
        }
        if (id == "reglages.wifi") return wifi();
        if (id == "reglages.imprimantes") {
            ligne("Imprimantes", restaurer_imprimantes_windows(dossier_, p_, rapport_.a_faire));
            return true;
        }
        if (id == "reglages.fond") return fond();
        if (id == "reglages.logiciels") {
            const auto inventaire = lire_inventaire_logiciels(dossier_);
            if (!inventaire.manuels.empty())
                a_faire(remplir("Logiciels sans paquet winget ({}) : à réinstaller à la main — liste au rapport.",
                                {nombre(inventaire.manuels.size())}));
            return true;
        }
        return true;
    }

    bool navigateur(const ManElement& e, const Navigateur& n) override {
        const std::string_view id = n.id;
        const std::string libelle(n.libelle);
        const auto chemins = stockages(e, remplir("navigateurs/{}", {id}));
        const auto profils = n.mdp_lies ? std::nullopt : std::optional(SystemeCible::Windows);
        const auto r = remplacer(e, libelle, chemins, dossier_navigateur(cible_, n), profils);
        if (r && r->fait)
            ligne(libelle, remplir("{} fichier(s) restauré(s){}", {nombre(r->nombre), suite_remplacement(*r, "profil")}));
        if ((!r || (r->fait && r->listes)) && profils)
            profils_a_adapter(libelle, chemins, dossier_navigateur(cible_, n));
        if (!r) return false;
        const auto& mdp = manifeste_.mots_de_passe;
        if (n.mdp_lies && std::find(mdp.begin(), mdp.end(), id) == mdp.end())
            a_faire(
                remplir("{} : se connecter au compte du navigateur pour récupérer les mots de passe (ils ne "
                        "suivent pas d'un Windows à l'autre).",
                        {libelle}));
        return true;
    }

    bool appdata(const ManElement& e) override {
        const std::string_view reste = std::string_view(e.id).substr(std::string_view("appdata.").size());
        const auto point = reste.find('.');
        if (point == std::string_view::npos) return true;
        const std::string_view code = reste.substr(0, point);
        const std::string nom(reste.substr(point + 1));
        const std::string zone = code == "R" ? "Roaming" : "Local";
        if (!segment_sur(nom)) {
            refuser(e, remplir("Chemin refusé : {}", {nom}));
            return true;
        }
        const auto chemins = stockages(e, remplir("appdata/{}/{}", {en_minuscules(zone), nom}));
        // A folder the capture leaves out (Microsoft, Packages...) is not a program's
        // settings: it would put back what Windows itself runs.
        if (!appdata_propose(nom))
            return deposer(e, chemins,
                           {documents_ / "Dossiers migrés" / nom,
                            remplir("la capture ne copie jamais le dossier AppData « {} »",
                                    {utf8_avec_remplacement(nom)})});
        const auto r = remplacer(e, e.nom, chemins, cible_ / "AppData" / zone / nom, std::nullopt, Remplace::Fichiers);
        if (!r) return false;
        if (!r->fait) return true;
        ++appdata_;
        // Said only when something was set aside or left as an earlier run left it.
        if (const std::string suite = suite_remplacement(*r, "dossier"); !suite.empty())
            ligne(e.nom, remplir("{} fichier(s) restauré(s){}", {nombre(r->nombre), suite}));
        // Registry exports are never imported behind the user's back.
        for (const auto& [cle, stockage] : e.registre) {
            auto chemin = joindre_sous(dossier_, stockage);
            if (!chemin) {
                refuser(e, chemin.erreur());
                continue;
            }
            a_faire(remplir("Registre {} : à importer depuis la session de l'utilisateur ({}).",
                            {cle, session_ ? texte_chemin(*chemin) : stockage}));
        }
        return true;
    }

    bool existe_dossier(std::string_view relatif) const {
        return ouvrir_sous(dossier_, relatif, Ouverture::Dossier).ok();
    }

    bool wifi() {
        std::string texte;
        const bool scelles = code_ && existe_dossier("secrets/wifi");
        // The capture stored no network: no code would have changed that.
        if (!wifi_dans_migration(dossier_))
            texte = texte_aucun_reseau;
        else if (auto refus = wifi_code_refuse(dossier_, manifeste_, code_))
            texte = std::move(*refus);
        else if (scelles)
            texte = restaurer_wifi_windows(dossier_, "secrets/wifi", code_, p_, rapport_.a_faire);
        else if (code_ || existe_dossier("reglages/wifi"))
            texte = restaurer_wifi_windows(dossier_, "reglages/wifi", std::nullopt, p_, rapport_.a_faire);
        else {
            a_faire("Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main.");
            texte = "non restaurés (code de protection manquant)";
        }
        ligne("Réseaux Wi-Fi", texte);
        return true;
    }

    // The same wallpaper restored before: left as it is.
    static bool deja_la(int dossier, const FondStocke& fond) {
        struct stat st {};
        if (fond.date <= 0 || ::fstatat(dossier, fond.nom.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        const double date = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == fond.contenu.size() &&
               std::fabs(date - fond.date) < 2.0;
    }

    bool fond() {
        const auto fond = lire_fond_stocke(dossier_);
        if (!fond) return true;
        const fs::path dossier = dossier_connu(cible_, "Images") / "Fond d'écran (migration)";
        std::optional<std::string> erreur;
        // Written like every restored file: no link below the profile is followed,
        // and no name Windows could neither open nor remove is given.
        if (nom_impossible_sous_windows(fond->nom)) {
            erreur = texte_nom_windows(dossier / fond->nom);
        } else if (auto ouvert = contexte_.dossier_ecriture(dossier); !ouvert) {
            erreur = ouvert.erreur();
        } else if (!deja_la(*ouvert, *fond)) {
            if (auto ecrit = ecrire_dans(*ouvert, fond->nom, fond->contenu, fond->date, contexte_.proprietaire());
                !ecrit)
                erreur = remplir("{} : {}", {texte_chemin(dossier), ecrit.erreur()});
        }
        if (erreur) p_.journaliser(*erreur);
        ligne("Fond d'écran", erreur ? remplir("non copié ({})", {*erreur})
                                     : remplir("copié dans {}", {texte_chemin(dossier)}));
        return true;
    }

    // A Mozilla profile root restored (or cut in the middle of its copy): its
    // lists are rewritten once every other folder is in place, since they may
    // name one put back later in the run; their lines go after the element's.
    void profils_a_adapter(std::string libelle, std::vector<std::string> chemins, fs::path racine) {
        mozilla_.push_back({std::move(libelle), std::move(chemins), std::move(racine), rapport_.lignes.size()});
    }
    void adapter_profils_mozilla() {
        std::size_t ajoutees = 0;
        for (const auto& m : mozilla_) {
            const auto adaptes = adapter_profils_windows(contexte_, m.chemins, m.racine, en_place_);
            auto lignes = lignes_profils_retires(adaptes, texte_chemin(m.racine));
            if (auto faire = a_faire_profils(adaptes, m.libelle, texte_chemin(m.racine))) a_faire(std::move(*faire));
            auto ou = rapport_.lignes.begin() + static_cast<std::ptrdiff_t>(m.rang + ajoutees);
            for (auto& l : lignes) ou = rapport_.lignes.insert(ou, {m.libelle, std::move(l)}) + 1;
            ajoutees += lignes.size();
        }
        mozilla_.clear();
    }

    struct RacineMozilla {
        std::string libelle;
        std::vector<std::string> chemins;
        fs::path racine;
        std::size_t rang;  // where its lines go among the report's
    };
    std::vector<RacineMozilla> mozilla_;
    // The other folders put back where the old PC had them, as they were placed.
    std::vector<DossierEnPlace> en_place_;

    const fs::path& dossier_;
    const Manifeste& manifeste_;
    const fs::path& cible_;
    const bool session_;
    const std::optional<std::string> code_;
    const fs::path local_, roaming_, documents_, outlook_;
    // Where a folder is placed is where its checked place is handed to the copies.
    ContexteCopie& copie_;
    unsigned appdata_ = 0;
};

}  // namespace

int ordre_restauration(std::string_view id) {
    if (id.starts_with("reglages.")) return 1;
    if (id.starts_with("appdata.")) return 2;
    return 0;
}

fs::path destination_autre(const ManElement& e, std::string_view profil, const fs::path& cible,
                           const fs::path& documents) {
    return placer_autre(e, profil, cible, documents).chemin;
}

std::optional<RapportRestauration> restaurer_sur_windows(const fs::path& dossier, const Manifeste& manifeste,
                                                         const std::vector<std::string>& cles,
                                                         const fs::path& profil_cible, bool session_courante,
                                                         const std::optional<std::string>& code,
                                                         Progression& progression) {
    PiloteWindows pilote(dossier, manifeste, profil_cible, session_courante, code, progression);
    std::vector<const ManElement*> choisis;
    for (const auto& e : manifeste.elements)
        if (std::find(cles.begin(), cles.end(), e.id) != cles.end()) choisis.push_back(&e);
    std::stable_sort(choisis.begin(), choisis.end(), [](const ManElement* a, const ManElement* b) {
        return ordre_restauration(a->id) < ordre_restauration(b->id);
    });
    return pilote.executer(choisis);
}

}  // namespace bv
