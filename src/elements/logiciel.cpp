#include "elements/logiciel.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "commun/arborescence.hpp"
#include "commun/descripteur.hpp"
#include "commun/ouverture_sure.hpp"
#include "commun/systeme.hpp"
#include "commun/texte.hpp"

namespace bv {

namespace {

// Portable executables Windows starts or maps into a process, Python's own
// included (a ".pyd" is a library site-packages loads).
constexpr std::string_view extensions_programmes[] = {"EXE", "COM", "SCR", "DLL", "OCX", "CPL", "SYS", "DRV", "PYD"};
// What else is a program's code, loaded by one: Node and DirectShow modules,
// Excel and Word add-ins, language resources, firmware programs, type libraries.
constexpr std::string_view extensions_modules[] = {"NODE", "AX", "XLL", "WLL", "MUI", "EFI", "TLB"};
// What Windows runs when it is opened: installers and their patches, scripts and
// what hosts them, entries merged into the registry or the system, and shortcuts
// that start a program or an address.
constexpr std::string_view extensions_lancees[] = {
    "MSI", "MSP", "BAT", "CMD", "PS1", "PSM1", "VBS", "VBE", "JS",          "JSE",         "WSF",
    "WSH", "HTA", "JAR", "REG", "SCF", "INF", "PIF", "LNK", "URL", "APPREF-MS", "APPLICATION", "GADGET"};

// Without the dots and spaces Windows drops at the end of a name.
std::string_view sans_fin_ignoree(std::string_view nom) {
    while (!nom.empty() && (nom.back() == '.' || nom.back() == ' ')) nom.remove_suffix(1);
    return nom;
}

// A name Windows takes for "bin": upper-cased as its file system compares
// names (a few letters at most; longer names are not looked at).
bool est_bin(std::string_view nom) {
    nom = sans_fin_ignoree(nom);
    return nom.size() <= 12 && en_majuscules(nom) == "BIN";
}

// The names of the open folder; the system's text when it cannot be read whole.
Resultat<std::vector<std::string>> lister(int dossier) {
    auto flux = lister_dossier(Descripteur(::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!flux.valide()) return echec(texte_errno(errno));
    std::vector<std::string> noms;
    for (;;) {
        errno = 0;
        const dirent* e = flux.suivante();
        if (!e) break;
        const std::string_view nom(e->d_name);
        if (nom != "." && nom != "..") noms.emplace_back(nom);
    }
    const int erreur = errno;
    if (erreur != 0) return echec(texte_errno(erreur));
    return noms;
}

}  // namespace

bool nom_de_logiciel(std::string_view nom, Sortes sortes) {
    nom = sans_fin_ignoree(nom);
    const auto point = nom.rfind('.');
    // Eleven letters at most ("application"), each written in a few bytes whatever its case.
    if (point == std::string_view::npos || nom.size() - point > 34) return false;
    const std::string extension = en_majuscules(nom.substr(point + 1));
    const auto parmi = [&](const auto& liste) {
        return std::find(std::begin(liste), std::end(liste), extension) != std::end(liste);
    };
    if (parmi(extensions_programmes)) return true;
    if (sortes != Sortes::Executables) return false;
    // The settings of a Firefox or Thunderbird profile, which the program reads
    // as they are written: a profile kept on a data disk goes back whole.
    if (extension == "JS") {
        const std::string entier = en_majuscules(nom);
        if (entier == "PREFS.JS" || entier == "USER.JS") return false;
    }
    return parmi(extensions_modules) || parmi(extensions_lancees);
}

Resultat<bool> contient_logiciel(int dossier, Portee portee, Sortes sortes) {
    if (portee == Portee::Arbre) {
        bool trouve = false;
        std::optional<std::string> illisible;
        parcourir_dossiers(
            dossier, {}, nullptr,
            [&](const DossierVu&, std::vector<EntreeArbre>& fichiers) {
                trouve = std::any_of(fichiers.begin(), fichiers.end(), [&](const EntreeArbre& f) {
                    return nom_de_logiciel(f.chemin_absolu.filename().native(), sortes);
                });
                return !trouve;
            },
            [&](const std::string& relatif, const std::string& erreur) {
                if (!illisible) illisible = relatif.empty() ? erreur : remplir("{} : {}", {relatif, erreur});
            });
        // What could not be read may hold anything.
        if (!trouve && illisible) return echec(*illisible);
        return trouve;
    }
    auto noms = lister(dossier);
    if (!noms) return echec(noms.erreur());
    for (const auto& nom : *noms)
        if (nom_de_logiciel(nom, sortes)) return true;
    if (portee == Portee::Dossier) return false;
    for (const auto& nom : *noms) {
        if (!est_bin(nom)) continue;
        const Descripteur bin(sans_interruption(
            [&] { return ::openat(dossier, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        // A file or a link of that name is no folder of programs.
        if (!bin.valide()) {
            if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) continue;
            return echec(remplir("{} : {}", {utf8_avec_remplacement(nom), texte_errno(errno)}));
        }
        auto dedans = contient_logiciel(bin.fd(), Portee::Dossier, sortes);
        if (!dedans) return echec(remplir("{} : {}", {utf8_avec_remplacement(nom), dedans.erreur()}));
        if (*dedans) return true;
    }
    return false;
}

}  // namespace bv
