/*
 * Tests how Windows display names are matched to Linux replacements: associer_equivalent gives a
 * record with a verdict and targets, or nothing for noise, and correspondances_logiciels runs it
 * over a list and sorts the records. Other tests pin the comparison key from normaliser_nom and
 * the case-insensitive, word-bounded patterns that motif_fragment builds from the base's
 * fragments. The shipped base is checked for its counts and shape, and for no entry being shadowed
 * by an earlier one. The shared tables are also used from several threads at once, and a record is
 * read and written back as strict JSON.
 */
#include "logiciels/equivalences.hpp"

#include "commun/texte.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace bv {
namespace {

// The verdict and the first target of a name, or "bruit" for noise.
std::string resume(std::string_view nom) {
    // An empty target list prints "-", so a verdict with no target still compares as two words,
    // such as "none -" or "unknown -".
    const auto c = associer_equivalent(nom);
    if (!c) return "bruit";
    return c->verdict + " " + (c->cibles.empty() ? std::string("-") : c->cibles.front().id);
}

// Version numbers, bitness and language suffixes in the names must not change the match; a name
// that is neither noise nor in the base gives "unknown -".
TEST(Equivalences, NomsReelsDesClesDeDesinstallation) {
    // Display names as Windows' Uninstall keys show them.
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"Mozilla Firefox (x64 fr)", "same firefox"},
        {"Mozilla Firefox 128.0.3 (x64 fr)", "same firefox"},
        {"Google Chrome", "same google-chrome"},
        {"Microsoft Edge", "same microsoft-edge"},
        {"Brave", "same brave-browser"},
        {"Opera Stable 112.0.5197.53", "same opera-stable"},
        {"Microsoft Office Professionnel Plus 2019 - fr-fr", "equivalent libreoffice"},
        {"Microsoft 365 - fr-fr", "equivalent libreoffice"},
        {"Microsoft Office Outlook 2016", "equivalent libreoffice"},
        {"Microsoft Outlook", "equivalent thunderbird"},
        {"LibreOffice 7.6.4.1", "same libreoffice"},
        {"Apache OpenOffice 4.1.14", "equivalent libreoffice"},
        {"Adobe Acrobat Reader DC - Français", "equivalent okular"},
        {"Adobe Acrobat Pro DC", "equivalent libreoffice-draw"},
        {"Foxit PDF Reader", "equivalent okular"},
        {"Mozilla Thunderbird (x64 fr)", "same thunderbird"},
        {"VLC media player", "same vlc"},
        {"K-Lite Codec Pack 17.8.0 Basic", "equivalent mpv"},
        {"iTunes", "equivalent rhythmbox"},
        {"Spotify", "same spotify-client"},
        {"Audacity 3.4.2", "same audacity"},
        {"OBS Studio", "same obs-studio"},
        {"Adobe Premiere Pro 2024", "equivalent kdenlive"},
        {"VEGAS Pro 21.0", "equivalent kdenlive"},
        {"Adobe Photoshop 2023", "none gimp"},
        {"Adobe Photoshop Lightroom Classic", "equivalent darktable"},
        {"Adobe Lightroom", "equivalent darktable"},
        {"Adobe Illustrator 2024", "equivalent inkscape"},
        {"Adobe InDesign 2024", "none scribus"},
        {"paint.net", "equivalent pinta"},
        {"IrfanView 4.62 (64-bit)", "equivalent gwenview"},
        {"XnViewMP 1.7.1", "same xnviewmp"},
        {"GIMP 2.10.34", "same gimp"},
        {"Inkscape", "same inkscape"},
        {"Blender", "same blender"},
        {"Canva", "web www.canva.com"},
        {"Autodesk AutoCAD 2024 - Français (French)", "none librecad"},
        {"SketchUp 2023", "equivalent freecad"},
        {"SOLIDWORKS 2022 SP5", "none freecad"},
        {"Sage 100c Comptabilité", "none -"},
        {"EBP Compta Classic 2023", "none -"},
        {"Massage Studio", "unknown -"},
        {"Microsoft Teams", "web teams.microsoft.com"},
        {"Teams Machine-Wide Installer", "web teams.microsoft.com"},
        {"Zoom", "same zoom"},
        {"Skype version 8.110", "web web.skype.com"},
        {"Discord", "same discord"},
        {"Telegram Desktop", "same telegram-desktop"},
        {"Signal 7.2.1", "same signal-desktop"},
        {"WhatsApp", "web web.whatsapp.com"},
        {"TeamViewer", "same teamviewer"},
        {"AnyDesk", "same anydesk"},
        {"7-Zip 23.01 (x64)", "same p7zip-full"},
        {"WinRAR 6.24 (64-bit)", "equivalent unrar"},
        {"WinZip 28.0", "equivalent ark"},
        {"CCleaner", "equivalent bleachbit"},
        {"AVG AntiVirus Free", "equivalent clamav"},
        {"Norton 360", "equivalent clamav"},
        {"Malwarebytes version 4.6.8.311", "equivalent clamav"},
        {"Dropbox", "same nautilus-dropbox"},
        {"Google Drive", "equivalent rclone"},
        {"Microsoft OneDrive", "equivalent onedrive"},
        {"Oracle VM VirtualBox 7.0.12", "same virtualbox"},
        {"VMware Workstation", "equivalent virt-manager"},
        {"Microsoft Visual Studio Code (User)", "same code"},
        {"Microsoft Visual Studio Community 2022", "none rider"},
        {"Notepad++ (64-bit x64)", "equivalent notepadqq"},
        {"PuTTY release 0.80 (64-bit)", "equivalent openssh-client"},
        {"FileZilla 3.66.1", "same filezilla"},
        {"WinSCP 6.1.2", "equivalent filezilla"},
        {"Git version 2.43.0", "same git"},
        {"Steam", "same steam"},
        {"Epic Games Launcher", "equivalent com.heroicgameslauncher.hgl"},
        {"GOG GALAXY", "equivalent minigalaxy"},
        {"Battle.net", "wine net.lutris.Lutris"},
        {"Origin", "wine net.lutris.Lutris"},
        {"EA app", "wine net.lutris.Lutris"},
        {"qBittorrent 4.6.2", "same qbittorrent"},
        {"µTorrent", "equivalent qbittorrent"},
        {"BitTorrent", "equivalent qbittorrent"},
        {"calibre 64bit", "same calibre"},
        {"Notion 3.1.0", "web www.notion.so"},
        {"Evernote 10.70.2", "equivalent net.cozic.joplin_desktop"},
        {"HP Smart", "equivalent simple-scan"},
        {"Epson Scan 2", "equivalent simple-scan"},
        {"Mon Logiciel Maison", "unknown -"},
        {"KB5005565", "bruit"},
        {"Security Update for Windows (KB123456)", "bruit"},
        {"Microsoft Edge WebView2 Runtime", "bruit"},
        {"Realtek High Definition Audio Driver", "bruit"},
        {"Microsoft Visual C++ 2015-2022 Redistributable (x64) - 14.38.33130", "bruit"},
        {"Mise à jour de sécurité pour Windows", "bruit"},
        {"MISE À JOUR pour Microsoft Office", "bruit"},
        {"Intel(R) Chipset Device Software", "bruit"},
        {"Intel(R) Rapid Storage Technology", "unknown -"},
        {"Intel(R) Management Engine Components", "bruit"},
        {"Package de pilotes Windows - Logitech", "bruit"},
        {"Bonjour", "bruit"},
        {"Pilotes", "bruit"},
    };
    // Streaming `nom` names the failing case in the test message.
    for (const auto& [nom, attendu] : cas) EXPECT_EQ(resume(nom), attendu) << nom;

    const auto c = associer_equivalent("Mozilla Firefox (x64 fr)");
    ASSERT_TRUE(c);
    // The record keeps the Windows name exactly as given; only the matching works on the
    // normalised key.
    EXPECT_EQ(c->windows, "Mozilla Firefox (x64 fr)");
    EXPECT_EQ(c->cibles, (std::vector<Cible>{{"natif", "firefox", "Firefox"}}));
    EXPECT_TRUE(c->note.starts_with("Même logiciel. "));
    // Leading, trailing and doubled spaces survive in `windows` even for a name that matches
    // nothing.
    EXPECT_EQ(associer_equivalent("  Mon  outil ")->windows, "  Mon  outil ");
    // An unknown name gets an empty note, while a known one's note opens with its verdict's
    // wording.
    EXPECT_EQ(associer_equivalent("Mon Logiciel Maison")->note, "");
}

TEST(Equivalences, TriParVerdictPuisNom) {
    // The input order is scrambled on purpose; "KB5005565" is noise and drops out, so six names
    // give five records.
    const auto liste =
        correspondances_logiciels({"Zoom", "Adobe Photoshop 2023", "Teams", "Outil maison", "GIMP 2.10", "KB5005565"});
    std::vector<std::string> ordre;
    for (const auto& c : liste) ordre.push_back(c.windows);
    // This list shows "none" before "web" before "same" before "unknown", and the two "same"
    // records ordered by name.
    EXPECT_EQ(ordre, (std::vector<std::string>{"Adobe Photoshop 2023", "Teams", "GIMP 2.10", "Zoom", "Outil maison"}));

    // Duplicate names are kept, not merged: three inputs give three records, and the two equal
    // names give equal records side by side.
    const auto doubles = correspondances_logiciels({"Zoom", "Steam", "Zoom"});
    ASSERT_EQ(doubles.size(), 3u);
    EXPECT_EQ(doubles[1], doubles[2]);
    EXPECT_TRUE(correspondances_logiciels({}).empty());

    // Unknown verdict texts sort after "unknown"; equal records keep their order.
    Correspondance a{"b", "autre", {}, ""}, b{"a", "unknown", {}, ""};
    // ordre_verdict(a, a) being false makes it a strict order, as the standard sorting algorithms
    // require.
    EXPECT_TRUE(ordre_verdict(b, a));
    EXPECT_FALSE(ordre_verdict(a, a));
    // Within one verdict the records are ordered by name; "Abc" comes before "abcd".
    EXPECT_TRUE(ordre_verdict({"Abc", "same", {}, ""}, {"abcd", "same", {}, ""}));
}

// The key is lowercased with accents folded, version, bitness and bracketed parts dropped, "-"
// turned into a space and "+" kept; letters with no plain form ("ÆØÞ") vanish, and a blank name
// gives "".
TEST(Equivalences, CleDeComparaisonEtMotifsDeFragments) {
    const std::pair<std::string_view, std::string_view> noms[] = {
        {"Mozilla Firefox (x64 fr)", "mozilla firefox"},
        {"Notepad++ 8.5.4 (64-bit)", "notepad++"},
        {"7-Zip 22.01 (x64)", "7 zip"},
        {"Éditeur PDF", "editeur pdf"},
        {"Logiciel v2.3.1 64 bits", "logiciel"},
        {"Ñandú Café", "nandu cafe"},
        {"ÆØÞ Suite", "suite"},
        {"  ", ""},
    };
    for (const auto& [nom, cle] : noms) EXPECT_EQ(normaliser_nom(nom), cle) << nom;

    // Each pattern is "(?i)" then "\b", the fragment with regex signs escaped, and a closing "\b"
    // only after a word character: "notepad++" gets none; a trailing space ("sage ") becomes that
    // "\b".
    const std::pair<std::string_view, std::string_view> fragments[] = {
        {"sage ", R"((?i)\bsage\b)"},
        {"notepad++", R"((?i)\bnotepad\+\+)"},
        {"7-zip", R"((?i)\b7\-zip\b)"},
        {"paint.net", R"((?i)\bpaint\.net\b)"},
        {"  ", "(?i)"},
    };
    for (const auto& [fragment, texte] : fragments) {
        const auto motif = motif_fragment(fragment);
        ASSERT_TRUE(motif) << fragment;
        EXPECT_EQ(motif->texte(), texte);
    }
    // An empty fragment gives a pattern that matches any name, which is why the base test rejects
    // blank fragments.
    EXPECT_TRUE(motif_fragment("")->trouve("n'importe quoi"));
    EXPECT_TRUE(motif_fragment("avg ")->trouve("AVG AntiVirus"));
    // The word boundaries keep "avg" from matching inside "cavgx", while "(?i)" lets it match
    // "AVG".
    EXPECT_FALSE(motif_fragment("avg ")->trouve("cavgx"));
}

// These counts pin the shipped data: adding or removing an entry, fragment, verdict or target kind
// in the base means updating the numbers here.
TEST(Equivalences, BaseLivree) {
    const auto& base = base_equivalences();
    ASSERT_TRUE(base.is_object());
    EXPECT_EQ(base["noise"].size(), 38u);
    EXPECT_EQ(motifs_bruit_base().size(), 38u);
    EXPECT_EQ(motifs_bruit().size(), 38u);
    // The noise patterns in use are the base's own 38, in the same order, with none added.
    for (std::size_t i = 0; i < 38; ++i) EXPECT_EQ(motifs_bruit_base()[i].texte(), motifs_bruit()[i].texte());
    ASSERT_EQ(entrees_equivalences().size(), 77u);

    std::set<std::string> ids;
    std::map<std::string, int> verdicts, genres;
    std::size_t fragments = 0;
    for (const auto& e : entrees_equivalences()) {
        const auto& objet = e.entree;
        const std::string id = objet["id"];
        // insert().second is false on a second entry with the same id.
        EXPECT_TRUE(ids.insert(id).second) << id;
        // Every fragment compiles, and none is blank (it would match every name).
        EXPECT_EQ(e.motifs.size(), objet["match"].size()) << id;
        for (const auto& f : objet["match"]) {
            const std::string texte = f;
            EXPECT_FALSE(sans_blancs(texte).empty()) << id;
            // Fragments must be stored lowercase already.
            EXPECT_EQ(texte, en_minuscules(texte)) << id;
        }
        fragments += objet["match"].size();
        ++verdicts[objet["verdict"]];
        for (const auto& t : objet["targets"]) ++genres[t["kind"]];
        const std::string note = objet["note"]["fr"];
        EXPECT_FALSE(note.empty()) << id;
        // Each "none" entry's French note must open with "BLOQUANT", 8 bytes long, hence substr(0,
        // 8).
        if (objet["verdict"] == "none") {
            EXPECT_EQ(note.substr(0, 8), "BLOQUANT") << id;
        }
    }
    EXPECT_EQ(fragments, 118u);
    // 33 + 31 + 6 + 5 + 2 = 77, so every entry carries exactly one of these five verdicts.
    EXPECT_EQ(verdicts, (std::map<std::string, int>{{"same", 33}, {"equivalent", 31}, {"none", 6}, {"web", 5}, {"wine", 2}}));
    // 91 + 13 + 8 + 1 = 113 targets over 77 entries, so some entries list more than one target.
    EXPECT_EQ(genres, (std::map<std::string, int>{{"natif", 91}, {"web", 13}, {"flatpak", 8}, {"wine", 1}}));
}

TEST(Equivalences, AucuneEntreeMasqueeParUneEntreePrecedente) {
    // A fragment of a later entry that an earlier entry's pattern matches names a
    // product that the later entry can never get ("adobe photoshop lightroom"
    // taken by "photoshop").
    const auto& entrees = entrees_equivalences();
    for (std::size_t j = 0; j < entrees.size(); ++j)
        for (const auto& fragment : entrees[j].entree["match"]) {
            // Blanks are removed with sans_blancs first, so "sage " is tried as the bare word a
            // name would contain.
            const std::string texte = sans_blancs(fragment.get<std::string>());
            for (std::size_t i = 0; i < j; ++i)
                for (const auto& motif : entrees[i].motifs)
                    EXPECT_FALSE(motif.trouve(texte))
                        << entrees[j].entree["id"] << " (" << texte << ") masquée par " << entrees[i].entree["id"];
            // The fragment alone, taken as a name, must reach its own entry; the notes are
            // compared to tell which entry answered.
            EXPECT_EQ(associer_equivalent(texte)->note, entrees[j].entree["note"]["fr"]) << texte;
        }
}

// Eight threads reach the shared tables at once, so their first use may come from several threads
// together, and each thread must still get the same answer.
TEST(Equivalences, TablesPartageesEntreFils) {
    std::vector<std::thread> fils;
    std::vector<std::string> resultats(8);
    for (std::size_t i = 0; i < resultats.size(); ++i)
        fils.emplace_back([&, i] { resultats[i] = resume("Adobe Photoshop Lightroom Classic"); });
    for (auto& f : fils) f.join();
    for (const auto& r : resultats) EXPECT_EQ(r, "equivalent darktable");
}

TEST(Equivalences, RelectureDesEnregistrements) {
    // Reading rejects duplicate keys but ignores the unknown field "x", takes a target as a [kind,
    // id, label] array and reads the missing note as empty.
    const auto c = depuis_json_strict<Correspondance>(
        R"({"windows":"Steam","verdict":"same","cibles":[["natif","steam","Steam"]],"x":1})");
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (Correspondance{"Steam", "same", {{"natif", "steam", "Steam"}}, ""}));
    // Writing gives targets in object form with kind, id and label keys and writes the note even
    // when empty, so the output differs from the accepted input.
    EXPECT_EQ(json_correspondance(*c).dump(),
              R"({"windows":"Steam","verdict":"same","cibles":[{"kind":"natif","id":"steam","label":"Steam"}],"note":""})");
    const auto double_cle = depuis_json_strict<Correspondance>(R"({"windows":"a","windows":"b"})");
    ASSERT_FALSE(double_cle);
    // The error names the field that appears twice.
    EXPECT_NE(double_cle.erreur().find("duplicate field `windows`"), std::string::npos);
}

}  // namespace
}  // namespace bv
