/*
 * Reads the desktop's colour-scheme preference from the XDG desktop portal over the user session
 * bus and keeps following it on a background thread. The constructor starts that thread on
 * `suivre`. `suivre` subscribes to `SettingChanged`, reads the current value once, then loops on
 * the bus. During that loop `sur_changement` runs on the same thread, stores the new value in the
 * shared atomic and flags a change, and the loop then calls the user's callback. `valeur()` may be
 * read from any thread through that atomic. The destructor raises `arret_` and joins the thread,
 * which notices the flag within one 200 ms wait.
 */
#include "ui/theme_systeme.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bv {

namespace {

constexpr const char* service_portail = "org.freedesktop.portal.Desktop";
constexpr const char* objet_portail = "/org/freedesktop/portal/desktop";
constexpr const char* interface_reglages = "org.freedesktop.portal.Settings";

// The value may come as "u" or wrapped once more in a variant (the older Read).
int lire_valeur(sd_bus_message* m, std::uint32_t& valeur) {
    // Enters at most two variant layers: at each peek a 'u' is read, a 'v' is entered, and
    // anything else fails. A reply shaped v(v(u)) is read on the third peek.
    const char* contenu = nullptr;
    char type = 0;
    for (int profondeur = 0; profondeur < 3; ++profondeur) {
        if (sd_bus_message_peek_type(m, &type, &contenu) <= 0) return -1;
        if (type == 'u') return sd_bus_message_read(m, "u", &valeur);
        // `contenu` is the variant's inner signature, which `sd_bus_message_enter_container` needs
        // in order to enter it.
        if (type != 'v' || !contenu) return -1;
        if (sd_bus_message_enter_container(m, 'v', contenu) < 0) return -1;
    }
    return -1;
}

// Makes one blocking Read call. It gives nullopt when the call fails, the value cannot be read, or
// the value is neither 1 nor 2.
std::optional<bool> lire_sur(sd_bus* bus) {
    sd_bus_error erreur = SD_BUS_ERROR_NULL;
    sd_bus_message* reponse = nullptr;
    std::optional<bool> resultat;
    if (sd_bus_call_method(bus, service_portail, objet_portail, interface_reglages, "Read", &erreur, &reponse, "ss",
                           "org.freedesktop.appearance", "color-scheme") >= 0) {
        std::uint32_t valeur = 0;
        if (lire_valeur(reponse, valeur) >= 0) resultat = theme_depuis_color_scheme(valeur);
    }
    // The error and the reply are released whether or not the call succeeded.
    sd_bus_error_free(&erreur);
    sd_bus_message_unref(reponse);
    return resultat;
}

// Shared between `suivre` and the signal handler on the watcher's thread: `valeur` points at the
// watcher's atomic, and `change` is set by the handler and cleared by the loop.
struct Abonne {
    std::atomic<int>* valeur;
    bool change = false;
};

// The signal body is namespace, key, then value. Every other setting is ignored, and returning 0
// lets any other handlers still see the message.
int sur_changement(sd_bus_message* m, void* donnees, sd_bus_error*) {
    auto* abonne = static_cast<Abonne*>(donnees);
    const char* espace = nullptr;
    const char* cle = nullptr;
    if (sd_bus_message_read(m, "ss", &espace, &cle) < 0) return 0;
    if (std::strcmp(espace, "org.freedesktop.appearance") != 0 || std::strcmp(cle, "color-scheme") != 0) return 0;
    std::uint32_t valeur = 0;
    if (lire_valeur(m, valeur) < 0) return 0;
    const auto theme = theme_depuis_color_scheme(valeur);
    // Encoded as in `valeur_`: dark 1, light 0, unknown -1. A scheme of 0 stores -1, so a "no
    // preference" replaces an earlier dark.
    const int nouveau = theme ? (*theme ? 1 : 0) : -1;
    // `exchange` returns the previous value, so a repeated signal carrying the same value does not
    // fire the callback again.
    if (abonne->valeur->exchange(nouveau) != nouveau) abonne->change = true;
    return 0;
}

}  // namespace

// Turns the portal's number into a preference: 1 gives true (dark), 2 gives false (light), and
// anything else gives no answer.
std::optional<bool> theme_depuis_color_scheme(std::uint32_t valeur) {
    if (valeur == 1) return true;
    if (valeur == 2) return false;
    return std::nullopt;
}

SurveillanceTheme::SurveillanceTheme(std::function<void()> changement) : changement_(std::move(changement)) {
    // The members are already initialised when the thread starts, since the thread is created
    // last, in the constructor's body.
    fil_ = std::thread(&SurveillanceTheme::suivre, this);
}

SurveillanceTheme::~SurveillanceTheme() {
    // Raising the flag before joining lets the loop end at its next check, within one 200 ms wait.
    arret_.store(true);
    if (fil_.joinable()) fil_.join();
}

std::optional<bool> SurveillanceTheme::valeur() const {
    const int v = valeur_.load();
    // -1 means nothing is known; otherwise only 1 reads as dark.
    if (v < 0) return std::nullopt;
    return v == 1;
}

void SurveillanceTheme::suivre() {
    sd_bus* bus = nullptr;
    // Without a user bus the thread ends at once. The value stays -1 and the callback never runs.
    if (sd_bus_open_user(&bus) < 0) return;
    // `abonne` lives on this thread's stack, and the slot that points at it is released before
    // `suivre` returns.
    Abonne abonne{&valeur_};
    sd_bus_slot* abonnement = nullptr;
    // Subscribed before the first read, so that no change falls in between.
    const bool abonne_ok = sd_bus_match_signal(bus, &abonnement, service_portail, objet_portail, interface_reglages,
                                               "SettingChanged", sur_changement, &abonne) >= 0;
    // A failed first read leaves -1 and skips the callback; a later signal can still fill the
    // value.
    if (const auto initial = lire_sur(bus)) {
        valeur_.store(*initial ? 1 : 0);
        if (changement_) changement_();
    }
    // If the subscription failed, the loop is skipped and only the first read counts.
    while (abonne_ok && !arret_.load()) {
        // Each call handles at most one message and returns a positive value when it did work.
        // `continue` then drains the queue before waiting again.
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (abonne.change) {
            abonne.change = false;
            if (changement_) changement_();
        }
        if (r > 0) continue;
        // Short waits, so that the window's end is noticed soon.
        if (sd_bus_wait(bus, 200000) < 0) break;
    }
    // The subscription is dropped before the bus is flushed and closed.
    sd_bus_slot_unref(abonnement);
    sd_bus_flush_close_unref(bus);
}

}  // namespace bv
