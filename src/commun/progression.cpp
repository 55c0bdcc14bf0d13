#include "progression.hpp"

namespace bv {

void Progression::definir_etape(std::string texte) {
    std::lock_guard garde(verrou_etape_);
    etape_ = std::move(texte);
}

void Progression::definir_detail(std::string texte) {
    std::lock_guard garde(verrou_detail_);
    detail_ = std::move(texte);
}

void Progression::journaliser(std::string ligne) {
    std::lock_guard garde(verrou_journal_);
    if (journal_.size() < lignes_max) journal_.push_back(std::move(ligne));
}

void Progression::conclure(std::optional<std::string> message) {
    {
        std::lock_guard garde(verrou_final_);
        message_final_ = std::move(message);
    }
    termine.store(true, std::memory_order_seq_cst);
}

std::string Progression::etape() const {
    std::lock_guard garde(verrou_etape_);
    return etape_;
}

std::string Progression::detail() const {
    std::lock_guard garde(verrou_detail_);
    return detail_;
}

std::size_t Progression::nombre_lignes_journal() const {
    std::lock_guard garde(verrou_journal_);
    return journal_.size();
}

std::vector<std::string> Progression::journal() const {
    std::lock_guard garde(verrou_journal_);
    return journal_;
}

std::vector<std::string> Progression::premieres_lignes(std::size_t n) const {
    std::lock_guard garde(verrou_journal_);
    return {journal_.begin(), journal_.begin() + static_cast<std::ptrdiff_t>(std::min(n, journal_.size()))};
}

std::optional<std::string> Progression::message_final() const {
    std::lock_guard garde(verrou_final_);
    return message_final_;
}

}  // namespace bv
