// The desktop's light or dark preference, read from a mock desktop portal on a
// private session bus.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "kit/dossier_essai.hpp"
#include "kit/impossible_ici.hpp"
#include "ui/theme_systeme.hpp"

namespace {

using namespace bv;
using essai::sortie_de;

// A session bus of our own, with its daemon and the mock portal ended at the end.
struct BusPrive {
    // Address printed by dbus-daemon; it stays empty when the daemon printed nothing, which the
    // test takes as the daemon being absent.
    std::string adresse;
    // Processes sent SIGTERM on destruction: the daemon, then each mock portal started on it.
    std::vector<int> pids;

    BusPrive() {
        // With both print options set to 1, the daemon writes its address and then its pid on
        // standard output, read here in that order.
        std::istringstream sortie(sortie_de("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        int pid = 0;
        sortie >> adresse >> pid;
        if (pid > 0) pids.push_back(pid);
    }
    ~BusPrive() {
        for (int pid : pids) ::kill(pid, SIGTERM);
    }
    std::string avec_bus(const std::string& commande) const {
        // Prefixes a shell command so that it talks to this bus rather than the user's session
        // bus.
        return "DBUS_SESSION_BUS_ADDRESS='" + adresse + "' " + commande;
    }
    // The portal's Settings object, answering Read with `valeur` wrapped `niveaux` times.
    bool demarrer_portail(int valeur, int niveaux) {
        // The mock runs in the background; echo $! hands back its pid so that the destructor can
        // end it too.
        const std::string pid = sortie_de(avec_bus(
            "/usr/bin/python3 -m dbusmock --session org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
            "org.freedesktop.portal.Settings >/dev/null 2>&1 & echo $!"));
        pids.push_back(std::stoi(pid));
        const std::string ajout = avec_bus(
            "gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop -m "
            "org.freedesktop.DBus.Mock.AddMethod org.freedesktop.portal.Settings Read ss v "
            "'ret = dbus.UInt32(" +
            std::to_string(valeur) + ", variant_level=" + std::to_string(niveaux) + ")' >/dev/null 2>&1");
        // The mock answers once its Python has started.
        return essai::attendre_que([&] {
            int code = 1;
            sortie_de(ajout, &code);
            return code == 0;
        });
    }
    void changer(int valeur) const {
        // Emits SettingChanged for the org.freedesktop.appearance namespace's color-scheme key,
        // with the new value as a uint32 inside a variant.
        sortie_de(avec_bus("gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop "
                           "-m org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.portal.Settings SettingChanged ssv "
                           "\"[<'org.freedesktop.appearance'>, <'color-scheme'>, <<uint32 " +
                           std::to_string(valeur) + ">>]\" >/dev/null"));
    }
};

TEST(ThemeSysteme, LesValeursDuPortail) {
    // 1 maps to true (dark) and 2 to false (light); 0 and any other value give no preference.
    EXPECT_EQ(theme_depuis_color_scheme(1), true);
    EXPECT_EQ(theme_depuis_color_scheme(2), false);
    EXPECT_EQ(theme_depuis_color_scheme(0), std::nullopt);
    EXPECT_EQ(theme_depuis_color_scheme(7), std::nullopt);
}

TEST(ThemeSysteme, LuDuPortailPuisSuiviQuandLeBureauChange) {
    BusPrive bus;
    if (bus.adresse.empty()) BV_IMPOSSIBLE_ICI("dbus-daemon absent");
    // The watcher finds the bus through this variable, so it is set before the watcher is built.
    essai::VariableEnv adresse("DBUS_SESSION_BUS_ADDRESS", bus.adresse.c_str());
    ASSERT_TRUE(bus.demarrer_portail(1, 2));  // the older Read wraps the value twice

    std::atomic<int> reveils{0};
    SurveillanceTheme surveillance([&] { ++reveils; });
    // The first value comes from Read at start: 1, so dark.
    ASSERT_TRUE(essai::attendre_que([&] { return surveillance.valeur() == std::optional<bool>(true); }));
    bus.changer(2);
    EXPECT_TRUE(essai::attendre_que([&] { return surveillance.valeur() == std::optional<bool>(false); }));
    bus.changer(0);
    // A value of 0 clears the preference instead of keeping the last one seen.
    EXPECT_TRUE(essai::attendre_que([&] { return !surveillance.valeur().has_value(); }));
    // At least one wake-up each for the initial read and the two changes.
    EXPECT_GE(reveils.load(), 3);
}

}  // namespace
