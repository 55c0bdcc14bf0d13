#pragma once
// A capture sent straight to the new PC: the old PC's network worker.

#include <cstdint>
#include <memory>
#include <string>

#include "capture/capture.hpp"
#include "capture/session.hpp"
#include "commun/progression.hpp"
#include "reseau/canal.hpp"

namespace bv {

// `capturer` into the paired channel, then the channel is closed and its keys wiped.
ResultatCapture capturer_vers_reseau(const OptionsCapture& options, Progression& progression, Canal& canal);

// Thread body of a network send: keeps the PC awake, connects to `adresse` and
// pairs on `code` (announcing `total` bytes), captures into the channel, stores
// the result, then concludes the progress record. `session_actuelle` (the
// profile is the running session's own) is part of the window's hand-over; the
// send does not depend on it.
void fil_capture_reseau(std::string adresse, std::string code, OptionsCapture options,
                        std::shared_ptr<Progression> progression, std::shared_ptr<EmplacementCapture> resultat,
                        std::uint64_t total, bool session_actuelle);

}  // namespace bv
