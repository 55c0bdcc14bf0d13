#include "ui/fenetre.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commun/hacheur.hpp"
#include "commun/texte.hpp"
#include "ui/appli.hpp"
#include "ui/donnees.hpp"
#include "ui/images.hpp"
#include "ui/pages.hpp"
#include "ui/theme_systeme.hpp"

namespace bv {

namespace {

using Horloge = std::chrono::steady_clock;

// Optional sign, digits with an optional point, optional exponent; nothing else.
std::optional<float> lire_decimal(std::string_view texte) {
    std::size_t i = 0;
    if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) ++i;
    std::size_t chiffres = 0;
    while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9') ++i, ++chiffres;
    if (i < texte.size() && texte[i] == '.') {
        ++i;
        while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9') ++i, ++chiffres;
    }
    if (chiffres == 0) return std::nullopt;
    if (i < texte.size() && (texte[i] == 'e' || texte[i] == 'E')) {
        ++i;
        if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) ++i;
        std::size_t exposant = 0;
        while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9') ++i, ++exposant;
        if (exposant == 0) return std::nullopt;
    }
    if (i != texte.size()) return std::nullopt;
    // from_chars takes no leading "+".
    if (texte.front() == '+') texte.remove_prefix(1);
    float valeur = 0;
    const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    if (erreur == std::errc::result_out_of_range) return std::numeric_limits<float>::infinity();
    if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
    return valeur;
}

bool taille_acceptable(float v) { return std::isfinite(v) && v > 0.0f && v <= 16384.0f; }

// The event that wakes the loop from another thread, pushed only while the
// window's event queue exists.
struct Reveil {
    std::mutex verrou;
    bool actif = true;
    Uint32 evenement = 0;

    void envoyer() {
        std::lock_guard garde(verrou);
        if (!actif) return;
        SDL_Event e{};
        e.type = evenement;
        SDL_PushEvent(&e);
    }
    void arreter() {
        std::lock_guard garde(verrou);
        actif = false;
    }
};

class ContexteGl final : public ContexteDessin {
public:
    ContexteGl(SDL_Window* fenetre, std::shared_ptr<Reveil> reveil) : fenetre_(fenetre), reveil_(std::move(reveil)) {}
    // While the OpenGL context is still current.
    void liberer() {
        for (GLuint id : textures_) glDeleteTextures(1, &id);
        textures_.clear();
    }

    PoigneeTexture televerser(std::string nom, const ImageRgba& image) override {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(image.largeur), GLsizei(image.hauteur), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.pixels.data());
        textures_.push_back(id);
        auto t = std::make_shared<Texture>();
        t->nom = std::move(nom);
        t->largeur = image.largeur;
        t->hauteur = image.hauteur;
        t->id = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
        return t;
    }

    float pixels_par_point() const override {
        int lf = 0, hf = 0, ld = 0, hd = 0;
        SDL_GetWindowSize(fenetre_, &lf, &hf);
        SDL_GL_GetDrawableSize(fenetre_, &ld, &hd);
        return lf > 0 && ld > 0 ? float(ld) / float(lf) : 1.0f;
    }

    std::uint64_t numero_trame() const override { return trame_; }
    std::optional<bool> theme_systeme() const override { return theme_ ? theme_->valeur() : std::nullopt; }
    bool fermeture_demandee() const override { return fermeture_demandee_; }
    void annuler_fermeture() override { fermeture_annulee_ = true; }
    void fermer() override { fermer_ = true; }

    void demander_rafraichissement(std::chrono::milliseconds delai) override {
        const auto quand = Horloge::now() + delai;
        if (!prochain_ || quand < *prochain_) prochain_ = quand;
    }
    void une_fois_affichee(std::function<void()> action) override { apres_affichage_.push_back(std::move(action)); }
    void demander_capture_ecran() override { capture_demandee_ = true; }
    std::optional<ImageRgba> capture_ecran_recue() override { return capture_; }
    std::function<void()> reveil() override {
        return [r = reveil_] { r->envoyer(); };
    }

    // The runner's side.
    SDL_Window* fenetre_;
    SurveillanceTheme* theme_ = nullptr;
    std::uint64_t trame_ = 0;
    bool fermeture_demandee_ = false;
    bool fermeture_annulee_ = false;
    bool fermer_ = false;
    bool capture_demandee_ = false;
    std::optional<ImageRgba> capture_;
    std::optional<Horloge::time_point> prochain_;
    std::vector<std::function<void()>> apres_affichage_;

private:
    std::shared_ptr<Reveil> reveil_;
    std::vector<GLuint> textures_;
};

// What the window shows now, read from the back buffer just drawn. The window
// is opaque, so every alpha is 255.
ImageRgba lire_ecran(SDL_Window* fenetre) {
    int l = 0, h = 0;
    SDL_GL_GetDrawableSize(fenetre, &l, &h);
    ImageRgba image;
    if (l <= 0 || h <= 0) return image;
    image.largeur = std::uint32_t(l);
    image.hauteur = std::uint32_t(h);
    std::vector<std::uint8_t> brut(std::size_t(l) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, l, h, GL_RGBA, GL_UNSIGNED_BYTE, brut.data());
    image.pixels.resize(brut.size());
    const std::size_t ligne = std::size_t(l) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(&image.pixels[std::size_t(y) * ligne], &brut[std::size_t(h - 1 - y) * ligne], ligne);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

// A desktop session only (X11 or Wayland): without one SDL would fall back to
// an off-screen driver that nobody sees and that polls for events.
bool ouvrir_video() {
    if (const char* choisi = std::getenv("SDL_VIDEODRIVER"); !choisi || !*choisi)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    return SDL_Init(SDL_INIT_VIDEO) == 0;
}

// The user bus libdbus looks for when the variable is unset: a socket of ours.
bool bus_utilisateur_present() {
    const char* execution = std::getenv("XDG_RUNTIME_DIR");
    if (!execution || *execution != '/') return false;
    struct stat st {};
    const std::string prise = std::string(execution) + "/bus";
    return ::stat(prise.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

// Frames drawn after an input at the least: a click pressed and released
// between two frames is seen pressed in one and released in the next.
constexpr int trames_apres_saisie = 3;
// Frames drawn after a wake at the most, for a picture that keeps changing on its
// own (a job's counters moving): the timed repaints carry on from there.
constexpr int trames_max_par_reveil = 12;

// What a frame drew: every vertex, index, clip rectangle and texture of its draw
// lists, and the colour under them. Two frames in a row that draw the same mean
// the interface has settled.
std::string empreinte_trame(const ImDrawData& dessin, ImU32 fond) {
    Hacheur h;
    h.ajouter(&dessin.DisplaySize, sizeof dessin.DisplaySize);
    h.ajouter(&fond, sizeof fond);
    for (int i = 0; i < dessin.CmdListsCount; ++i) {
        const ImDrawList& liste = *dessin.CmdLists[i];
        const int tailles[3] = {liste.VtxBuffer.Size, liste.IdxBuffer.Size, liste.CmdBuffer.Size};
        h.ajouter(tailles, sizeof tailles);
        h.ajouter(liste.VtxBuffer.Data, std::size_t(liste.VtxBuffer.size_in_bytes()));
        h.ajouter(liste.IdxBuffer.Data, std::size_t(liste.IdxBuffer.size_in_bytes()));
        for (const ImDrawCmd& commande : liste.CmdBuffer) {
            h.ajouter(&commande.ClipRect, sizeof commande.ClipRect);
            h.ajouter(&commande.TextureId, sizeof commande.TextureId);
            const unsigned decalages[3] = {commande.VtxOffset, commande.IdxOffset, commande.ElemCount};
            h.ajouter(decalages, sizeof decalages);
        }
    }
    return h.hex();
}

// A window that ImGui has not finished placing: new and hidden while it measures
// itself, fitting itself to its content, or about to scroll. The next frame
// draws something else even when this one drew what the last one did.
bool fenetre_en_mouvement() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active && !w->WasActive) continue;
        if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0 || w->ScrollTarget.x != FLT_MAX ||
            w->ScrollTarget.y != FLT_MAX)
            return true;
        // A child window stays hidden for as long as it is scrolled out of sight.
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow) &&
            (w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesForRenderOnly > 0))
            return true;
    }
    return false;
}

}  // namespace

void ecarter_bus_a_la_demande() {
    const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((adresse && *adresse) || bus_utilisateur_present()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

std::pair<float, float> taille_initiale(const char* valeur) {
    const std::pair<float, float> defaut{largeur_defaut, hauteur_defaut};
    if (!valeur || !utf8_valide(valeur)) return defaut;
    const std::string_view texte(valeur);
    const auto x = texte.find('x');
    if (x == std::string_view::npos) return defaut;
    const auto l = lire_decimal(texte.substr(0, x));
    const auto h = lire_decimal(texte.substr(x + 1));
    if (!l || !h || !taille_acceptable(*l) || !taille_acceptable(*h)) return defaut;
    return {*l, *h};
}

OptionsFenetre options_fenetre() {
    OptionsFenetre options;
    std::tie(options.largeur, options.hauteur) = taille_initiale(std::getenv("QMX_TAILLE"));
    options.icone = decoder_png(octets_de(donnees::icone_png));
    return options;
}

Statut lancer_fenetre(const OptionsFenetre& options) { return lancer_fenetre(options, mise_a_jour_trame); }

Statut lancer_fenetre(const OptionsFenetre& options, FonctionTrame trame) {
    // The desktop knows the window by this identifier (X11 class, Wayland app id).
    // SDL reads these from the environment as well as from its hints.
    ::setenv("SDL_VIDEO_X11_WMCLASS", options.identifiant.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.identifiant.c_str(), 1);
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", options.identifiant.c_str());
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", options.identifiant.c_str());
    SDL_SetHint("SDL_APP_NAME", options.titre.c_str());
    // Closing the window goes through the close guard, not straight to SDL_QUIT.
    SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    ecarter_bus_a_la_demande();
    if (!ouvrir_video()) {
        std::string message = std::string("Impossible d'ouvrir la fenêtre : ") + SDL_GetError();
        SDL_Quit();
        return echec(std::move(message));
    }

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    const int largeur = int(std::lround(options.largeur));
    const int hauteur = int(std::lround(options.hauteur));
    SDL_Window* fenetre = SDL_CreateWindow(
        options.titre.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(largeur, 1),
        std::max(hauteur, 1), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!fenetre) {
        std::string message = std::string("Impossible d'ouvrir la fenêtre : ") + SDL_GetError();
        SDL_Quit();
        return echec(std::move(message));
    }
    SDL_GLContext gl = SDL_GL_CreateContext(fenetre);
    if (!gl) {
        std::string message = std::string("Impossible de créer le contexte OpenGL : ") + SDL_GetError();
        SDL_DestroyWindow(fenetre);
        SDL_Quit();
        return echec(std::move(message));
    }
    SDL_GL_MakeCurrent(fenetre, gl);
    SDL_GL_SetSwapInterval(1);
    SDL_SetWindowMinimumSize(fenetre, options.largeur_min, options.hauteur_min);
    if (options.icone && options.icone->largeur > 0) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(options.icone->pixels.data()), int(options.icone->largeur),
            int(options.icone->hauteur), 32, int(options.icone->largeur) * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(fenetre, surface);
            SDL_FreeSurface(surface);
        }
    }
    SDL_ShowWindow(fenetre);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A blinking caret would need a repaint twice a second on an idle window.
    io.ConfigInputTextCursorBlink = false;
    ImGui_ImplSDL2_InitForOpenGL(fenetre, gl);
    ImGui_ImplOpenGL3_Init("#version 150");

    // The desktop theme watcher wakes the loop when the preference changes.
    const Uint32 evenement_theme = SDL_RegisterEvents(1);
    auto reveil = std::make_shared<Reveil>();
    reveil->evenement = SDL_RegisterEvents(1);
    ContexteGl contexte(fenetre, reveil);
    SurveillanceTheme theme([evenement_theme] {
        SDL_Event e{};
        e.type = evenement_theme;
        SDL_PushEvent(&e);
    });
    contexte.theme_ = &theme;

    {
        std::unique_ptr<EtatAppli> appli = creer_appli(contexte);
        const Uint32 id_fenetre = SDL_GetWindowID(fenetre);
        bool fin = false;
        // After each wake, whatever woke the window, frames are drawn until two in a
        // row draw the same and ImGui has no window on its way: a new dialog or a
        // page measured in one frame and laid out in the next is then complete.
        // Settled, the window sleeps until the next event or timed repaint.
        bool stable = false;
        int trames_imposees = trames_apres_saisie;
        int trames_depuis_reveil = 0;
        std::string derniere_empreinte;
        std::optional<SDL_Event> relachement;

        while (!fin) {
            bool forcee = false;
            bool reveille = false;
            auto traiter = [&](const SDL_Event& e) {
                ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_QUIT) {
                    // The program is asked to end. SIGTERM, SIGHUP and SIGINT never come
                    // this way: they end it once its secrets are wiped (preparer_programme).
                    contexte.fermeture_demandee_ = true;
                    forcee = true;
                } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                           e.window.windowID == id_fenetre) {
                    contexte.fermeture_demandee_ = true;
                }
                reveille = true;
                if (e.type != reveil->evenement && e.type != evenement_theme)
                    trames_imposees = std::max(trames_imposees, trames_apres_saisie);
            };

            // ImGui reads a key's state once per frame: a key pressed and released
            // between two frames would be missed, so its release waits for the next one.
            std::vector<SDL_Scancode> enfoncees;
            auto recevoir = [&](const SDL_Event& e) {
                if (e.type == SDL_KEYUP &&
                    std::find(enfoncees.begin(), enfoncees.end(), e.key.keysym.scancode) != enfoncees.end()) {
                    relachement = e;
                    return false;
                }
                if (e.type == SDL_KEYDOWN) enfoncees.push_back(e.key.keysym.scancode);
                traiter(e);
                return true;
            };
            if (auto differe = std::exchange(relachement, std::nullopt)) {
                traiter(*differe);
                stable = false;
            }
            SDL_Event e;
            bool suite = true;
            if (stable) {
                if (contexte.prochain_) {
                    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(*contexte.prochain_ -
                                                                                             Horloge::now());
                    if (reste.count() > 0 && SDL_WaitEventTimeout(&e, int(std::min<long long>(reste.count(), 60000))))
                        suite = recevoir(e);
                } else if (SDL_WaitEvent(&e)) {
                    suite = recevoir(e);
                }
            }
            while (suite && SDL_PollEvent(&e)) suite = recevoir(e);
            if (contexte.prochain_ && Horloge::now() >= *contexte.prochain_) {
                contexte.prochain_.reset();
                reveille = true;
            }
            if (reveille) {
                stable = false;
                trames_depuis_reveil = 0;
                trames_imposees = std::max(trames_imposees, 1);
            }
            if (stable) continue;

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            ImGui::NewFrame();
            trame(*appli, contexte);
            ImGui::Render();

            int l = 0, h = 0;
            SDL_GL_GetDrawableSize(fenetre, &l, &h);
            glViewport(0, 0, l, h);
            const ImVec4 fond = ImGui::ColorConvertU32ToFloat4(appli->palette.couleur(Role::FondPage).imgui());
            glClearColor(fond.x, fond.y, fond.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

            const std::string empreinte = empreinte_trame(*ImGui::GetDrawData(), appli->palette.couleur(Role::FondPage).imgui());
            // A picture asked for in this frame is handed over in the next one.
            contexte.capture_.reset();
            if (contexte.capture_demandee_) {
                contexte.capture_demandee_ = false;
                contexte.capture_ = lire_ecran(fenetre);
                trames_imposees = std::max(trames_imposees, 2);
            }
            SDL_GL_SwapWindow(fenetre);
            // The picture goes to the display server with what the swap queued
            // there; only then is what waited for it told.
            SDL_PumpEvents();
            for (auto& action : std::exchange(contexte.apres_affichage_, {})) action();
            ++contexte.trame_;
            ++trames_depuis_reveil;
            if (trames_imposees > 0) --trames_imposees;
            const bool pareille = empreinte == derniere_empreinte && !fenetre_en_mouvement();
            derniere_empreinte = empreinte;
            stable = trames_imposees == 0 && (pareille || trames_depuis_reveil >= trames_max_par_reveil);

            if (contexte.fermer_ || forcee || (contexte.fermeture_demandee_ && !contexte.fermeture_annulee_)) fin = true;
            contexte.fermeture_demandee_ = false;
            contexte.fermeture_annulee_ = false;
        }
        // The window goes at once; the record then cancels its tasks, gives them a
        // moment to stop, and wipes the clear password exports.
        SDL_HideWindow(fenetre);
    }

    // Threads still waiting on something must not push into a queue that goes.
    reveil->arreter();
    contexte.theme_ = nullptr;
    contexte.liberer();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(fenetre);
    SDL_Quit();
    return {};
}

}  // namespace bv
