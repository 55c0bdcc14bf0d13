/*
 * Starts a private dbus-daemon listening in the object's folder and takes the bus address from the
 * first line it prints.
 */
#include "kit/bus_prive.hpp"

#include <unistd.h>

namespace bv::essai {

BusPrive::BusPrive() {
    demon_ = ProcessusEnfant::lancer({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                      "--address=unix:dir=" + dossier_.chemin().string()});
    if (!demon_.demarre()) return;
    std::string adresse;
    char c;
    while (::read(demon_.fd_sortie(), &c, 1) == 1 && c != '\n') adresse.push_back(c);
    adresse_ = std::move(adresse);
}

}  // namespace bv::essai
