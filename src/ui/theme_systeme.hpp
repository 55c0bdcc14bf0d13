#pragma once
// The desktop's light or dark preference, read from the XDG desktop portal
// (org.freedesktop.appearance color-scheme) and followed while the window is open.

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace bv {

// The portal's value: 1 prefers dark, 2 prefers light, anything else says nothing.
std::optional<bool> theme_depuis_color_scheme(std::uint32_t valeur);

class SurveillanceTheme {
public:
    // `changement` runs on the watcher's thread after each change.
    explicit SurveillanceTheme(std::function<void()> changement);
    ~SurveillanceTheme();
    SurveillanceTheme(const SurveillanceTheme&) = delete;
    SurveillanceTheme& operator=(const SurveillanceTheme&) = delete;

    std::optional<bool> valeur() const;

private:
    void suivre();
    std::function<void()> changement_;
    // -1 nothing known, 0 light, 1 dark.
    std::atomic<int> valeur_{-1};
    std::atomic<bool> arret_{false};
    std::thread fil_;
};

}  // namespace bv
