#pragma once
// A D-Bus bus of the test's own (dbus-daemon), stopped with the object.

#include <string>

#include "commun/processus.hpp"

namespace bv::essai {

class BusPrive {
public:
    BusPrive();
    // Empty when dbus-daemon could not be started.
    const std::string& adresse() const { return adresse_; }

private:
    ProcessusEnfant demon_;
    std::string adresse_;
};

}  // namespace bv::essai
