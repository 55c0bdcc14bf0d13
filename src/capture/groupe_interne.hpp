#pragma once
// A database and the journals beside it stored as one state: the storing hands
// each such group of a lot here, on its worker.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "capture/destination.hpp"
#include "capture/exports_interne.hpp"
#include "capture/lot_interne.hpp"
#include "commun/descripteur.hpp"
#include "commun/progression.hpp"
#include "commun/resultat.hpp"

namespace bv::capture {

// The database groups of one capture, from any number of workers at once. For
// a destination that keeps no group aside (a new PC of an earlier build), a
// group is first copied into the work folder, whose descriptor this holds.
class StockageGroupes {
public:
    StockageGroupes(Destination& destination, Progression& progression, const ExportsClairs& exports,
                    Prevision& prevision, const std::filesystem::path& travail)
        : destination_(destination),
          progression_(progression),
          exports_(exports),
          prevision_(prevision),
          travail_(travail) {}

    // The `nombre` files of `lot` from `debut` on, a database then its
    // journals: stored as one state, or left out together, each member's
    // outcome in `lot.issues` (a journal the walk did not list in
    // `lot.ajouts`). The text that ends the run, if any.
    std::optional<std::string> stocker(Lot& lot, std::size_t debut, std::size_t nombre);

private:
    // One group at one store, with its members at each try.
    class Groupe;

    // A private file of the work folder, gone once closed.
    Resultat<Descripteur> copie_de_travail();

    Destination& destination_;
    Progression& progression_;
    const ExportsClairs& exports_;
    Prevision& prevision_;
    const std::filesystem::path& travail_;
    // Opened by the first group of the run that needs it, whichever worker holds it.
    std::mutex verrou_travail_;
    Descripteur travail_fd_;
    std::atomic<std::uint64_t> copies_{0};
};

}  // namespace bv::capture
