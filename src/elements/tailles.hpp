#pragma once
// Sizes of the element choice, measured in the background while the user ticks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "elements/element.hpp"

namespace bv {

struct Mesure {
    std::uint64_t octets = 0;
    std::uint64_t fichiers = 0;
    bool operator==(const Mesure&) const = default;
};

// Bytes and files under the element's sources: a file counts itself, a folder is
// walked with the element's exclusions; missing sources count nothing; a raised
// flag stops the walk and the partial total is returned.
Mesure mesurer_selection(const Element& element, const std::atomic<bool>* annuler = nullptr);

// The results of one size scan: one slot per element handed to it, same order,
// empty until measured. Read and written under `verrou` only.
struct EstimationTailles {
    explicit EstimationTailles(std::size_t nombre = 0) : tailles(nombre) {}
    std::mutex verrou;
    std::vector<std::optional<Mesure>> tailles;
};

// Thread body: measures each element in turn and publishes it at once; stops
// before the next element once `annuler` is raised.
void fil_estimation_tailles(std::vector<Element> elements, std::shared_ptr<std::atomic<bool>> annuler,
                            std::shared_ptr<EstimationTailles> estimation);

}  // namespace bv
