#pragma once
// The application record of the main window: what the pages, the per-frame
// update and the job launchers share (`EtatTravaux`), and what only the window
// has: textures, the look, the folder and file choosers. Only the interface
// thread touches it; worker threads see nothing but the shared slots handed to
// them.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commun/taches.hpp"
#include "travaux/travaux.hpp"
#include "ui/contexte.hpp"
#include "ui/icones.hpp"
#include "ui/selecteur.hpp"
#include "ui/theme.hpp"

namespace bv {

struct EtatAppli;

// The chooser drawn in the window once the desktop's has not answered.
struct SelecteurDessine {
    // The folder listed, and its lines.
    std::filesystem::path courant;
    std::vector<EntreeChoix> entrees;
    // The path field, and the file last picked in the list; `saisie_touchee`
    // once typed into since the last look was asked for, so that the look's
    // answer leaves what was typed alone.
    std::string saisie;
    std::filesystem::path selection;
    bool saisie_touchee = false;
    // Why the last path asked for cannot be taken, or the last name given for a
    // new folder (`erreur_du_nom`), which a change of that name makes untrue.
    std::string erreur;
    bool erreur_du_nom = false;
    // A path being looked at; `choisir_ensuite` when "Choisir" waits for it.
    Tache<Examen> examen;
    bool choisir_ensuite = false;
    // The field takes the keyboard at the next frame; `saisie` was changed by
    // the chooser while the field may hold the keyboard.
    bool focus = true;
    bool saisie_changee = false;
    // Hidden entries listed too.
    bool caches = false;
    // The disks offered beside the list, read once when the chooser opens.
    std::vector<EntreeChoix> disques;
    Tache<std::vector<EntreeChoix>> lecture_disques;
    // The name of a folder to make in the one listed, while its row is open,
    // and the making of it.
    std::optional<std::string> nom_nouveau;
    bool focus_nom = false;
    Tache<Resultat<std::filesystem::path>> creation;
};

// A folder or file choice the page waits for: the desktop's chooser first, then,
// when it does not answer, the one drawn in the window. `suite` runs on the
// interface thread with the chosen path; a cancelled choice runs nothing.
struct ChoixEnCours {
    DemandeChoix demande;
    std::function<void(EtatAppli&, std::filesystem::path)> suite;
    Tache<std::optional<std::optional<std::filesystem::path>>> bureau;
    std::optional<SelecteurDessine> dessine;
    // The folder a chooser opens on is looked at first, as the page's start
    // folder may lie on a disk that does not answer: until then no chooser
    // shows, and the window says what it reads, with "Annuler".
    Tache<std::filesystem::path> ouverture;
    std::chrono::steady_clock::time_point debut = std::chrono::steady_clock::now();
};


struct EtatAppli : EtatTravaux {
    // Images and icons
    PoigneeTexture icone_appli;
    PoigneeTexture logo;
    // The logo as the dark look shows it, made the first time it is drawn.
    PoigneeTexture logo_sombre;
    CacheIcones cache_icones;

    // Theme
    Palette palette = palette_claire();
    ChoixTheme theme_choisi = ChoixTheme::Auto;
    std::optional<Theme> theme_applique;

    // The folder or file chooser a page waits for, and where its drawn form
    // looks for external disks (set at start from the system's own roots).
    std::optional<ChoixEnCours> choix;
    RacinesDisques racines_disques;

    // Asks for a folder or a file; the page's `suite` gets the answer at a later frame.
    void choisir_chemin(DemandeChoix demande, std::function<void(EtatAppli&, std::filesystem::path)> suite);
    // Each frame: the chooser's folder once looked at, then the desktop's answer
    // (or, without one, the chooser drawn in the window).
    void relever_choix();
    // Joins only a browser's password export, chosen with the file chooser
    // (`joindre_export_mots_de_passe`).
    void choisir_export_mots_de_passe(std::size_t ligne);
    // The same as `ouvrir_dossier_migration` for a folder the person chose,
    // which may lie on a share that does not answer: it is read on a task while
    // the page says so; choosing another folder meanwhile drops it.
    void lancer_ouverture_dossier(std::filesystem::path dossier);
    // The same as `lancer_reception` for a click: the free folder is looked for
    // in the home folder, which may not answer, on a task while the page says
    // so; the reception starts once it is known, unless the page was left or a
    // folder chooser opened by then.
    void preparer_reception();

    // The checks of the pages, which see the whole window's record: as those of
    // `EtatTravaux`, whose own launchers start theirs on the part they know.
    void lancer_controle(std::string texte, std::function<bool(const EtatAppli&)> toujours_voulu,
                         std::function<std::function<void(EtatAppli&)>()> verification);
    void lancer_controle_annulable(
        std::string texte, std::function<bool(const EtatAppli&)> toujours_voulu,
        std::function<std::function<void(EtatAppli&)>(const std::atomic<bool>& annule)> travail);
    void fermer_programmes(std::function<std::vector<std::string>()> a_fermer,
                           std::function<bool(const EtatAppli&)> toujours_voulu,
                           std::function<void(EtatAppli&)> ensuite);
};

// Builds the record once, before the first frame: fonts, source profile, theme
// choice, textures, shared slots, protection code, then the start page.
std::unique_ptr<EtatAppli> creer_appli(ContexteDessin& contexte);

// An environment variable whose value is not valid text counts as unset.
std::optional<std::string> variable_texte(const char* nom);

// Decodes a PNG into a texture of that name; a 1 x 1 transparent one when it does not decode.
PoigneeTexture texture_png(ContexteDessin& contexte, std::string nom, std::span<const unsigned char> png);

// The logo for a dark background: its name, under the picture, takes `couleur`
// (the dark palette's text colour) instead of its own dark ink; the picture is
// left as it is.
ImageRgba logo_sur_fond_sombre(ImageRgba logo, Couleur couleur);
// The logo texture that suits the applied look.
const PoigneeTexture& logo_du_theme(EtatAppli& appli, ContexteDessin& contexte);

// The theme choice at start: QMX_THEME, else interface.json, else "auto".
ChoixTheme theme_au_demarrage();

}  // namespace bv
