#pragma once
// The profile lists of the Mozilla programs (the Firefox family, Thunderbird),
// profiles.ini and installs.ini, read as their programs write them: their
// encoding, their sections, and the paths they name. The catalogue reads them
// to tell the profiles kept outside a program's folder; a restore rewrites them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// A list as its program wrote it: its text, and how to write it back the same way.
struct ListeLue {
    std::string texte;
    std::string_view marque;  // written before the text
    bool utf16 = false, gros_boutiste = false;
};
// Bytes of a text whose keys and paths read as ASCII (UTF-8 or a Windows code
// page, with or without the UTF-8 mark), or UTF-16 in either order, with or
// without its mark; nothing for anything else (no text holds a NUL).
std::optional<ListeLue> decoder_liste(std::string_view octets);
// `texte` written as `modele` was read.
std::string encoder_liste(const ListeLue& modele, std::string_view texte);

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
// The sections of a list, the lines before the first header as one without a
// name; lines end at "\n", "\r\n" or a lone "\r", as the programs read them.
std::vector<SectionIni> lire_sections(std::string_view texte);

// The last name of a path written with "/" or "\" (trailing separators ignored).
std::string nom_final(std::string_view chemin);
// A drive letter, a colon and a separator, or a share ("\\"): a path as Windows names it.
bool est_chemin_windows(std::string_view chemin);
// That, or a path beginning with "/".
bool est_chemin_absolu(std::string_view chemin);

}  // namespace bv
