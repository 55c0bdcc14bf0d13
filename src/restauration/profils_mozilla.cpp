#include "restauration/profils_mozilla.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"
#include "elements/catalogue.hpp"
#include "restauration/copie.hpp"
#include "restauration/pilote.hpp"

namespace bv {

namespace {

bool ligne_non_vide(std::string_view ligne) { return !sans_blancs(ligne).empty(); }

std::string ecrire_sections(const std::vector<SectionIni>& sections, std::string_view fin) {
    std::string texte;
    for (const auto& s : sections) {
        if (!s.gardee) continue;
        if (s.entete) texte += "[" + s.nom + "]" + std::string(fin);
        for (const auto& l : s.lignes) texte += l.texte + std::string(fin);
    }
    return texte;
}

// A Windows list keeps its CRLF line breaks; on Linux every line ends with "\n".
std::string_view fin_de_ligne(std::string_view texte, SystemeCible cible) {
    const auto n = texte.find('\n');
    const bool crlf = n != std::string_view::npos && n > 0 && texte[n - 1] == '\r';
    return cible == SystemeCible::Windows && crlf ? "\r\n" : "\n";
}

void noter(std::vector<std::string>& retires, const std::string& valeur) {
    if (std::find(retires.begin(), retires.end(), valeur) == retires.end()) retires.push_back(valeur);
}

// One plain name, not a hidden one: joined to the root, it names a folder of it
// and nothing of the user's own settings.
bool nom_de_profil_sur(std::string_view nom) { return segment_sur(nom) && !nom.starts_with("."); }

// Two names or paths that the target's system takes for one.
bool memes_noms(std::string_view a, std::string_view b, SystemeCible cible) {
    return cible == SystemeCible::Windows ? noms_windows(a) == noms_windows(b) : a == b;
}

// The names of an absolute path below what only its own machine knows (its
// drive, its share, where it mounted a disk), as Windows compares names.
std::vector<std::string> noms_sous_la_racine(std::string_view chemin) {
    auto noms = noms_windows(chemin);
    std::size_t racine = 0;
    if (chemin.starts_with("\\\\") || chemin.starts_with("//"))
        racine = 2;  // the server and the share
    else if (!noms.empty() && noms.front().size() == 2 && noms.front()[1] == ':')
        racine = 1;
    noms.erase(noms.begin(), noms.begin() + static_cast<std::ptrdiff_t>(std::min(racine, noms.size())));
    return noms;
}

// What an entry names once resolved.
struct Resolu {
    std::string cle;    // the folder: relative to the root, or its full path on the target
    std::string ecrit;  // what the entry says from now on
    bool absolu = false;
};

struct Resolution {
    const ProfilRestaure& restaure;
    SystemeCible cible;
    const std::vector<DossierEnPlace>& ailleurs;
};

std::optional<std::string> sous_dossier(int dossier, std::string_view nom, SystemeCible cible);

// The folder below the open folder `dossier` (at `chemin`) that Windows finds at
// the names `dessous` (any letter case), each a folder there and no link: its
// path. Nothing when one is not.
std::optional<fs::path> dossier_dessous(Descripteur dossier, fs::path chemin, const std::vector<std::string>& dessous) {
    for (const auto& nom : dessous) {
        if (!dossier.valide() || !nom_de_profil_sur(nom)) return std::nullopt;
        const auto trouve = sous_dossier(dossier.fd(), nom, SystemeCible::Windows);
        if (!trouve) return std::nullopt;
        auto suivant = ouvrir_sous_fd(dossier.fd(), *trouve, Ouverture::Dossier);
        if (!suivant) return std::nullopt;
        dossier = std::move(*suivant);
        chemin /= *trouve;
    }
    return chemin;
}

// An absolute entry that names a folder put back outside the root, or one
// restored below it: by its path on the target, as a rewrite of the list wrote
// it, or as the old PC named it, its names from the old PC's drive down ending
// the origin of exactly one such folder (the drive or the mount the old PC
// reached it by is not known here), then those of the folder below it. A folder
// below is named only when it stands there and was stored with it. A Windows
// list names it as Windows does: a folder back where the old PC had it, by the
// old PC's own name for it when this system names that place otherwise (a
// drive mounted under /mnt or /media); a Linux list by its path here.
std::optional<Resolu> resoudre_ailleurs(const Resolution& r, std::string_view valeur) {
    if (!est_chemin_absolu(valeur)) return std::nullopt;
    const bool windows = r.cible == SystemeCible::Windows;
    // The names of a path of the target, as its system compares them.
    const auto noms_ici = [&](std::string_view chemin) {
        return windows ? noms_windows(chemin) : noms_du_chemin(fs::path(chemin));
    };
    struct Trouve {
        const DossierEnPlace* dossier;
        std::vector<std::string> dessous;
    };
    const auto nommer = [&](const std::vector<Trouve>& trouves) -> std::optional<Resolu> {
        for (const auto& t : trouves)
            // Two such folders: which one the entry meant is not known.
            if (t.dossier->chemin != trouves.front().dossier->chemin || t.dessous != trouves.front().dessous)
                return std::nullopt;
        const Trouve& t = trouves.front();
        const DossierEnPlace& d = *t.dossier;
        std::optional<fs::path> chemin = d.chemin;
        if (!t.dessous.empty()) {
            // Read in the migration folder as the copies read it, never through a link.
            auto stocke = ouvrir_sous(d.migration, d.stockage, Ouverture::Dossier);
            if (!stocke || !dossier_dessous(std::move(*stocke), {}, t.dessous)) return std::nullopt;
            chemin = dossier_dessous(Descripteur(::open(d.chemin.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                                     d.chemin, t.dessous);
        }
        if (!chemin) return std::nullopt;
        std::string cle = texte_chemin(*chemin);
        const bool a_sa_place =
            normalise_sans_barre_finale(fs::path(d.origine)) == normalise_sans_barre_finale(d.chemin);
        const bool nom_windows = windows && a_sa_place && est_chemin_windows(valeur) && !est_chemin_windows(d.origine);
        const bool tel_quel = nom_windows || memes_noms(valeur, cle, r.cible);
        return Resolu{cle, tel_quel ? std::string(valeur) : cle, true};
    };
    const auto noms = noms_ici(valeur);
    std::vector<Trouve> sur_la_cible;
    for (const auto& d : r.ailleurs) {
        const auto la = noms_ici(texte_chemin(d.chemin));
        if (!la.empty() && noms.size() >= la.size() && std::equal(la.begin(), la.end(), noms.begin()))
            sur_la_cible.push_back({&d, {noms.begin() + static_cast<std::ptrdiff_t>(la.size()), noms.end()}});
    }
    if (!sur_la_cible.empty()) return nommer(sur_la_cible);
    const auto voulu = noms_sous_la_racine(valeur);
    // The longest end of an origin first: a folder named whole before one below another.
    for (std::size_t k = voulu.size(); k > 0; --k) {
        const auto fin = voulu.begin() + static_cast<std::ptrdiff_t>(k);
        std::vector<Trouve> trouves;
        for (const auto& d : r.ailleurs) {
            const auto origine = noms_sous_la_racine(d.origine);
            if (origine.size() >= k && std::equal(voulu.begin(), fin, origine.end() - static_cast<std::ptrdiff_t>(k)))
                trouves.push_back({&d, {fin, voulu.end()}});
        }
        if (!trouves.empty()) return nommer(trouves);
    }
    return std::nullopt;
}

std::optional<Resolu> resoudre(const Resolution& r, std::string_view valeur, bool profil) {
    if (auto ailleurs = resoudre_ailleurs(r, valeur)) return ailleurs;
    const std::string nom = nom_final(valeur);
    if (!nom_de_profil_sur(nom)) return std::nullopt;
    auto chemin = r.restaure(nom, profil);
    if (!chemin) return std::nullopt;
    // A Windows list that already names the folder is left as the old PC had it.
    const bool tel_quel =
        r.cible == SystemeCible::Windows && !est_chemin_absolu(valeur) && memes_noms(valeur, *chemin, r.cible);
    std::string ecrit = tel_quel ? std::string(valeur) : *chemin;
    return Resolu{std::move(*chemin), std::move(ecrit), false};
}

bool marque_par_defaut(const SectionIni& s) {
    return std::any_of(s.lignes.begin(), s.lignes.end(),
                       [](const LigneIni& l) { return l.cle == "Default" && l.valeur == "1"; });
}

// "Default=1" just after the last line that is not blank.
void marquer_par_defaut(SectionIni& s) {
    const auto derniere = std::find_if(s.lignes.rbegin(), s.lignes.rend(),
                                       [](const LigneIni& l) { return ligne_non_vide(l.texte); });
    s.lignes.insert(derniere == s.lignes.rend() ? s.lignes.end() : derniere.base(), {"Default=1", "Default", "1"});
}

// Each installation's default names a kept profile: its own when restored, else
// the one chosen; an installation left without any is dropped.
// True when anything changed.
bool defauts_d_installation(std::vector<SectionIni>& sections, const Resolution& resolution,
                            const std::vector<std::string>& profils, const std::optional<std::string>& choisi,
                            std::vector<std::string>& retires, bool (*concernee)(const SectionIni&)) {
    bool modifie = false;
    for (auto& s : sections) {
        if (!s.gardee || !concernee(s)) continue;
        for (auto& l : s.lignes) {
            if (l.cle != "Default") continue;
            const auto trouve = resoudre(resolution, l.valeur, true);
            std::optional<std::string> chemin;
            if (trouve && std::find(profils.begin(), profils.end(), trouve->cle) != profils.end()) {
                chemin = trouve->ecrit;
            } else {
                noter(retires, l.valeur);
                chemin = choisi;
            }
            if (!chemin) {
                s.gardee = false;
                modifie = true;
                break;
            }
            modifie = modifie || l.valeur != *chemin;
            l = {"Default=" + *chemin, "Default", *chemin};
        }
    }
    return modifie;
}

}  // namespace

ProfilsIni adapter_profils_ini(std::string_view texte, const ProfilRestaure& restaure, SystemeCible cible,
                               const std::vector<DossierEnPlace>& ailleurs) {
    auto sections = lire_sections(texte);
    const Resolution resolution{restaure, cible, ailleurs};
    ProfilsIni r;

    std::optional<std::string> nom_installation;
    for (const auto& s : sections)
        for (const auto& l : s.lignes)
            if (s.installation() && l.cle == "Default" && !nom_installation) nom_installation = nom_final(l.valeur);

    struct Garde {
        std::size_t section;
        std::string chemin;
    };
    std::vector<Garde> gardes;
    bool defaut_perdu = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto& s = sections[i];
        const bool profil = s.profil();
        std::vector<LigneIni> lignes;
        std::optional<Resolu> chemin;
        bool retire = false, relatif = false;
        for (auto& l : s.lignes) {
            if (l.cle != "Path") {
                lignes.push_back(std::move(l));
                continue;
            }
            auto trouve = resoudre(resolution, l.valeur, profil);
            if (!trouve) {
                retire = r.modifie = true;
                noter(r.retires, l.valeur);
                continue;
            }
            r.modifie = r.modifie || l.valeur != trouve->ecrit;
            lignes.push_back({"Path=" + trouve->ecrit, "Path", trouve->ecrit});
            if (!chemin) chemin = std::move(trouve);
        }
        // A profile named by its full path is no longer relative to the root.
        const std::string est_relatif = chemin && chemin->absolu ? "0" : "1";
        for (auto& l : lignes) {
            if (l.cle != "IsRelative") continue;
            relatif = true;
            r.modifie = r.modifie || l.valeur != est_relatif;
            l = {"IsRelative=" + est_relatif, "IsRelative", est_relatif};
        }
        s.lignes = std::move(lignes);
        if (!profil) continue;
        if (retire) {
            // A profile whose folder is not there is no profile to open.
            defaut_perdu = defaut_perdu || marque_par_defaut(s);
            s.gardee = false;
            continue;
        }
        if (!chemin) continue;
        // Every path is now relative, and a profile without the key is not read.
        // A Windows list is left as the old PC had it where it names the right folders.
        if (!relatif && cible == SystemeCible::Linux) {
            const auto p =
                std::find_if(s.lignes.begin(), s.lignes.end(), [](const LigneIni& l) { return l.cle == "Path"; });
            s.lignes.insert(p + 1, {"IsRelative=1", "IsRelative", "1"});
        }
        gardes.push_back({i, chemin->cle});
    }

    // The programs read Profile0, Profile1... and stop at the first one missing.
    std::vector<std::pair<unsigned long long, std::size_t>> numeros;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!sections[i].gardee || !sections[i].profil()) continue;
        const std::string_view n = std::string_view(sections[i].nom).substr(7);
        unsigned long long numero = 0;
        const auto [fin, erreur] = std::from_chars(n.data(), n.data() + n.size(), numero);
        if (!n.empty() && erreur == std::errc() && fin == n.data() + n.size()) numeros.emplace_back(numero, i);
    }
    std::stable_sort(numeros.begin(), numeros.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < numeros.size(); ++k) {
        std::string nom = "Profile" + std::to_string(k);
        r.modifie = r.modifie || sections[numeros[k].second].nom != nom;
        sections[numeros[k].second].nom = std::move(nom);
    }

    const Garde* choisi = nullptr;
    const auto premier = [&](auto&& condition) -> const Garde* {
        const auto g = std::find_if(gardes.begin(), gardes.end(), condition);
        return g == gardes.end() ? nullptr : &*g;
    };
    if (nom_installation)
        choisi = premier([&](const Garde& g) { return memes_noms(nom_final(g.chemin), *nom_installation, cible); });
    const auto marque = [&](const Garde& g) { return marque_par_defaut(sections[g.section]); };
    if (!choisi) choisi = premier(marque);
    if (!choisi && !gardes.empty()) choisi = &gardes.front();
    for (const auto& g : gardes) r.profils.push_back(g.chemin);
    if (choisi) r.choisi = choisi->chemin;

    if (cible == SystemeCible::Linux) {
        r.modifie = true;
        for (auto& s : sections)
            if (s.installation()) s.gardee = false;
    }
    if (cible == SystemeCible::Linux && nom_installation) {
        // The Windows installation's default becomes the one default profile.
        for (auto& s : sections)
            if (s.gardee && s.profil())
                std::erase_if(s.lignes, [](const LigneIni& l) { return l.texte.starts_with("Default="); });
        if (choisi) marquer_par_defaut(sections[choisi->section]);
    } else {
        if (defaut_perdu && choisi && !premier(marque)) {
            marquer_par_defaut(sections[choisi->section]);
            r.modifie = true;
        }
        if (defauts_d_installation(sections, resolution, r.profils, r.choisi, r.retires,
                                   [](const SectionIni& s) { return s.installation(); }))
            r.modifie = true;
    }
    if (const auto d = premier(marque)) r.defaut = d->chemin;
    r.texte = ecrire_sections(sections, fin_de_ligne(texte, cible));
    return r;
}

ProfilsIni adapter_installs_ini(std::string_view texte, const ProfilRestaure& restaure, const ProfilsIni& profils,
                                const std::vector<DossierEnPlace>& ailleurs) {
    auto sections = lire_sections(texte);
    const Resolution resolution{restaure, SystemeCible::Windows, ailleurs};
    ProfilsIni r;
    r.modifie = defauts_d_installation(sections, resolution, profils.profils, profils.choisi, r.retires,
                                       [](const SectionIni& s) { return s.entete; });
    r.texte = ecrire_sections(sections, fin_de_ligne(texte, SystemeCible::Windows));
    return r;
}

namespace {

// The entry of the open folder `dossier` that the target's system opens under
// `nom`, when it is a folder there (a link is none): `nom` itself, else, on
// Windows, the entry whose name Windows takes for it.
std::optional<std::string> sous_dossier(int dossier, std::string_view nom, SystemeCible cible) {
    if (ouvrir_sous_fd(dossier, nom, Ouverture::Dossier)) return std::string(nom);
    if (cible != SystemeCible::Windows) return std::nullopt;
    for (auto& n : noms_du_dossier(dossier))
        if (memes_noms(n, nom, cible) && nom_de_profil_sur(n) && ouvrir_sous_fd(dossier, n, Ouverture::Dossier))
            return std::move(n);
    return std::nullopt;
}

// The file `nom` of the root: nothing when it is not there as a file.
std::optional<std::string> lire_dans(int racine, const char* nom) {
    auto fichier = ouvrir_sous_fd(racine, nom, Ouverture::Fichier);
    if (!fichier) return std::nullopt;
    auto texte = lire_descripteur(fichier->fd());
    if (!texte) return std::nullopt;
    return std::move(*texte);
}

// Written aside, flushed, then renamed over the list: until the new list is
// whole, the one there stays as it was, never a part of either. "{nom} : {the
// system's text}" on failure.
Statut reecrire_dans(int racine, const char* nom, const std::string& texte,
                     const std::optional<Proprietaire>& proprietaire) {
    const auto echouer = [nom](int e) { return echec(remplir("{} : {}", {nom, texte_errno(e)})); };
    FichierTemporaire fichier(racine, nom, 0666, proprietaire);
    if (!fichier.ouvert()) return echouer(fichier.erreur());
    if (!ecrire_tout(fichier.fd(), texte.data(), texte.size()) || ::fsync(fichier.fd()) != 0) return echouer(errno);
    if (const int e = fichier.renommer(nom, true); e != 0) return echouer(e);
    ::fsync(racine);
    return {};
}

}  // namespace

ProfilsAdaptes adapter_racine_mozilla(int racine, SystemeCible cible, const std::vector<DossierEnPlace>& ailleurs,
                                      const std::optional<Proprietaire>& proprietaire) {
    ProfilsAdaptes a;
    const ProfilRestaure restaure = [racine, cible](std::string_view nom, bool profil) -> std::optional<std::string> {
        const auto dans_profils = [&]() -> std::optional<std::string> {
            const auto conteneur = sous_dossier(racine, "Profiles", cible);
            if (!conteneur) return std::nullopt;
            auto ouvert = ouvrir_sous_fd(racine, *conteneur, Ouverture::Dossier);
            if (!ouvert) return std::nullopt;
            const auto dossier = sous_dossier(ouvert->fd(), nom, cible);
            if (!dossier) return std::nullopt;
            return *conteneur + "/" + *dossier;
        };
        const auto seul = [&]() -> std::optional<std::string> {
            // The folder that holds the profiles is none of them.
            if (memes_noms(nom, "Profiles", cible)) return std::nullopt;
            return sous_dossier(racine, nom, cible);
        };
        if (profil) {
            if (auto chemin = dans_profils()) return chemin;
            return seul();
        }
        if (auto chemin = seul()) return chemin;
        return dans_profils();
    };
    // A list not read as text would be left naming whatever it names.
    const auto lire = [&](const char* nom) -> std::optional<ListeLue> {
        const auto octets = lire_dans(racine, nom);
        if (!octets) return std::nullopt;
        auto liste = decoder_liste(*octets);
        if (!liste) {
            a.illisibles.emplace_back(nom, ::unlinkat(racine, nom, 0) == 0);
            return std::nullopt;
        }
        // The programs on Linux read plain UTF-8 (and UTF-16 only with its
        // mark): what a Windows program wrote is written back as they read it.
        if (cible == SystemeCible::Linux) *liste = ListeLue{std::move(liste->texte)};
        return liste;
    };
    // Without profiles.ini, no profile: an installation's default names none.
    ProfilsIni profils;
    if (const auto liste = lire("profiles.ini")) {
        profils = adapter_profils_ini(liste->texte, restaure, cible, ailleurs);
        if (profils.modifie) {
            if (auto s = reecrire_dans(racine, "profiles.ini", encoder_liste(*liste, profils.texte), proprietaire);
                !s)
                a.non_reecrit = s.erreur();
        }
        a.ecrit = !a.non_reecrit;
        if (a.ecrit) {
            a.retires = profils.retires;
            a.defaut = profils.defaut;
        }
    }
    // The installations' list goes with the profiles' one: it is not made to
    // name the profiles of a list left as it was.
    if (cible == SystemeCible::Windows && !a.non_reecrit) {
        if (const auto installs = lire("installs.ini")) {
            const auto adapte = adapter_installs_ini(installs->texte, restaure, profils, ailleurs);
            Statut s;
            if (sans_blancs(adapte.texte).empty())
                ::unlinkat(racine, "installs.ini", 0);
            else if (adapte.modifie)
                s = reecrire_dans(racine, "installs.ini", encoder_liste(*installs, adapte.texte), proprietaire);
            if (s)
                for (const auto& v : adapte.retires) noter(a.retires, v);
            else
                a.non_reecrit = s.erreur();
        }
    }
    return a;
}

std::vector<std::string> lignes_profils_retires(const ProfilsAdaptes& adaptes, std::string_view racine) {
    std::vector<std::string> lignes;
    if (adaptes.non_reecrit)
        lignes.push_back(remplir("listes de profils de {} non réécrites ({}) : laissées telles qu'elles ont été "
                                 "restaurées",
                                 {racine, *adaptes.non_reecrit}));
    for (const auto& [nom, retire] : adaptes.illisibles)
        lignes.push_back(remplir(retire ? "{}/{} retiré, car son texte n'a pas pu être lu"
                                        : "{}/{} n'a pas pu être lu ni retiré",
                                 {racine, nom}));
    for (const auto& v : adaptes.retires)
        lignes.push_back(remplir("profil « {} » retiré, car ce n'est pas un profil restauré dans {}",
                                 {utf8_avec_remplacement(controles_visibles(v)), racine}));
    return lignes;
}

bool liste_de_profils(std::string_view relatif, SystemeCible cible) {
    if (relatif == "profiles.ini" || relatif == "installs.ini") return true;
    if (cible != SystemeCible::Linux || !relatif.ends_with("/compatibility.ini")) return false;
    const std::string_view dossier = separer_parent(relatif).first;
    return dossier.find('/') == std::string_view::npos ||
           (dossier.starts_with("Profiles/") && dossier.find('/', 9) == std::string_view::npos);
}

std::optional<std::string> a_faire_profils(const ProfilsAdaptes& adaptes, std::string_view libelle,
                                           std::string_view racine) {
    if (!adaptes.non_reecrit) return std::nullopt;
    return remplir("{} : les listes de profils de {} n'ont pas pu être réécrites ({}) ; régler la cause, puis "
                   "relancer la restauration de cet élément avant d'ouvrir {}.",
                   {libelle, racine, *adaptes.non_reecrit, libelle});
}

ProfilsAdaptes adapter_profils_windows(ContexteCopie& contexte, const std::vector<std::string>& stockages,
                                       const std::filesystem::path& racine,
                                       const std::vector<DossierEnPlace>& ailleurs) {
    if (!stockage_present(contexte, stockages)) return {};
    auto base = contexte.racine_ecriture(racine);
    if (!base) return {};
    if (base->dessous.empty())
        return adapter_racine_mozilla(base->fd, SystemeCible::Windows, ailleurs, contexte.proprietaire());
    if (auto dossier = ouvrir_sous_fd(base->fd, base->dessous, Ouverture::Dossier))
        return adapter_racine_mozilla(dossier->fd(), SystemeCible::Windows, ailleurs, contexte.proprietaire());
    return {};
}

}  // namespace bv
