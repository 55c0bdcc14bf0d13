#include "restauration/profils_mozilla.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "commun/chemins.hpp"
#include "commun/ecriture_sure.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/texte.hpp"
#include "restauration/copie.hpp"
#include "restauration/pilote.hpp"

namespace bv {

std::string nom_final(std::string_view chemin) {
    chemin = sans_separateurs_fin(chemin);
    const auto sep = chemin.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? chemin : chemin.substr(sep + 1));
}

namespace {

bool ligne_non_vide(std::string_view ligne) { return !sans_blancs(ligne).empty(); }

struct LigneIni {
    std::string texte;  // as written out
    std::string cle;    // of a "key=value" line, trimmed; empty for any other line
    std::string valeur;
};

struct SectionIni {
    std::string nom;  // between the brackets; "" before the first header
    bool entete = false;
    std::vector<LigneIni> lignes;  // header excluded
    bool gardee = true;
    bool profil() const { return nom.starts_with("Profile"); }
    bool installation() const { return nom.starts_with("Install"); }
};

// Lines end at "\n", "\r\n" or a lone "\r": the programs read all three.
std::vector<std::string_view> lignes_ini(std::string_view texte) {
    std::vector<std::string_view> lignes;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        const auto fin = std::min(texte.find_first_of("\r\n", debut), texte.size());
        lignes.push_back(texte.substr(debut, fin - debut));
        debut = fin + (texte.substr(fin).starts_with("\r\n") ? 2 : 1);
    }
    return lignes;
}

std::vector<SectionIni> lire_sections(std::string_view texte) {
    std::vector<SectionIni> sections(1);
    for (const auto brute : lignes_ini(texte)) {
        const std::string t = sans_blancs(brute);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            sections.push_back({.nom = t.substr(1, t.size() - 2), .entete = true});
            continue;
        }
        const auto egal = t.find('=');
        if (egal == std::string::npos) {
            sections.back().lignes.push_back({std::string(brute), "", ""});
            continue;
        }
        std::string cle = sans_blancs(std::string_view(t).substr(0, egal));
        std::string valeur = sans_blancs(std::string_view(t).substr(egal + 1));
        sections.back().lignes.push_back({cle + "=" + valeur, std::move(cle), std::move(valeur)});
    }
    return sections;
}

std::string ecrire_sections(const std::vector<SectionIni>& sections) {
    std::string texte;
    for (const auto& s : sections) {
        if (!s.gardee) continue;
        if (s.entete) texte += "[" + s.nom + "]\n";
        for (const auto& l : s.lignes) texte += l.texte + "\n";
    }
    return texte;
}

void noter(std::vector<std::string>& retires, const std::string& valeur) {
    if (std::find(retires.begin(), retires.end(), valeur) == retires.end()) retires.push_back(valeur);
}

// One plain name, not a hidden one: joined to the root, it names a folder of it
// and nothing of the user's own settings.
bool nom_de_profil_sur(std::string_view nom) { return segment_sur(nom) && !nom.starts_with("."); }

std::optional<std::string> resoudre(const ProfilRestaure& restaure, std::string_view valeur, bool profil) {
    const std::string nom = nom_final(valeur);
    if (!nom_de_profil_sur(nom)) return std::nullopt;
    return restaure(nom, profil);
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
bool defauts_d_installation(std::vector<SectionIni>& sections, const ProfilRestaure& restaure,
                            const std::vector<std::string>& profils, const std::optional<std::string>& choisi,
                            std::vector<std::string>& retires, bool (*concernee)(const SectionIni&)) {
    bool modifie = false;
    for (auto& s : sections) {
        if (!s.gardee || !concernee(s)) continue;
        for (auto& l : s.lignes) {
            if (l.cle != "Default") continue;
            auto chemin = resoudre(restaure, l.valeur, true);
            if (!chemin || std::find(profils.begin(), profils.end(), *chemin) == profils.end()) {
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

ProfilsIni adapter_profils_ini(std::string_view texte, const ProfilRestaure& restaure, SystemeCible cible) {
    auto sections = lire_sections(texte);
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
        std::optional<std::string> chemin;
        bool retire = false, relatif = false;
        for (auto& l : s.lignes) {
            if (l.cle == "Path") {
                const auto trouve = resoudre(restaure, l.valeur, profil);
                if (!trouve) {
                    retire = r.modifie = true;
                    noter(r.retires, l.valeur);
                    continue;
                }
                if (!chemin) chemin = trouve;
                r.modifie = r.modifie || l.valeur != *trouve;
                lignes.push_back({"Path=" + *trouve, "Path", *trouve});
            } else if (l.cle == "IsRelative") {
                relatif = true;
                r.modifie = r.modifie || l.valeur != "1";
                lignes.push_back({"IsRelative=1", "IsRelative", "1"});
            } else {
                lignes.push_back(std::move(l));
            }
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
        gardes.push_back({i, *chemin});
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
        choisi = premier([&](const Garde& g) { return nom_final(g.chemin) == *nom_installation; });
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
        if (defauts_d_installation(sections, restaure, r.profils, r.choisi, r.retires,
                                   [](const SectionIni& s) { return s.installation(); }))
            r.modifie = true;
    }
    if (const auto d = premier(marque)) r.defaut = d->chemin;
    r.texte = ecrire_sections(sections);
    return r;
}

ProfilsIni adapter_installs_ini(std::string_view texte, const ProfilRestaure& restaure, const ProfilsIni& profils) {
    auto sections = lire_sections(texte);
    ProfilsIni r;
    r.modifie = defauts_d_installation(sections, restaure, profils.profils, profils.choisi, r.retires,
                                       [](const SectionIni& s) { return s.entete; });
    r.texte = ecrire_sections(sections);
    return r;
}

namespace {

bool dossier_sous(int racine, const std::string& relatif) {
    return ouvrir_sous_fd(racine, relatif, Ouverture::Dossier).ok();
}

// The file `nom` of the root: nothing when it is not there as a file.
std::optional<std::string> lire_dans(int racine, const char* nom) {
    auto fichier = ouvrir_sous_fd(racine, nom, Ouverture::Fichier);
    if (!fichier) return std::nullopt;
    auto texte = lire_descripteur(fichier->fd());
    if (!texte) return std::nullopt;
    return std::move(*texte);
}

// Written back, or removed when it cannot be.
bool remplacer_dans(int racine, const char* nom, const std::string& texte) {
    if (ecrire_dans(racine, nom, texte)) return true;
    ::unlinkat(racine, nom, 0);
    return false;
}

}  // namespace

ProfilsAdaptes adapter_racine_mozilla(int racine, SystemeCible cible) {
    ProfilsAdaptes a;
    const ProfilRestaure restaure = [racine](std::string_view nom, bool profil) -> std::optional<std::string> {
        const std::string dans_profils = "Profiles/" + std::string(nom), seul(nom);
        for (const auto& chemin : profil ? std::vector{dans_profils, seul} : std::vector{seul, dans_profils})
            if (dossier_sous(racine, chemin)) return chemin;
        return std::nullopt;
    };
    // Without profiles.ini, no profile: an installation's default names none.
    ProfilsIni profils;
    if (const auto texte = lire_dans(racine, "profiles.ini")) {
        // Whatever its encoding: the paths it names are what matters.
        profils = adapter_profils_ini(*texte, restaure, cible);
        a.ecrit = !profils.modifie || remplacer_dans(racine, "profiles.ini", profils.texte);
        a.retires = profils.retires;
        a.defaut = profils.defaut;
    }
    if (cible == SystemeCible::Windows) {
        if (const auto installs = lire_dans(racine, "installs.ini")) {
            const auto adapte = adapter_installs_ini(*installs, restaure, profils);
            for (const auto& v : adapte.retires) noter(a.retires, v);
            if (sans_blancs(adapte.texte).empty())
                ::unlinkat(racine, "installs.ini", 0);
            else if (adapte.modifie)
                remplacer_dans(racine, "installs.ini", adapte.texte);
        }
    }
    return a;
}

std::vector<std::string> lignes_profils_retires(const std::vector<std::string>& retires, std::string_view racine) {
    std::vector<std::string> lignes;
    for (const auto& v : retires)
        lignes.push_back(remplir("profil « {} » retiré, car ce n'est pas un profil restauré dans {}",
                                 {utf8_avec_remplacement(controles_visibles(v)), racine}));
    return lignes;
}

std::vector<std::string> adapter_profils_windows(ContexteCopie& contexte, const std::vector<std::string>& stockages,
                                                 const std::filesystem::path& racine) {
    if (!stockage_present(contexte, stockages)) return {};
    auto base = contexte.racine_ecriture(racine);
    if (!base) return {};
    ProfilsAdaptes a;
    if (base->dessous.empty()) {
        a = adapter_racine_mozilla(base->fd, SystemeCible::Windows);
    } else if (auto dossier = ouvrir_sous_fd(base->fd, base->dessous, Ouverture::Dossier)) {
        a = adapter_racine_mozilla(dossier->fd(), SystemeCible::Windows);
    }
    return lignes_profils_retires(a.retires, texte_chemin(racine));
}

}  // namespace bv
