#pragma once
// What makes a folder one that holds software: the rule behind the capture's
// "contains software" label and the places a restore will not write into.

#include <string_view>

#include "commun/resultat.hpp"

namespace bv {

// What counts as software.
enum class Sortes {
    Programmes,   // programs and libraries Windows runs or loads (".exe", ".dll"...)
    Executables,  // everything Windows runs, loads or launches on a double click:
                  // those, the modules programs load, installers, packaged apps,
                  // scripts and their hosts, web server pages, shortcuts that
                  // start something, a folder's desktop.ini; names that imitate
                  // them with full-width letters or look-alike dots count too
};

// Where it is looked for, from a folder.
enum class Portee {
    Dossier,  // its own entries
    AvecBin,  // and those of each of its folders named "bin" (in any letter case)
    // and those of every folder directly in it, where its programs often lie
    // ("x64", "lib", "app-1.2"...): a folder holding a program's folder is its
    // install folder; what lies two folders down or deeper is not looked at
    AvecSousDossiers,
};

// The name, as Windows compares it (letter case ignored as its file system
// ignores it, trailing dots and spaces dropped), is one of `sortes`.
bool nom_de_logiciel(std::string_view nom, Sortes sortes);

// The open file begins as every Windows program and library does ("MZ"),
// whatever its name says.
bool debut_de_programme(int fichier);

// Whether the open folder `dossier` holds software of `sortes` within `portee`.
// Every entry is read, however many there are; no link is followed. Fails with
// the system's text, after "{name} : " for a folder below it, when a folder
// within reach cannot be listed: what could not be read may hold anything.
Resultat<bool> contient_logiciel(int dossier, Portee portee, Sortes sortes);

}  // namespace bv
