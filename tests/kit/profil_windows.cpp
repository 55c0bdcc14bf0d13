/*
 * Lays out a fake Windows profile on disk and records, for each file, whether a capture must store
 * it and where. Every file goes through poser, which writes it and stamps a modification time one
 * hour after the previous file's. It then files the content and time under each storage path the
 * file targets, or in the never-stored list when it targets none. poser_dossier is shorthand for
 * several files under one folder and one storage path. The constructor calls both in a fixed
 * order, so the times depend on that order, then sorts each expected list.
 */
#include "kit/profil_windows.hpp"

#include "commun/chemins.hpp"
#include "elements/catalogue.hpp"

#include <algorithm>

namespace bv::essai {

namespace {

constexpr double date_de_base = 1700000000.0;  // 14 November 2023

// Not UTF-8: "été" in Latin-1, as an old disk or archive may hold it.
const std::string nom_latin1 = "rapport \xE9t\xE9.txt";
// The same name as the walker reports it, in lossy UTF-8; it is only the expected relative path,
// never a name written to disk.
const std::string nom_latin1_lu = "rapport \xEF\xBF\xBDt\xEF\xBF\xBD.txt";
// 196 letters plus ".txt" give a 200-character name.
const std::string nom_long = std::string(196, 'n') + ".txt";

std::string gros_contenu() {
    // 5 × 512 KiB = 2,621,440 bytes. Adding i/1024 makes each 1024-byte block the one before plus
    // one, since 7 × 1024 is a multiple of 256; at i = 1024 the byte is (7168 + 1) & 0xFF = 1, so
    // the content is not one 256-byte pattern repeated.
    std::string s(5 * 512 * 1024, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
    return s;
}

}  // namespace

fs::path ProfilWindows::sous(std::string_view relatif_windows) const {
    return joindre_chemin_windows(profil_, relatif_windows);
}

void ProfilWindows::poser(std::string_view relatif, std::string contenu, std::vector<Cible> cibles) {
    const fs::path chemin = joindre_relatif(profil_, relatif);
    ecrire_fichier(chemin, contenu);
    // numero_ counts every posed file, so the first gets date_de_base, the second date_de_base +
    // 3600, and so on; reordering the calls changes the expected times.
    const double date = date_de_base + 3600.0 * numero_++;
    fixer_date_modif(chemin, date);
    // A file with no target is one the capture must leave out.
    if (cibles.empty()) jamais_stockes_.emplace_back(relatif);
    // contenu is copied into each entry, so a file stored at two paths appears under both with the
    // same content and date.
    for (auto& c : cibles) attendus_[c.stockage].push_back({std::move(c.relatif), contenu, date});
}

void ProfilWindows::poser_dossier(std::string_view dossier, std::string_view stockage,
                                  std::initializer_list<std::pair<std::string_view, std::string_view>> fichiers) {
    for (const auto& [relatif, contenu] : fichiers) {
        std::vector<Cible> cibles;
        // An empty storage path means the files below are never stored; otherwise each file keeps
        // its path relative to the folder as its path inside storage.
        if (!stockage.empty()) cibles.push_back({std::string(stockage), std::string(relatif)});
        poser(std::string(dossier) + "/" + std::string(relatif), std::string(contenu), std::move(cibles));
    }
}

// racine_ is declared before profil_, so the temporary folder exists by the time profil_ is built
// from its path.
ProfilWindows::ProfilWindows() : racine_("bv-profil"), profil_(racine_.chemin() / "Users" / "Ana") {
    // Known folders, with the junk names the copy leaves behind.
    poser_dossier("Desktop", "fichiers/Bureau",
                  {{"Liste d'épicerie.txt", "lait, pain, œufs\n"}, {"Projets/plan.odt", "plan du projet\n"}});
    // Same folder, no storage path: junk names sit beside files that are kept.
    poser_dossier("Desktop", "", {{"desktop.ini", "[.ShellClassInfo]\n"}});
    poser_dossier("Documents", "fichiers/Documents",
                  {{"Factures/2023.pdf", "%PDF-1.4 facture 2023\n"},
                   {"vide.txt", ""},
                   {nom_long, "nom très long\n"}});
    // Written under the Latin-1 name, expected under its lossy UTF-8 reading.
    poser("Documents/" + nom_latin1, "nom en Latin-1\n", {{"fichiers/Documents", nom_latin1_lu}});
    // Same name as the .pst of AppData\Local\Microsoft\Outlook: stored apart.
    poser("Documents/Outlook Files/Archives.pst", "archives de Documents",
          {{"fichiers/Documents", "Outlook Files/Archives.pst"}, {"courriel/outlook/Archives (2).pst", ""}});
    // Expected twice: as a Documents file, and under its own name among the mail files; an empty
    // relatif means the storage path names the file itself.
    poser("Documents/Fichiers Outlook/Outlook.pst", "pst principal",
          {{"fichiers/Documents", "Fichiers Outlook/Outlook.pst"}, {"courriel/outlook/Outlook.pst", ""}});
    poser_dossier("Documents", "", {{"My Music/chanson.mp3", "musique liée"}});
    fs::create_directories(profil_ / "Documents" / "Nouveau dossier");
    // A link to the parent folder, so a walk that followed links would loop back into the profile;
    // no file is expected through it.
    fs::create_directory_symlink("..", profil_ / "Documents" / "Lien vers le profil");
    poser_dossier("Pictures", "fichiers/Images", {{"Vacances/plage.jpg", "\xFF\xD8\xFF\xE0 plage"}});
    poser_dossier("Pictures", "", {{"Thumbs.db", "vignettes"}});
    poser_dossier("Music", "fichiers/Musique", {{"chanson.mp3", "ID3 chanson"}});
    poser("Videos/film.mp4", gros_contenu(), {{"fichiers/Vidéos", "film.mp4"}});
    poser_dossier("Downloads", "fichiers/Téléchargements", {{"installateur.exe", "MZ installateur"}});
    poser_dossier("Favorites", "fichiers/Favoris", {{"Liens/Exemple.url", "[InternetShortcut]\nURL=https://exemple.ca/\n"}});

    // OneDrive: Desktop and Bureau both carry the label Bureau.
    poser_dossier("OneDrive/Desktop", "fichiers/Bureau (OneDrive)", {{"od-bureau.txt", "bureau OneDrive\n"}});
    // The second folder labelled Bureau expects the suffix " (2)", which keeps its storage path
    // distinct from the first.
    poser_dossier("OneDrive/Bureau", "fichiers/Bureau (OneDrive) (2)", {{"od-bureau-fr.txt", "Bureau OneDrive\n"}});
    poser_dossier("OneDrive/Documents", "fichiers/Documents (OneDrive)", {{"od-notes.txt", "notes OneDrive\n"}});

    // Other folders of the profile.
    const auto autre = [&](std::string_view nom, bool programme) {
        // The expected storage path is whatever the catalogue's element for that folder gives as
        // its first source, so these keys follow the catalogue's naming rather than a fixed text.
        return element_autre_dossier(profil_ / std::string(nom), "", !programme).sources.front().stockage;
    };
    poser_dossier("Projets été", autre("Projets été", false), {{"budget.ods", "budget de l'été\n"}});
    poser_dossier("OutilsPro", autre("OutilsPro", true), {{"setup.exe", "MZ setup"}, {"lisezmoi.txt", "outil\n"}});
    poser_dossier("Jeux", autre("Jeux", true), {{"bin/jeu.dll", "MZ jeu"}, {"sauvegardes/partie1.sav", "partie 1"}});
    fs::create_directories(profil_ / "Vide");
    poser_dossier(".cache", "", {{"cache.bin", "cache"}});
    poser_dossier("$Recycle.Bin", "", {{"S-1-5-21/$RABCDEF.txt", "corbeille"}});
    poser_dossier("Contacts", "", {{"Ana.contact", "contact"}});
    // Posed with an empty target list, so it lands in jamais_stockes_.
    poser("NTUSER.DAT", "regf", {});
    fs::create_directory_symlink("Documents", profil_ / "Lien vers Documents");

    // Browsers.
    const std::string chrome = "AppData/Local/Google/Chrome/User Data";
    poser_dossier(chrome, "navigateurs/chrome",
                  {{"Local State", "{\"profile\":{}}"},
                   {"Default/Bookmarks", "{\"roots\":{}}"},
                   {"Default/Preferences", "{}"},
                   {"Default/Service Worker/Database/000003.log", "sw base"},
                   {"Profile 1/Bookmarks", "{\"roots\":{\"p1\":1}}"}});
    // Caches beside the kept files of the same profiles must stay out, including Service Worker
    // subfolders other than Database.
    poser_dossier(chrome, "",
                  {{"Default/Cache/Cache_Data/f_000001", "cache"},
                   {"Default/Code Cache/js/index", "code"},
                   {"Default/Service Worker/CacheStorage/abc/0", "sw cache"},
                   {"Default/Service Worker/ScriptCache/1", "sw script"},
                   {"Profile 1/GPUCache/data_0", "gpu"},
                   {"Profile 1/Service Worker/CacheStorage/def/0", "sw cache 1"}});
    poser_dossier("AppData/Local/Microsoft/Edge/User Data", "navigateurs/edge", {{"Default/Bookmarks", "{}"}});
    poser_dossier("AppData/Local/Microsoft/Edge/User Data", "", {{"Default/Cache/Cache_Data/data_1", "cache"}});
    const std::string firefox = "AppData/Roaming/Mozilla/Firefox";
    poser_dossier(firefox, "navigateurs/firefox",
                  {{"profiles.ini", "[Profile0]\nPath=Profiles/abcd1234.default-release\n"},
                   {"Profiles/abcd1234.default-release/places.sqlite", "SQLite format 3"},
                   {"Profiles/abcd1234.default-release/prefs.js", "user_pref(\"a\", 1);\n"},
                   {"Profiles/efgh5678.default/prefs.js", "user_pref(\"b\", 2);\n"}});
    poser_dossier(firefox, "",
                  {{"Profiles/abcd1234.default-release/startupCache/startupCache.8.little", "cache"},
                   {"Profiles/abcd1234.default-release/datareporting/state.json", "{}"},
                   {"Profiles/abcd1234.default-release/crashes/store.json", "{}"}});

    // Mail.
    poser_dossier("AppData/Roaming/Thunderbird", "courriel/thunderbird",
                  {{"profiles.ini", "[Profile0]\n"},
                   {"Profiles/tb.default/prefs.js", "user_pref(\"mail\", 1);\n"},
                   {"Profiles/tb.default/Mail/pop.exemple.ca/Inbox", "From - Mon Jan 1\n"}});
    poser_dossier("AppData/Roaming/Thunderbird", "", {{"Profiles/tb.default/cache2/entries/E1", "cache"}});
    // This file keeps the plain name Archives.pst, while the Documents file of the same name is
    // expected as Archives (2).pst.
    poser("AppData/Local/Microsoft/Outlook/Archives.pst", "archives de Local", {{"courriel/outlook/Archives.pst", ""}});
    poser("AppData/Local/Microsoft/Outlook/ana@exemple.ca.ost", "ost", {{"courriel/ost/ana@exemple.ca.ost", ""}});
    poser("AppData/Roaming/Microsoft/Outlook/Ancien.pst", "ancien", {{"courriel/outlook/Ancien.pst", ""}});
    poser("AppData/Local/Microsoft/Outlook/RoamCache/Stream_Autocomplete_0_1A2B.dat", "autocomplete",
          {{"office/autocomplete/Stream_Autocomplete_0_1A2B.dat", ""}});
    // Sibling of the autocomplete stream in the same folder, but never stored.
    poser("AppData/Local/Microsoft/Outlook/RoamCache/Stream_Calendar_0_1A2B.dat", "calendrier", {});
    poser_dossier("AppData/Roaming/Microsoft/Signatures", "courriel/signatures",
                  {{"Ana.htm", "<p>Ana</p>"}, {"Ana_files/image001.png", "\x89PNG signature"}});

    // Office and Sticky Notes.
    poser_dossier("AppData/Local/Packages/Microsoft.MicrosoftStickyNotes_8wekyb3d8bbwe/LocalState",
                  "office/pensebetes", {{"plum.sqlite", "SQLite notes"}});
    poser_dossier("AppData/Roaming/Microsoft/Templates", "office/modeles", {{"Normal.dotm", "PK normal"}});
    poser_dossier("AppData/Roaming/Microsoft/UProof", "office/uproof", {{"CUSTOM.DIC", "Vodezevur\r\n"}});
    poser_dossier("AppData/Roaming/Microsoft/Proof", "office/proof", {{"MSO1036.acl", "acl"}});
    poser_dossier("AppData/Roaming/Microsoft/Document Building Blocks", "office/blocs",
                  {{"1036/16/Building Blocks.dotx", "PK blocs"}});
    poser_dossier("AppData/Local/Microsoft/Windows/Fonts", "office/polices", {{"MaPolice.ttf", "OTTO police"}});
    // No storage path: the wallpaper step of the capture copies it.
    const fs::path fond = sous("AppData\\Roaming\\Microsoft\\Windows\\Themes\\TranscodedWallpaper");
    // Written directly, not through poser: it enters neither attendus_ nor jamais_stockes_ and
    // does not advance numero_, so its time equals the first posed file's.
    fond_ecran_ = {"", "\xFF\xD8\xFF\xE0 fond", date_de_base};
    ecrire_fichier(fond, fond_ecran_.contenu);
    fixer_date_modif(fond, date_de_base);

    // Application folders.
    poser_dossier("AppData/Roaming/Notepad++", "appdata/roaming/Notepad++", {{"config.xml", "<config/>"}});
    poser_dossier("AppData/Roaming/Code", "appdata/roaming/Code",
                  {{"User/settings.json", "{}"}, {"Service Worker/Database/1", "base"}});
    poser_dossier("AppData/Roaming/Code", "",
                  {{"Cache/data", "cache"}, {"logs/main.log", "log"}, {"Service Worker/CacheStorage/x/0", "sw"}});
    poser_dossier("AppData/Roaming/Spotify", "appdata/roaming/Spotify", {{"prefs", "langue=fr"}});
    // Spotify appears in both Roaming and Local; the two storage paths differ only by their
    // appdata/roaming and appdata/local prefix.
    poser_dossier("AppData/Local/Spotify", "appdata/local/Spotify", {{"Data/index.dat", "index"}});
    poser_dossier("AppData/Local/Suivi Élan", "appdata/local/Suivi Élan", {{"état.json", "{\"é\":1}"}});
    // Temp, Programs and a dot-folder under Roaming are never stored.
    poser_dossier("AppData/Local/Temp", "", {{"a.tmp", "tmp"}});
    poser_dossier("AppData/Local/Programs", "", {{"Outil/outil.exe", "MZ"}});
    poser_dossier("AppData/Roaming/.config", "", {{"x.conf", "x"}});

    // poser appends in call order; sorting by relatif, in std::string byte order, gives the order
    // attendus() promises, while the map already orders the storage keys.
    for (auto& [stockage, fichiers] : attendus_)
        std::sort(fichiers.begin(), fichiers.end(), [](const auto& a, const auto& b) { return a.relatif < b.relatif; });
}

}  // namespace bv::essai
