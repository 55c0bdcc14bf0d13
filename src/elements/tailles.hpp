#pragma once
// Sizes of the element choice, measured in the background while the user ticks.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "elements/export_mots_de_passe.hpp"
#include "elements/element.hpp"

namespace bv {

struct Mesure {
    std::uint64_t octets = 0;
    std::uint64_t fichiers = 0;
    bool operator==(const Mesure&) const = default;
};

// A site-password export met while measuring: where it lies and which file it is.
struct ExportTrouve {
    std::filesystem::path chemin;
    IdentiteFichier identite;
    // Whose export its header says it is.
    FormeExport forme = FormeExport::autre;
};

// Bytes and files under the element's sources: a file counts itself, a folder is
// walked with the element's exclusions; missing sources count nothing; a raised
// flag stops the walk and the partial total is returned. With `exports`, the
// files named as an export may be (`nom_d_export_possible`) that hold a
// browser's password-export header are added to it.
Mesure mesurer_selection(const Element& element, const std::atomic<bool>* annuler = nullptr,
                         std::vector<ExportTrouve>* exports = nullptr);

// The results of one size scan: one slot per element handed to it, same order,
// empty until measured, and the password exports met, in the order met. Read
// and written under `verrou` only.
struct EstimationTailles {
    explicit EstimationTailles(std::size_t nombre = 0) : tailles(nombre), inconnues(nombre), voulus(nombre, true) {}
    std::mutex verrou;
    std::vector<std::optional<Mesure>> tailles;
    std::vector<ExportTrouve> exports;
    // The elements whose measure was left running (it stopped moving, as on a
    // disk or a share that no longer answers, or its element was unticked while
    // it ran): their size is unknown, unless the measure ends after all.
    std::vector<bool> inconnues;
    // Written by the window: the elements still wanted. A measure held on one
    // no longer wanted is left to itself, and the next one begins.
    std::vector<bool> voulus;
};

// How long a measure may read no folder before its size is called unknown.
inline constexpr std::chrono::seconds limite_mesure_immobile{30};

// Thread body: measures each element in turn and publishes its size at once;
// then reads the files met that may be exports and publishes each export found,
// each file once. Stops before the next element or file once `annuler` is raised.
// A measure that reads no folder for `limite_mesure_immobile`, or that holds an
// element no longer wanted, is left running on its own (a call the system does
// not answer cannot be taken back), its size is called unknown and the scan
// goes on; it publishes its size if it ever ends.
void fil_estimation_tailles(std::vector<Element> elements, std::shared_ptr<std::atomic<bool>> annuler,
                            std::shared_ptr<EstimationTailles> estimation);

}  // namespace bv
