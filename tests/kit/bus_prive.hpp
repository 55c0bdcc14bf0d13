#pragma once
// A D-Bus bus of the test's own (dbus-daemon), stopped with the object. Its
// socket lies in a folder of the object's, gone with it.

#include <string>

#include "commun/processus.hpp"
#include "kit/dossier_essai.hpp"

namespace bv::essai {

class BusPrive {
public:
    BusPrive();
    // Empty when dbus-daemon could not be started.
    const std::string& adresse() const { return adresse_; }

private:
    DossierEssai dossier_{"bv-bus"};
    // Declared after the folder: the daemon stops before its folder goes.
    ProcessusEnfant demon_;
    std::string adresse_;
};

}  // namespace bv::essai
