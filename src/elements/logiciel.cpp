#include "elements/logiciel.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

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
// What Windows runs when it is opened: installers and their patches, packaged
// apps and their installers, scripts and what hosts them (Python's included),
// entries merged into the registry or the system, consoles and help files that
// run script, Office add-ins and macro-enabled templates loaded at start, and
// shortcuts that start a program, an address, a search or a settings page.
constexpr std::string_view extensions_lancees[] = {
    "MSI",  "MSP",  "MSIX", "APPX", "APPINSTALLER", "BAT",  "CMD",  "PS1", "PSM1", "PSD1", "VBS",
    "VBE",  "JS",   "JSE",  "WSF",  "WSH",          "WSC",  "SCT",  "HTA", "JAR",  "PY",   "PYW",
    "REG",  "SCF",  "INF",  "PIF",  "MSC",          "CHM",  "XLA",  "XLAM", "PPAM", "DOTM", "VSTO",
    "LNK",  "URL",  "APPREF-MS", "APPLICATION", "GADGET", "LIBRARY-MS", "SETTINGCONTENT-MS", "SEARCH-MS",
    // Pages a web server on the PC runs when they are asked for.
    "ASP",  "ASPX", "PHP"};
// Whole names Windows or a program reads for what to run: a folder's look,
// which may name a shell extension, and a web server's settings for its folder.
constexpr std::string_view noms_lances[] = {"DESKTOP.INI", "WEB.CONFIG"};

// The name with its full-width forms (U+FF01 to U+FF5E) and the dots that look
// like a full stop read as the ASCII they imitate: "setup．ｅｘｅ" is shown as
// what a person takes for "setup.exe".
std::string sans_sosies(std::string_view nom) {
    // U+3002 ideographic, U+FE52 small and U+2024 one-dot-leader full stops.
    static constexpr std::string_view points[] = {"\xE3\x80\x82", "\xEF\xB9\x92", "\xE2\x80\xA4"};
    std::string sortie;
    sortie.reserve(nom.size());
    while (!nom.empty()) {
        const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(nom[k]); };
        if (nom.size() > 2 && octet(0) == 0xEF && (octet(1) == 0xBC || octet(1) == 0xBD)) {
            const unsigned point = 0xF000u | ((octet(1) & 0x3Fu) << 6) | (octet(2) & 0x3Fu);
            if (point >= 0xFF01 && point <= 0xFF5E) {
                sortie += static_cast<char>(point - 0xFEE0);
                nom.remove_prefix(3);
                continue;
            }
        }
        const auto sosie = std::find_if(std::begin(points), std::end(points),
                                        [&](std::string_view p) { return nom.starts_with(p); });
        if (sosie != std::end(points)) {
            sortie += '.';
            nom.remove_prefix(sosie->size());
            continue;
        }
        sortie += nom.front();
        nom.remove_prefix(1);
    }
    return sortie;
}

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

// An entry of a folder: its name and what the listing says it is.
struct Entree {
    std::string nom;
    unsigned char type = DT_UNKNOWN;
};

// The entries of the open folder; the system's text when it cannot be read whole.
Resultat<std::vector<Entree>> lister(int dossier) {
    auto flux = lister_dossier(Descripteur(::openat(dossier, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!flux.valide()) return echec(texte_errno(errno));
    std::vector<Entree> entrees;
    for (;;) {
        errno = 0;
        const dirent* e = flux.suivante();
        if (!e) break;
        const std::string_view nom(e->d_name);
        if (nom != "." && nom != "..") entrees.push_back({std::string(nom), e->d_type});
    }
    const int erreur = errno;
    if (erreur != 0) return echec(texte_errno(erreur));
    return entrees;
}

}  // namespace

bool debut_de_programme(int fichier) {
    char debut[2];
    return ::pread(fichier, debut, sizeof debut, 0) == 2 && debut[0] == 'M' && debut[1] == 'Z';
}

bool nom_de_logiciel(std::string_view nom_donne, Sortes sortes) {
    // A path is judged by its last name.
    if (const auto barre = nom_donne.rfind('/'); barre != std::string_view::npos) nom_donne.remove_prefix(barre + 1);
    const bool sosies = sortes == Sortes::Executables &&
                        std::any_of(nom_donne.begin(), nom_donne.end(), [](char c) { return c & 0x80; });
    const std::string vu = sosies ? sans_sosies(nom_donne) : std::string();
    const std::string_view nom = sans_fin_ignoree(sosies ? std::string_view(vu) : nom_donne);
    const auto point = nom.rfind('.');
    // Seventeen letters at most ("settingcontent-ms"), each written in a few bytes whatever its case.
    if (point == std::string_view::npos || nom.size() - point > 52) return false;
    const std::string extension = en_majuscules(nom.substr(point + 1));
    const auto parmi = [](const auto& liste, std::string_view texte) {
        return std::find(std::begin(liste), std::end(liste), texte) != std::end(liste);
    };
    if (parmi(extensions_programmes, extension)) return true;
    if (sortes != Sortes::Executables) return false;
    if (extension == "JS" || extension == "INI" || extension == "CONFIG") {
        const std::string entier = en_majuscules(nom);
        // The settings of a Firefox or Thunderbird profile, which the program reads
        // as they are written: a profile kept on a data disk goes back whole.
        if (entier == "PREFS.JS" || entier == "USER.JS") return false;
        if (parmi(noms_lances, entier)) return true;
    }
    return parmi(extensions_modules, extension) || parmi(extensions_lancees, extension);
}

Resultat<bool> contient_logiciel(int dossier, Portee portee, Sortes sortes) {
    auto entrees = lister(dossier);
    if (!entrees) return echec(entrees.erreur());
    for (const auto& e : *entrees)
        if (nom_de_logiciel(e.nom, sortes)) return true;
    if (portee == Portee::Dossier) return false;
    for (const auto& e : *entrees) {
        // A file or a link is no folder of programs, whatever its name.
        if (e.type != DT_DIR && e.type != DT_UNKNOWN) continue;
        if (portee == Portee::AvecBin && !est_bin(e.nom)) continue;
        const Descripteur sous(sans_interruption(
            [&] { return ::openat(dossier, e.nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (!sous.valide()) {
            if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) continue;
            return echec(remplir("{} : {}", {utf8_avec_remplacement(e.nom), texte_errno(errno)}));
        }
        auto dedans = contient_logiciel(sous.fd(), Portee::Dossier, sortes);
        if (!dedans) return echec(remplir("{} : {}", {utf8_avec_remplacement(e.nom), dedans.erreur()}));
        if (*dedans) return true;
    }
    return false;
}

}  // namespace bv
