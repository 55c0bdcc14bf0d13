#pragma once
// The slot through which a worker thread hands its result to the window.

#include <mutex>
#include <optional>
#include <utility>

namespace bv {

// Filled by a worker (a new value replaces the old one), taken by the window;
// the lock is held for the move only.
template <class T>
class EmplacementResultat {
public:
    void deposer(T valeur) {
        std::lock_guard garde(verrou_);
        valeur_ = std::move(valeur);
    }
    std::optional<T> prendre() {
        std::lock_guard garde(verrou_);
        return std::exchange(valeur_, std::nullopt);
    }
    bool rempli() const {
        std::lock_guard garde(verrou_);
        return valeur_.has_value();
    }

private:
    mutable std::mutex verrou_;
    std::optional<T> valeur_;
};

}  // namespace bv
