/*
 * Builds canned winget list output in French and English and a registry script's JSON output, then
 * installs winget and PowerShell fakes through FauxProgrammes that serve them. Each answer is
 * written to a file under "reponses/" in the fakes' folder. The fake's shell lines read it back
 * through the path they name $D, so the answer's bytes never pass through shell quoting. Both
 * lists start with the same spinner and progress frames, then a header, a dash rule and rows
 * aligned by `ligne`.
 */
#include "kit/faux_windows.hpp"

#include <initializer_list>

namespace bv::essai {

namespace {

// Counts UTF-8 characters: every byte except a continuation byte (10xxxxxx) counts once, so
// "Éditeur" is 8 bytes but 7 points.
std::size_t points(const std::string& t) {
    std::size_t n = 0;
    for (const unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n;
}

// Cells padded to their column widths in characters, and cut with "…" when too
// long, as winget aligns them.
std::string ligne(std::initializer_list<std::string> cellules, std::initializer_list<std::size_t> largeurs) {
    std::string sortie;
    // `l` walks the widths beside the cells. Once the widths run out, that cell is appended
    // unpadded and the loop stops, so the last column (Source) needs no width and any cell after
    // it is dropped.
    auto l = largeurs.begin();
    for (std::string c : cellules) {
        if (l == largeurs.end()) {
            sortie += c;
            break;
        }
        const std::size_t largeur = *l++;
        // A cell at least as wide as its column keeps width-2 characters plus the ellipsis, so it
        // fills width-1 and one space still separates the columns. For example, a 54-character id
        // in a 42 column keeps 40 characters, then the ellipsis, then one space.
        if (points(c) >= largeur) {
            while (points(c) > largeur - 2) c.pop_back();  // ASCII cells only get this long
            c += "\xE2\x80\xA6";
        }
        // A cell that is not cut is shorter than its width, so it always gets at least one space
        // of padding.
        sortie += c + std::string(largeur - points(c), ' ');
    }
    while (!sortie.empty() && sortie.back() == ' ') sortie.pop_back();
    // The trailing padding of empty last cells was trimmed just before this, so a row ends at its
    // last text, then CRLF as in a console.
    return sortie + "\r\n";
}

// Spinner and progress frames joined by bare carriage returns and shared by both lists; the final
// run of spaces blanks the last frame before the table starts.
const std::string debut =
    "   - \r   \\ \r   | \r   / \r"
    "  \xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x92\xE2\x96\x92\xE2\x96\x92  1.00 MB / 2.00 MB\r"
    "  \xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88  2.00 MB / 2.00 MB\r\n"
    "   - \r   \\ \r                    \r";

}  // namespace

std::string liste_winget_francaise() {
    // Widths of Nom, ID, Version and Disponible; the fifth cell (Source) is appended without
    // padding.
    const std::initializer_list<std::size_t> l = {40, 42, 16, 13};
    std::string t = debut;
    t += ligne({"Nom", "ID", "Version", "Disponible", "Source"}, l);
    t += std::string(118, '-') + "\r\n";
    t += ligne({"Mozilla Firefox (x64 fr)", "Mozilla.Firefox", "128.0.3", "129.0", "winget"}, l);
    t += ligne({"7-Zip 23.01 (x64)", "7zip.7zip", "23.01", "", "winget"}, l);
    t += ligne({"Microsoft Edge", "Microsoft.Edge", "127.0.2651.74", "", "winget"}, l);
    // This MSIX id is longer than its 42 column, so `ligne` cuts it.
    t += ligne({"Clipchamp", "MSIX\\Clipchamp.Clipchamp_2.9.1.0_neutral__yxz26nhyzhsrt", "2.9.1.0", "", ""}, l);
    // This name already ends with an ellipsis and counts 39 characters, below 40: `ligne` leaves
    // it uncut and pads it with one space.
    t += ligne({"Microsoft Visual C++ 2015-2022 Redistr\xE2\x80\xA6", "Microsoft.VCRedist.2015+.x64", "14.38.33130.0",
                "", "winget"},
               l);
    t += ligne({"Notepad++ (64-bit x64)", "Notepad++.Notepad++", "8.6.2", "", "winget"}, l);
    // This name is 20 bytes but 19 characters, so it gets 21 spaces of padding, not 20.
    t += ligne({"Éditeur PDF-XChange", "TrackerSoftware.PDF-XChangeEditor", "10.2.1", "", "winget"}, l);
    t += ligne({"VLC media player", "VideoLAN.VLC", "3.0.20", "", "winget"}, l);
    t += ligne({"Microsoft Teams", "XP8BT8DW290MPQ", "24124.2311", "", "msstore"}, l);
    t += ligne({"Outil Très Spécial Édition Pro", "Editeur.OutilTresSpecialEditionPro\xE2\x80\xA6", "3.2", "", "winget"},
               l);
    // This ARP id is 54 characters, so it is cut to 40 plus the ellipsis.
    t += ligne({"Sage 100c Comptabilité", "ARP\\Machine\\X64\\{8A2E1C4B-3B9E-4C1F-9D1A-2F3C4D5E6F70}", "8.10", "", ""},
               l);
    // Its empty Disponible and Source cells turn into trailing spaces, which are trimmed, so the
    // row ends right after "1.0".
    t += ligne({"Jeu local", "Jeu.Local", "1.0", "", ""}, l);
    return t;
}

std::string liste_winget_anglaise() {
    // Widths of Name, Id and Version; Source is unpadded and there is no Available column.
    const std::initializer_list<std::size_t> l = {34, 36, 18};
    std::string t = debut;
    t += ligne({"Name", "Id", "Version", "Source"}, l);
    t += std::string(94, '-') + "\r\n";
    t += ligne({"Mozilla Firefox (x64 en-US)", "Mozilla.Firefox", "128.0.3", "winget"}, l);
    t += ligne({"Spotify", "Spotify.Spotify", "1.2.31.1205", "winget"}, l);
    t += ligne({"Steam", "Valve.Steam", "2.10.91.91", "winget"}, l);
    t += ligne({"Zoom", "Zoom.Zoom", "5.17.5", "winget"}, l);
    return t;
}

// Only the first argument is looked at: "--version" prints a CRLF-ended version, "list" prints the
// stored list, and anything else prints nothing.
void ajouter_faux_winget(FauxProgrammes& faux, const std::string& liste) {
    ecrire_fichier(faux.dossier() / "reponses/winget.liste", liste);
    faux.ajouter("winget.exe", {.script = "case \"$1\" in\n"
                                          "  --version) printf 'v1.7.11261\\r\\n' ;;\n"
                                          "  list) cat \"$D/reponses/winget.liste\" ;;\n"
                                          "esac"});
}

// A warning line comes before the "<<<J" marker. The array holds one program in two spellings (a
// double space, lower case, another version), an empty name, a numeric name and a bare string
// among real entries.
std::string sortie_registre_powershell() {
    return "Avertissement sans importance\r\n<<<J\r\n"
           R"j([{"editeur":"Mozilla","version":"128.0.3","nom":"Mozilla Firefox (x64 fr)"},)j"
           R"j({"nom":"7-Zip 23.01 (x64)","version":"23.01","editeur":"Igor Pavlov"},)j"
           R"j({"nom":"Microsoft Edge","version":"127.0.2651.74","editeur":"Microsoft Corporation"},)j"
           R"j({"nom":"Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33130","version":"14.38.33130.0","editeur":"Microsoft Corporation"},)j"
           R"j({"nom":"Notepad++ (64-bit x64)","version":"8.6.2","editeur":"Notepad++ Team"},)j"
           R"j({"nom":"Sage 100c Comptabilité","version":"8.10","editeur":"Sage"},)j"
           R"j({"nom":"Outil Très Spécial  Édition Pro","version":"3.2","editeur":"Éditeur"},)j"
           R"j({"nom":"outil très spécial édition pro","version":"3.1","editeur":"Éditeur"},)j"
           R"j({"nom":"Intel(R) Management Engine Components","version":"2310.5.1.0","editeur":"Intel Corporation"},)j"
           R"j({"nom":"Adobe Photoshop 2023","version":"24.7","editeur":"Adobe Inc."},)j"
           R"j({"nom":"Logitech Options","version":"10.10","editeur":"Logitech"},)j"
           R"j({"nom":"","version":"1","editeur":"x"},)j"
           R"j({"nom":3},)j"
           R"j("pas un objet"])j"
           "\r\nJ>>>\r\n";
}

// The generated script first takes the argument that follows "-File" as the script path. It then
// tries each pattern file in order with grep -F against that script and prints the output of the
// first match. With two pairs it reads "if … powershell.0.motif …; then cat …0.sortie", then "elif
// … 1 …", then "fi".
void ajouter_faux_powershell(FauxProgrammes& faux, const std::vector<std::pair<std::string, std::string>>& reponses) {
    std::string script = "s=''\nprec=''\nfor a in \"$@\"; do\n"
                         "  if [ \"$prec\" = '-File' ]; then s=\"$a\"; fi\n  prec=\"$a\"\ndone\n";
    for (std::size_t i = 0; i < reponses.size(); ++i) {
        const std::string n = std::to_string(i);
        // grep -f treats each line of a pattern file as its own pattern, so a pattern spanning
        // several lines matches as soon as any one of its lines appears.
        ecrire_fichier(faux.dossier() / ("reponses/powershell." + n + ".motif"), reponses[i].first);
        ecrire_fichier(faux.dossier() / ("reponses/powershell." + n + ".sortie"), reponses[i].second);
        script += (i ? "elif" : "if") + std::string(" grep -qF -f \"$D/reponses/powershell.") + n +
                  ".motif\" \"$s\"; then cat \"$D/reponses/powershell." + n + ".sortie\"\n";
    }
    // "fi" is only added when an "if" was written; with no pairs the script tests nothing and
    // prints nothing.
    if (!reponses.empty()) script += "fi\n";
    faux.ajouter("powershell", {.copier_apres = "-File", .script = script});
}

}  // namespace bv::essai
