#pragma once
// Progress of one background job, shared between its worker thread and the window.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bv {

class Progression {
public:
    static constexpr std::size_t lignes_max = 5000;

    explicit Progression(std::uint64_t total_attendu = 0) : total(total_attendu) {}
    Progression(const Progression&) = delete;
    Progression& operator=(const Progression&) = delete;

    void definir_etape(std::string texte);
    void definir_detail(std::string texte);
    // Past the cap a line is dropped whole, so a long job cannot grow the log without bound.
    void journaliser(std::string ligne);
    // Stores the final message before raising `termine`, so whoever sees the flag sees the message.
    void conclure(std::optional<std::string> message);

    std::string etape() const;
    std::string detail() const;
    std::size_t nombre_lignes_journal() const;
    std::vector<std::string> journal() const;
    std::vector<std::string> premieres_lignes(std::size_t n) const;
    std::optional<std::string> message_final() const;

    // The window reads `total` while a worker may set it (the receiver learns it
    // from the sender), so it is atomic like the other counters.
    std::atomic<std::uint64_t> total;
    std::atomic<std::uint64_t> fait{0};
    std::atomic<bool> annuler{false};
    std::atomic<bool> termine{false};
    std::atomic<bool> en_logiciels{false};

private:
    mutable std::mutex verrou_etape_;
    mutable std::mutex verrou_detail_;
    mutable std::mutex verrou_journal_;
    mutable std::mutex verrou_final_;
    std::string etape_;
    std::string detail_;
    std::vector<std::string> journal_;
    std::optional<std::string> message_final_;
};

}  // namespace bv
