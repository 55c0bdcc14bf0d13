#include "vers_linux/restauration_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "commun/arborescence.hpp"
#include "commun/chemins.hpp"
#include "commun/descripteur.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/processus.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "reglages/comptes.hpp"
#include "restauration/pilote.hpp"
#include "secret/protection.hpp"
#include "vers_linux/bureau.hpp"
#include "vers_linux/reseaux.hpp"

namespace bv {

namespace {

std::string nombre(std::uint64_t n) { return std::to_string(n); }

// A font file, by its first bytes: the formats fontconfig reads, TrueType and
// OpenType (alone, in a collection, or packed as WOFF or WOFF2) and PostScript
// Type 1 (binary or text). A Windows bitmap font begins as any Windows program
// does, so it is known by its ".fon" name as well.
bool est_police(const Resultat<Descripteur>& fichier, std::string_view nom) {
    if (!fichier) return false;
    char octets[32];
    const ssize_t lu = ::pread(fichier->fd(), octets, sizeof octets, 0);
    if (lu <= 0) return false;
    const std::string_view debut(octets, static_cast<std::size_t>(lu));
    static constexpr std::string_view sfnt[] = {std::string_view("\0\1\0\0", 4), "true", "typ1", "OTTO",
                                                "ttcf", "wOFF", "wOF2"};
    for (const auto signature : sfnt)
        if (debut.starts_with(signature)) return true;
    const auto type1 = [](std::string_view texte) {
        return texte.starts_with("%!PS-AdobeFont") || texte.starts_with("%!FontType1");
    };
    // A binary Type 1 font is text segments behind a six-byte header.
    if (type1(debut) || (debut.starts_with("\x80\x01") && debut.size() > 6 && type1(debut.substr(6)))) return true;
    return debut.starts_with("MZ") && minuscules_ascii(nom).ends_with(".fon");
}

// Where an "autre." element goes in the home `maison`. With `copie`, the run
// that restores it, to which a place in the home is handed as it was checked.
Placement placer_autre_linux(const ManElement& e, std::string_view profil, const fs::path& maison,
                             ContexteCopie* copie = nullptr) {
    std::optional<std::string> raison;
    const std::string_view premier = e.prefixes.empty() ? std::string_view() : std::string_view(e.prefixes.front());
    const fs::path ailleurs = maison / dossier_vodezevur / nom_a_part(e.origine, premier, SystemeCible::Linux);
    if (!sans_separateurs_fin(profil).empty() && e.origine) {
        const std::string_view origine = *e.origine;
        if (const auto reste = reste_sous_windows(origine, profil)) {
            const auto segments = segments_windows(*reste);
            raison = raison_place_autre(place_autre(*reste), origine);
            // A segment that could climb or name a drive is not a place under the home.
            if (!raison && !std::all_of(segments.begin(), segments.end(), [](auto s) { return segment_sur(s); }))
                raison = raison_place_autre(PlaceAutre::HorsProfil, origine);
            if (!raison) {
                // Judged as a place outside the home would be: nothing goes into
                // or below a folder of it that holds software, and what Windows
                // would run goes aside from the folders already there.
                std::vector<std::string> noms(segments.begin(), segments.end());
                fs::path destination = maison;
                for (const auto& n : noms) destination /= n;
                std::function<bool()> deja;
                if (copie) deja = [&] { return deja_en_place(*copie, {std::string(premier)}, destination); };
                auto juge = juger_dans_cible(maison, noms, origine, deja,
                                             [&](const fs::path& c) { return chemin_sous_maison(maison, c); });
                if (!juge.raison) {
                    if (copie && juge.ancre) copie->ancrer(destination, std::move(*juge.ancre));
                    return {destination, std::nullopt, ailleurs};
                }
                raison = std::move(juge.raison);
            }
        }
    }
    return {ailleurs, std::move(raison)};
}

class PiloteLinux : PiloteRestauration {
public:
    PiloteLinux(const fs::path& dossier, const Manifeste& manifeste, const fs::path& maison,
                const std::optional<std::string>& code, Progression& progression)
        : PiloteRestauration(dossier, progression, SystemeCible::Linux),
          dossier_(dossier),
          manifeste_(manifeste),
          maison_(maison),
          dossiers_(maison),
          code_(code_a_essayer(code)),
          vodezevur_(maison / dossier_vodezevur),
          outlook_(vodezevur_ / "Outlook"),
          copie_(contexte_) {
        // Below the home folder nothing is written through a link; the user's
        // folders elsewhere are written into as they were judged.
        contexte_.cible = maison;
        for (auto& [chemin, ancre] : dossiers_.ancres()) contexte_.ancrer(chemin, std::move(ancre));
    }

    std::optional<RapportRestauration> executer(const std::vector<std::string>& cles) {
        for (const auto& ignore : dossiers_.ignores()) ligne("Dossiers de l'utilisateur", ignore);
        const bool complet = restaurer_elements(elements_restaurables_linux(manifeste_.elements, cles));
        // Even when the user cancelled: a list put back must not stay as the old PC wrote it.
        adapter_profils_mozilla();
        if (!complet) return std::nullopt;
        dechiffrer_mots_de_passe(dossier_, manifeste_.mots_de_passe, code_, SystemeCible::Linux, p_, rapport_);
        std::string propres;
        for (const auto nom : elements_propres_windows(manifeste_.elements, cles))
            propres += (propres.empty() ? "" : ", ") + std::string(nom);
        if (!propres.empty()) ligne("Propre à Windows, non restauré", propres);
        terminer_rapport(rapport_, contexte_, p_);
        return std::move(rapport_);
    }

private:
    Placement dossier_utilisateur(const std::string& libelle) const override { return {dossiers_.pour(libelle)}; }
    std::string affiche(const fs::path& chemin) const override { return chemin_sous_maison(maison_, chemin); }
    Placement dossier_autre(const ManElement& e) const override {
        return placer_autre_linux(e, manifeste_.profil, maison_, &copie_);
    }
    fs::path dossier_a_part() const override { return vodezevur_; }
    // Wherever it goes, a profile the old PC kept in it stays named by the lists.
    void depose(const ManElement& e, const fs::path& destination) override {
        if (e.id.starts_with("autre.") && e.origine && !e.prefixes.empty())
            ailleurs_.push_back({*e.origine, destination, dossier_, e.prefixes.front()});
    }
    // A folder of the home that the user's own link keeps elsewhere is written
    // into as it is judged here; one that cannot be is left as the link, which
    // the copies then refuse.
    fs::path racine_utilisateur(const fs::path& dossier) override {
        const fs::path choisi = dossier_choisi(maison_, dossier);
        if (choisi == dossier || relatif_a_maison(maison_, choisi) || contexte_.ancre_pour(choisi)) return choisi;
        auto juge = juger_hors_maison(maison_, choisi, ExigenceHorsMaison::Proprietaire);
        if (juge.dans_maison) return *juge.dans_maison;
        if (!juge.ancre) return dossier;
        contexte_.ancrer(choisi, std::move(*juge.ancre));
        return choisi;
    }

    // Stored paths into one folder, one line "{} fichier(s) dans {}".
    bool simple(const ManElement& e, const std::string& habituel, const fs::path& destination,
                const std::string& libelle, std::string_view modele = "{} fichier(s) dans {}") {
        const auto c = copier_dit(e, libelle, stockages(e, habituel), destination);
        if (!c) return false;
        ligne(libelle, remplir(modele, {nombre(c->nombre), affiche(destination)}) + c->suite);
        return true;
    }

    bool element(const ManElement& e) override {
        const std::string& id = e.id;
        if (id == "courriel.ost")
            return simple(e, "courriel/ost", outlook_ / "Copie de secours (OST)", "Outlook (.ost, secours)");
        if (id == "courriel.outlook") return outlook(e);
        if (id == "courriel.signatures")
            return simple(e, "courriel/signatures", outlook_ / "Signatures", "Signatures Outlook");
        if (id == "courriel.thunderbird") return thunderbird(e);
        if (id == "courriel.comptes") {
            rapport_.comptes = lire_comptes_courriel(dossier_);
            ligne("Comptes de courriel", remplir("{} compte(s), liste au rapport", {nombre(rapport_.comptes.size())}));
            if (!rapport_.comptes.empty())
                a_faire(
                    "Thunderbird : ajouter les comptes de la liste du rapport (adresse et mot de passe suffisent le "
                    "plus souvent).");
            return true;
        }
        if (id == "office.modeles")
            return simple(e, "office/modeles", vodezevur_ / "Modèles Office", "Modèles Office",
                          "{} fichier(s) dans {} (s'ouvrent avec LibreOffice)");
        if (id == "office.polices") return polices(e);
        if (id == "office.dictionnaire") {
            const fs::path destination = vodezevur_ / "Dictionnaire personnel";
            const auto c = copier_dit(e, "Dictionnaire personnel", {"office/uproof", "office/proof"}, destination);
            if (!c) return false;
            ligne("Dictionnaire personnel",
                  remplir("{} fichier(s) dans {}{}", {nombre(c->nombre), affiche(destination), c->suite}));
            return true;
        }
        if (id == "reglages.wifi") {
            auto refus = wifi_code_refuse(dossier_, manifeste_, code_);
            ligne("Réseaux Wi-Fi", refus ? std::move(*refus) : restaurer_wifi_linux(dossier_, code_, p_, rapport_));
            return true;
        }
        if (id == "reglages.imprimantes") {
            const std::string texte = restaurer_imprimantes_linux(dossier_, p_, rapport_);
            ligne("Imprimantes", texte);
            return true;
        }
        if (id == "reglages.fond") return fond();
        if (id == "reglages.auditlinux") return audit();
        return true;
    }

    bool navigateur(const ManElement& e, const Navigateur& n) override {
        const std::string id(n.id);
        if (n.mdp_lies) {
            favoris(e, n);
            return true;
        }
        const std::string libelle(n.libelle);
        const fs::path racine = profils_mozilla_linux(maison_, id);
        // The user may keep the profiles elsewhere and link them into place.
        const fs::path reel = racine_utilisateur(racine);
        const auto chemins = stockages(e, "navigateurs/" + id);
        const auto r = remplacer(e, libelle, chemins, reel, SystemeCible::Linux);
        if (!r) return adapter_profils_annules(chemins, reel);
        if (!r->fait) return true;
        profils_a_adapter(libelle, *r, chemins, reel, racine, [this, racine, r = *r](const ProfilsAdaptes& adapte) {
            return remplir("{} fichier(s) dans {}{}{}",
                           {nombre(r.nombre), affiche(racine),
                            adapte.ecrit || adapte.non_reecrit ? "" : " (profiles.ini absent)",
                            suite_remplacement(r, "profil")});
        });
        const std::string texte = texte_chemin(racine);
        if (!programme_present(id) && texte.find("/.var/app/") == std::string::npos &&
            texte.find("/snap/") == std::string::npos)
            a_faire(remplir("{} : l'installer, le profil restauré sera repris à son premier lancement.", {libelle}));
        return true;
    }

    // A profile root just restored from `chemins`. With nothing stored, the
    // user's own profiles stay as they are; lists an earlier restore rewrote
    // stay as they are now too.
    ProfilsAdaptes adapter_profils(const Remplacement& r, const std::vector<std::string>& chemins,
                                   const fs::path& racine) {
        if (!r.listes) return {.ecrit = true};
        if (!stockage_present(contexte_, chemins)) return {};
        return adapter_profil_mozilla(maison_, racine, ailleurs_);
    }

    // A profile root restored: its lists are rewritten once every other folder
    // is in place, since they may name one put back later in the run; its line,
    // which says what became of them, and theirs go where it was restored.
    void profils_a_adapter(std::string libelle, const Remplacement& r, std::vector<std::string> chemins,
                           fs::path reel, fs::path racine, std::function<std::string(const ProfilsAdaptes&)> texte) {
        mozilla_.push_back({std::move(libelle), r, std::move(chemins), std::move(reel), std::move(racine),
                            std::move(texte), rapport_.lignes.size()});
    }
    void adapter_profils_mozilla() {
        std::size_t ajoutees = 0;
        for (const auto& m : mozilla_) {
            const auto adapte = adapter_profils(m.r, m.chemins, m.reel);
            std::vector<std::string> lignes = {m.texte(adapte)};
            for (auto& l : lignes_profils_retires(adapte, affiche(m.racine))) lignes.push_back(std::move(l));
            if (auto faire = a_faire_profils(adapte, m.libelle, affiche(m.racine))) a_faire(std::move(*faire));
            auto ou = rapport_.lignes.begin() + static_cast<std::ptrdiff_t>(m.rang + ajoutees);
            for (auto& l : lignes) ou = rapport_.lignes.insert(ou, {m.libelle, std::move(l)}) + 1;
            ajoutees += lignes.size();
        }
        mozilla_.clear();
    }

    // The copy of a profile root was cut short by the user: what came of it must
    // not name what the old PC named either. False, as the copy was.
    bool adapter_profils_annules(const std::vector<std::string>& chemins, const fs::path& racine) {
        (void)adapter_profils({}, chemins, racine);
        return false;
    }

    // Chromium-family profiles stay behind: their bookmarks become HTML files.
    void favoris(const ManElement& e, const Navigateur& n) {
        const std::string libelle(n.libelle);
        const std::string stockage = e.prefixes.empty() ? "navigateurs/" + e.id.substr(4) : e.prefixes.front();
        const fs::path favoris = vodezevur_ / "Favoris";
        std::uint64_t total = 0, scripts = 0;
        bool ecrit = false;
        if (auto source = ouvrir_sous(dossier_, stockage, Ouverture::Dossier)) {
            auto noms = noms_du_dossier(source->fd());
            std::sort(noms.begin(), noms.end());
            noms.insert(noms.begin(), std::string());
            for (const auto& nom : noms) {
                auto fichier =
                    ouvrir_sous_fd(source->fd(), nom.empty() ? "Bookmarks" : nom + "/Bookmarks", Ouverture::Fichier);
                if (!fichier) continue;
                const auto texte = lire_descripteur(fichier->fd());
                if (!texte) continue;
                const auto document = nlohmann::json::parse(*texte, nullptr, false);
                if (document.is_discarded()) continue;
                const auto ecartes = compter_favoris_scripts(document);
                scripts += ecartes;
                const auto compte = compter_favoris(document) - ecartes;
                if (compte == 0) continue;
                const std::string suffixe = nom.empty() ? "" : remplir(" - {}", {nom});
                if (ecrire_sous_maison(maison_, favoris / remplir("{}{}.html", {libelle, suffixe}),
                                       exporter_favoris_html(document))) {
                    total += compte;
                    ecrit = true;
                }
            }
        } else if (est_lien_refuse(source.erreur())) {
            refuser(e, source.erreur());
        }
        const std::string ecartes =
            scripts ? remplir(" ; {} favori(s) « javascript: » écarté(s)", {nombre(scripts)}) : "";
        if (!ecrit) {
            ligne(libelle, "aucun favori trouvé" + ecartes);
            return;
        }
        ligne(libelle, remplir("{} lien(s) favori(s) en HTML dans ~/{}/Favoris{}",
                               {nombre(total), dossier_vodezevur, ecartes}));
        a_faire(
            remplir("{} : importer les favoris de ~/{}/Favoris (Firefox : Marque-pages > Gérer > Importer depuis "
                    "un fichier HTML ; Chrome : Favoris > Importer).",
                    {libelle, dossier_vodezevur}));
    }

    bool thunderbird(const ManElement& e) {
        const fs::path racine = profils_mozilla_linux(maison_, "thunderbird");
        const fs::path reel = racine_utilisateur(racine);
        const auto chemins = stockages(e, "courriel/thunderbird");
        const auto r = remplacer(e, "Thunderbird", chemins, reel, SystemeCible::Linux);
        if (!r) return adapter_profils_annules(chemins, reel);
        if (!r->fait) return true;
        profils_a_adapter("Thunderbird", *r, chemins, reel, racine, [this, racine, r = *r](const ProfilsAdaptes&) {
            return remplir("{} fichier(s) dans {}{}",
                           {nombre(r.nombre), affiche(racine),
                            suite_remplacement(r, "profil", " (ancien profil mis de côté)")});
        });
        return true;
    }

    bool outlook(const ManElement& e) {
        const auto n = copier_dit(e, "Outlook (.pst)", stockages(e, "courriel/outlook"), outlook_);
        if (!n) return false;
        unsigned convertis = 0, essais = 0;
        // Run as the administrator for someone else's home, readpst runs as that
        // person: it reads and writes in folders they may change while it runs,
        // and what it writes is theirs.
        std::vector<std::string> commande = {"readpst", "-q", "-r", "-o"};
        const Descripteur maison(::open(maison_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (const auto personne = maison.valide() ? proprietaire_a_donner(maison.fd()) : std::nullopt)
            commande.insert(commande.begin(), {"setpriv", remplir("--reuid={}", {std::to_string(personne->uid)}),
                                               remplir("--regid={}", {std::to_string(personne->gid)}),
                                               "--clear-groups", "--"});
        const bool readpst = programme_present("readpst") && programme_present(commande.front());
        if (readpst) {
            const fs::path mbox = outlook_ / "Pour Thunderbird (mbox)";
            for (const auto& f : parcourir_arborescence(outlook_)) {
                if (!en_minuscules(f.relatif).ends_with(".pst")) continue;
                p_.definir_detail(remplir("Conversion de {}", {f.relatif}));
                std::string relatif = f.relatif;
                if (relatif.ends_with(".pst")) relatif.resize(relatif.size() - 4);
                if (relatif.ends_with(".PST")) relatif.resize(relatif.size() - 4);
                const fs::path sortie = joindre_relatif(mbox, relatif);
                if (!dossier_sous_maison(maison_, sortie)) continue;
                ++essais;
                std::vector<std::string> arguments = commande;
                arguments.insert(arguments.end(), {sortie.string(), f.chemin_absolu.string()});
                const auto r = lancer_avec_delai(arguments, 1800);
                if (r.code == 0) ++convertis;
            }
        }
        ligne(
            "Outlook (.pst)",
            remplir("{} fichier(s) dans {}{}{}",
                    {nombre(n->nombre), affiche(outlook_), n->suite,
                     readpst && convertis ? remplir(" ; {} converti(s) pour Thunderbird", {nombre(convertis)}) : ""}));
        if (readpst && convertis)
            a_faire(
                "Courriels Outlook : dans Thunderbird, module ImportExportTools NG > Importer un dossier mbox, depuis "
                "~/Vodezevur Windows/Outlook/Pour Thunderbird (mbox).");
        else if (!readpst)
            a_faire(
                "Courriels Outlook (.pst) : installer « pst-utils » (readpst) puis relancer la restauration de cet "
                "élément pour les convertir, ou les ouvrir avec Outlook sur le web.");
        // readpst is there: running it again would change nothing.
        else if (essais)
            a_faire(
                "Courriels Outlook (.pst) : readpst n'a pu en convertir aucun pour Thunderbird ; les ouvrir avec "
                "Outlook sur le web.");
        return true;
    }

    // Only font files go to the fonts folder and count: what else the folder
    // holds is left in the migration folder, and said.
    bool polices(const ManElement& e) {
        const fs::path destination = dossier_polices(maison_) / "Windows";
        struct Police {
            std::string stockage;
            std::string sous_dossier;
        };
        std::vector<Police> trouvees;
        std::uint64_t ecartes = 0;
        const auto trier = [&](const Resultat<Descripteur>& fichier, std::string_view nom, std::uint64_t octets,
                               Police police) {
            if (est_police(fichier, nom)) {
                trouvees.push_back(std::move(police));
                return;
            }
            ++ecartes;
            p_.fait.fetch_add(octets);
        };
        for (const auto& stockage : stockages(e, "office/polices")) {
            auto present = ouvrir_sous(dossier_, stockage, Ouverture::Quelconque);
            if (!present) {
                if (est_lien_refuse(present.erreur())) refuser(e, present.erreur());
                continue;
            }
            struct stat st {};
            if (::fstat(present->fd(), &st) != 0) continue;
            if (S_ISREG(st.st_mode)) {
                trier(ouvrir_sous(dossier_, stockage, Ouverture::Fichier), stockage,
                      static_cast<std::uint64_t>(st.st_size), {stockage, ""});
                continue;
            }
            auto racine = ouvrir_sous(dossier_, stockage, Ouverture::Dossier);
            if (!racine) continue;
            const bool complet = parcourir_dossiers(
                racine->fd(), {}, &p_.annuler, [&](const DossierVu& vu, std::vector<EntreeArbre>& fichiers) {
                    for (const auto& f : fichiers)
                        trier(ouvrir_sous_fd(vu.fd, f.chemin_absolu.native(), Ouverture::Fichier),
                              f.chemin_absolu.native(), f.octets,
                              {remplir("{}/{}", {stockage, f.relatif}), vu.relatif});
                    return true;
                });
            if (!complet) return false;
        }
        std::uint64_t n = 0;
        NonCopies manques;
        for (const auto& police : trouvees) {
            const auto copiees = copier(e, {police.stockage},
                                        police.sous_dossier.empty() ? destination : destination / police.sous_dossier,
                                        false, &manques);
            if (!copiees) return false;
            n += *copiees;
        }
        signaler_non_copies("Polices", manques, destination);
        ligne("Polices", remplir("{} police(s) installée(s){}{}",
                                 {nombre(n), suite_non_copies(manques),
                                  ecartes ? remplir(" ; {} fichier(s) écarté(s) (pas des polices)", {nombre(ecartes)})
                                          : ""}));
        if (n != 0) lancer_avec_delai({"fc-cache", "-f", destination.string()}, 120);
        return true;
    }

    bool fond() {
        const auto fond = lire_fond_stocke(dossier_);
        if (!fond) return true;
        const fs::path images = dossiers_.pour("Images");
        const fs::path dossier = images / "Fond d'écran (migration)";
        const fs::path copie = dossier / fond->nom;
        // Written below the pictures folder as the user keeps it (maybe a link),
        // like every restored file.
        const fs::path racine = racine_utilisateur(images);
        std::optional<std::string> erreur;
        if (auto ouvert = contexte_.dossier_ecriture(racine, "Fond d'écran (migration)"); !ouvert)
            erreur = ouvert.erreur();
        else if (auto ecrit = ecrire_dans(*ouvert, fond->nom, fond->contenu, fond->date, contexte_.proprietaire());
                 !ecrit)
            erreur = remplir("{} : {}", {texte_chemin(racine / "Fond d'écran (migration)"), ecrit.erreur()});
        if (erreur) {
            // Nothing to apply: the desktop would be handed a file that is not there.
            p_.journaliser(*erreur);
            ligne("Fond d'écran", remplir("non copié ({})", {*erreur}));
            return true;
        }
        ligne("Fond d'écran",
              appliquer_fond_ecran(copie) ? std::string("appliqué") : remplir("copié dans {}", {affiche(dossier)}));
        return true;
    }

    bool audit() {
        auto contenu = lire_fichier_sous(dossier_, "Passage a Linux - audit.html");
        if (!contenu) return true;
        (void)ecrire_sous_maison(maison_, vodezevur_ / "Passage à Linux - audit.html", *contenu);
        ligne("Audit Linux", remplir("rapport copié dans {}", {affiche(vodezevur_)}));
        return true;
    }

    const fs::path& dossier_;
    const Manifeste& manifeste_;
    const fs::path& maison_;
    // Read once, before anything is restored: what is restored cannot steer it.
    const DossiersUtilisateur dossiers_;
    const std::optional<std::string> code_;
    const fs::path vodezevur_, outlook_;

    struct RacineMozilla {
        std::string libelle;
        Remplacement r;
        std::vector<std::string> chemins;
        fs::path reel, racine;
        std::function<std::string(const ProfilsAdaptes&)> texte;
        std::size_t rang;  // where its lines go among the report's
    };
    std::vector<RacineMozilla> mozilla_;
    // The other folders restored, as they were placed.
    std::vector<DossierEnPlace> ailleurs_;
    // Where a folder is placed is where its checked place is handed to the copies.
    ContexteCopie& copie_;
};

}  // namespace

std::optional<RapportRestauration> restaurer_sur_linux(const fs::path& dossier, const Manifeste& manifeste,
                                                       const std::vector<std::string>& cles, const fs::path& maison,
                                                       const std::optional<std::string>& code,
                                                       Progression& progression) {
    PiloteLinux pilote(dossier, manifeste, maison, code, progression);
    return pilote.executer(cles);
}

}  // namespace bv
