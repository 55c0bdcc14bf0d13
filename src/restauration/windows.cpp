#include "restauration/windows.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "commun/chemin_sur.hpp"
#include "commun/chemins.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "logiciels/inventaire.hpp"
#include "reglages/comptes.hpp"
#include "reglages/imprimantes.hpp"
#include "reglages/utilitaires.hpp"
#include "reglages/wifi.hpp"

namespace bv {

namespace {

bool segment_sur(std::string_view nom) { return verifier_relatif(nom).ok() && nom.find('/') == std::string_view::npos; }

// Splits at "/" and "\"; empty segments are dropped.
std::vector<std::string_view> segments_windows(std::string_view chemin) {
    std::vector<std::string_view> segments;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        const auto fin = chemin.find_first_of("/\\", debut);
        const auto s = chemin.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
        if (!s.empty()) segments.push_back(s);
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
    }
    return segments;
}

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

std::string_view sans_separateurs_fin(std::string_view t) {
    while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
    return t;
}

bool hex10(std::string_view t) {
    return t.size() == 10 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

class PiloteWindows {
public:
    PiloteWindows(const fs::path& dossier, const Manifeste& manifeste, const fs::path& cible, bool session,
                  const std::optional<std::string>& code, Progression& progression)
        : dossier_(dossier),
          manifeste_(manifeste),
          cible_(cible),
          session_(session),
          code_(code && !code->empty() ? code : std::nullopt),
          p_(progression),
          contexte_(dossier, progression),
          local_(cible / "AppData" / "Local"),
          roaming_(cible / "AppData" / "Roaming"),
          documents_(dossier_connu(cible, "Documents")),
          outlook_(documents_ / "Fichiers Outlook") {
        contexte_.cible = cible;
    }

    std::optional<RapportRestauration> executer(const std::vector<const ManElement*>& elements) {
        for (const ManElement* e : elements) {
            p_.definir_etape(e->nom);
            if (!traiter(*e)) return std::nullopt;
        }
        if (appdata_ > 0)
            ligne("Réglages des logiciels", remplir("{} logiciel(s) restauré(s)", {std::to_string(appdata_)}));
        dechiffrer_mots_de_passe(dossier_, manifeste_.mots_de_passe, code_, SystemeCible::Windows, p_, rapport_);
        terminer_rapport(rapport_, contexte_, p_);
        return std::move(rapport_);
    }

private:
    void ligne(std::string libelle, std::string texte) {
        rapport_.lignes.push_back({std::move(libelle), std::move(texte)});
    }
    void a_faire(std::string texte) { rapport_.a_faire.push_back(std::move(texte)); }

    void refuser(const ManElement& e, const std::string& texte) {
        p_.journaliser(texte);
        ligne(e.nom, texte);
    }

    // The element's storage paths as the capture wrote them, else the usual one.
    static std::vector<std::string> stockages(const ManElement& e, std::string habituel) {
        return e.prefixes.empty() ? std::vector<std::string>{std::move(habituel)} : e.prefixes;
    }

    // Files restored; nothing when the user cancelled.
    std::optional<std::uint64_t> copier(const ManElement& e, const std::vector<std::string>& chemins,
                                        const fs::path& destination, bool ecraser) {
        std::uint64_t total = 0;
        for (const auto& stockage : chemins) {
            const auto issue = restaurer_entree(contexte_, stockage, destination, ecraser);
            if (issue.interrompu) return std::nullopt;
            if (issue.refus) ligne(e.nom, *issue.refus);
            total += issue.nombre;
        }
        return total;
    }

    // A program folder replaced as a whole: what is there is first set aside, and
    // the element is skipped (`fait` false) rather than mixed into a folder that
    // could not be. Nothing when the user cancelled.
    struct Remplacement {
        bool fait = false;
        std::uint64_t nombre = 0;
        std::optional<fs::path> de_cote;
    };
    std::optional<Remplacement> remplacer(const ManElement& e, const std::string& libelle,
                                          const std::vector<std::string>& chemins, const fs::path& destination) {
        Remplacement r;
        // With nothing stored to put in its place, the user's folder stays where it is.
        if (stockage_present(contexte_, chemins) && !deja_en_place(contexte_, chemins, destination)) {
            auto cote = mettre_de_cote(destination);
            if (!cote) {
                p_.journaliser(cote.erreur());
                ligne(libelle, "non restauré : l'ancien dossier n'a pas pu être mis de côté");
                a_faire(
                    remplir("{} : l'ancien dossier {} n'a pas pu être mis de côté ({}) ; le fermer, puis "
                            "relancer la restauration de cet élément.",
                            {libelle, texte_chemin(destination), cote.erreur()}));
                return r;
            }
            r.de_cote = *cote;
        }
        const auto n = copier(e, chemins, destination, true);
        if (!n) return std::nullopt;
        r.fait = true;
        r.nombre = *n;
        return r;
    }

    static std::string nombre(std::uint64_t n) { return std::to_string(n); }

    // Simple kinds: stored paths into one folder, one line "{label}" / "{n} fichier(s)...".
    bool simple(const ManElement& e, const std::string& habituel, const fs::path& destination, bool ecraser,
                const std::string& libelle, bool avec_destination) {
        const auto n = copier(e, stockages(e, habituel), destination, ecraser);
        if (!n) return false;
        if (avec_destination)
            ligne(libelle, remplir("{} fichier(s) dans {}", {nombre(*n), texte_chemin(destination)}));
        else
            ligne(libelle, remplir("{} fichier(s)", {nombre(*n)}));
        return true;
    }

    bool traiter(const ManElement& e) {
        const std::string& id = e.id;
        if (commence_par(id, "fichiers.")) return fichiers(e);
        if (commence_par(id, "nav.")) return navigateur(e);
        if (commence_par(id, "appdata.")) return appdata(e);
        if (commence_par(id, "autre.")) return autre(e);
        if (id == "courriel.outlook") {
            if (!simple(e, "courriel/outlook", outlook_, false, "Outlook (.pst)", true)) return false;
            a_faire(
                "Outlook : Fichier > Ouvrir et exporter > Ouvrir un fichier de données Outlook, puis choisir les "
                ".pst dans Documents\\Fichiers Outlook.");
            return true;
        }
        if (id == "courriel.ost")
            return simple(e, "courriel/ost", outlook_ / "Copie de secours (OST)", false, "Outlook (.ost, secours)",
                          true);
        if (id == "courriel.signatures")
            return simple(e, "courriel/signatures", roaming_ / "Microsoft" / "Signatures", false, "Signatures Outlook",
                          false);
        if (id == "courriel.thunderbird") {
            const auto r = remplacer(e, "Thunderbird", stockages(e, "courriel/thunderbird"), roaming_ / "Thunderbird");
            if (!r) return false;
            if (r->fait)
                ligne("Thunderbird", remplir("{} fichier(s) restauré(s){}",
                                             {nombre(r->nombre), r->de_cote ? " (ancien profil mis de côté)" : ""}));
            return true;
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
            return simple(e, "office/modeles", roaming_ / "Microsoft" / "Templates", true, "Modèles Office", false);
        if (id == "office.blocs")
            return simple(e, "office/blocs", roaming_ / "Microsoft" / "Document Building Blocks", true,
                          "Blocs de construction Word", false);
        if (id == "office.dictionnaire") {
            const auto a = copier(e, {"office/uproof"}, roaming_ / "Microsoft" / "UProof", true);
            if (!a) return false;
            const auto b = copier(e, {"office/proof"}, roaming_ / "Microsoft" / "Proof", true);
            if (!b) return false;
            ligne("Dictionnaire personnel", remplir("{} fichier(s)", {nombre(*a + *b)}));
            return true;
        }
        if (id == "office.polices") {
            const fs::path polices = joindre_chemin_windows(local_, "Microsoft\\Windows\\Fonts");
            const auto n = copier(e, stockages(e, "office/polices"), polices, false);
            if (!n) return false;
            ligne("Polices", remplir("{} fichier(s), {} déclarée(s)", {nombre(*n), "0"}));
            if (!session_ && *n != 0)
                a_faire(remplir("Polices : ouvrir la session de l'utilisateur, puis installer les polices de {}.",
                                {texte_chemin(polices)}));
            return true;
        }
        if (id == "office.autocomplete") {
            if (!simple(e, "office/autocomplete", outlook_ / "Saisie semi-automatique", false,
                        "Saisie semi-automatique Outlook", true))
                return false;
            a_faire(
                "Saisie semi-automatique Outlook (comptes POP/IMAP) : après avoir configuré le compte et fermé "
                "Outlook, remplacer le fichier Stream_Autocomplete de %LOCALAPPDATA%\\Microsoft\\Outlook\\RoamCache "
                "par celui de Documents\\Fichiers Outlook\\Saisie semi-automatique, en gardant le nom du nouveau.");
            return true;
        }
        if (id == "office.pensebetes") {
            if (!simple(e, "office/pensebetes",
                        joindre_chemin_windows(local_,
                                               "Packages\\Microsoft.MicrosoftStickyNotes_8wekyb3d8bbwe\\LocalState"),
                        true, "Pense-bêtes", false))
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

    bool fichiers(const ManElement& e) {
        std::string_view libelle = std::string_view(e.id).substr(std::string_view("fichiers.").size());
        while (commence_par(libelle, "od.")) libelle.remove_prefix(3);
        const std::string etiquette(libelle);
        if (!segment_sur(etiquette)) {
            refuser(e, remplir("Chemin refusé : {}", {etiquette}));
            return true;
        }
        const fs::path destination = dossier_connu(cible_, etiquette);
        const auto n = copier(e, stockages(e, "fichiers/" + etiquette), destination, false);
        if (!n) return false;
        ligne(remplir("Fichiers — {}", {etiquette}),
              remplir("{} fichier(s) copié(s) dans {}", {nombre(*n), texte_chemin(destination)}));
        return true;
    }

    bool navigateur(const ManElement& e) {
        const std::string_view id = std::string_view(e.id).substr(4);
        const Navigateur* n = navigateur_par_id(id);
        if (!n) return true;
        const std::string libelle(n->libelle);
        const auto r =
            remplacer(e, libelle, stockages(e, remplir("navigateurs/{}", {id})), dossier_navigateur(cible_, *n));
        if (!r) return false;
        if (r->fait) {
            const std::string suffixe =
                r->de_cote ? remplir(" ; ancien profil gardé dans {}", {nom_de_fichier(*r->de_cote)}) : "";
            ligne(libelle, remplir("{} fichier(s) restauré(s){}", {nombre(r->nombre), suffixe}));
        }
        const auto& mdp = manifeste_.mots_de_passe;
        if (n->mdp_lies && std::find(mdp.begin(), mdp.end(), id) == mdp.end())
            a_faire(
                remplir("{} : se connecter au compte du navigateur pour récupérer les mots de passe (ils ne "
                        "suivent pas d'un Windows à l'autre).",
                        {libelle}));
        return true;
    }

    bool appdata(const ManElement& e) {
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
        const auto n = copier(e, stockages(e, remplir("appdata/{}/{}", {en_minuscules(zone), nom})),
                              cible_ / "AppData" / zone / nom, true);
        if (!n) return false;
        ++appdata_;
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

    bool autre(const ManElement& e) {
        if (!hex10(std::string_view(e.id).substr(6)) || e.prefixes.empty()) return true;
        if (auto s = verifier_relatif(e.prefixes.front()); !s) {
            refuser(e, s.erreur());
            return true;
        }
        const fs::path destination = destination_autre(e, manifeste_.profil, cible_, documents_);
        const auto n = copier(e, {e.prefixes.front()}, destination, false);
        if (!n) return false;
        ligne(remplir("Dossier — {}", {nom_de_fichier(destination)}),
              remplir("{} fichier(s) dans {}", {nombre(*n), texte_chemin(destination)}));
        return true;
    }

    bool existe_dossier(std::string_view relatif) const {
        return ouvrir_sous(dossier_, relatif, Ouverture::Dossier).ok();
    }

    bool wifi() {
        std::string texte;
        if (code_ && existe_dossier("secrets/wifi"))
            texte = restaurer_wifi_windows(dossier_, "secrets/wifi", code_, p_);
        else if (code_ || existe_dossier("reglages/wifi"))
            texte = restaurer_wifi_windows(dossier_, "reglages/wifi", std::nullopt, p_);
        else {
            a_faire("Réseaux Wi-Fi : code de protection non fourni, à ajouter à la main.");
            texte = "non restaurés (code de protection manquant)";
        }
        ligne("Réseaux Wi-Fi", texte);
        return true;
    }

    bool fond() {
        auto source = ouvrir_sous(dossier_, "reglages/fond", Ouverture::Dossier);
        if (!source) return true;
        const auto noms = noms_du_dossier(source->fd());
        if (noms.empty()) return true;
        auto fichier = ouvrir_sous_fd(source->fd(), noms.front(), Ouverture::Fichier);
        if (!fichier) return true;
        auto contenu = lire_descripteur(fichier->fd());
        if (!contenu) return true;
        const fs::path dossier = dossier_connu(cible_, "Images") / "Fond d'écran (migration)";
        const fs::path copie = dossier / noms.front();
        struct stat st {};
        const bool date = ::fstat(fichier->fd(), &st) == 0 && st.st_mtim.tv_sec > 0;
        const double secondes = date ? static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 : 0.0;
        // The same wallpaper restored again is left as it is.
        if (!date || !fichier_inchange(copie, contenu->size(), secondes)) {
            std::error_code ec;
            fs::create_directories(dossier, ec);
            if (ecrire_fichier_entier(copie, *contenu)) fixer_date_modif(copie, secondes);
        }
        ligne("Fond d'écran", remplir("copié dans {}", {texte_chemin(dossier)}));
        return true;
    }

    const fs::path& dossier_;
    const Manifeste& manifeste_;
    const fs::path& cible_;
    const bool session_;
    const std::optional<std::string> code_;
    Progression& p_;
    ContexteCopie contexte_;
    RapportRestauration rapport_;
    const fs::path local_, roaming_, documents_, outlook_;
    unsigned appdata_ = 0;
};

}  // namespace

int ordre_restauration(std::string_view id) {
    if (commence_par(id, "reglages.")) return 1;
    if (commence_par(id, "appdata.")) return 2;
    return 0;
}

fs::path destination_autre(const ManElement& e, std::string_view profil, const fs::path& cible,
                           const fs::path& documents) {
    const fs::path migres = documents / "Dossiers migrés";
    const std::string_view premier = e.prefixes.front();
    const std::string dernier(
        premier.substr(premier.rfind('/') == std::string_view::npos ? 0 : premier.rfind('/') + 1));
    if (!e.origine) return migres / dernier;
    const std::string_view origine = *e.origine;
    const std::string_view racine = sans_separateurs_fin(profil);
    if (!racine.empty() && est_dans(std::string(origine), std::string(profil))) {
        std::string_view reste = origine.substr(racine.size());
        while (!reste.empty() && (reste.front() == '/' || reste.front() == '\\')) reste.remove_prefix(1);
        if (reste_sur(reste)) return joindre_chemin_windows(cible, reste);
        return migres / dernier;
    }
    if (absolu_sur(origine)) {
        const fs::path chemin{std::string(sans_separateurs_fin(origine))};
        std::error_code ec;
        if (fs::is_directory(chemin.parent_path(), ec)) return chemin;
    }
    const auto segments = segments_windows(origine);
    const std::string nom = segments.empty() ? "" : std::string(segments.back());
    return migres / (segment_sur(nom) ? nom : dernier);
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
