/*
 * Each Progression field has its own mutex, so setting the step never waits on a log copy.
 * CopiesEnCours keeps running tasks in a map ordered by rank. Only the oldest, whose rank is in
 * `plus_ancienne_`, writes step and detail into the Progression. When it ends, the next rank takes
 * over, or the step now being handed out once none remain.
 */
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
    // The end is clamped to the log's size: asking for 10 lines of a 3-line log returns those 3.
    return {journal_.begin(), journal_.begin() + static_cast<std::ptrdiff_t>(std::min(n, journal_.size()))};
}

std::optional<std::string> Progression::message_final() const {
    std::lock_guard garde(verrou_final_);
    return message_final_;
}

void CopiesEnCours::etape(std::string texte) {
    const std::lock_guard garde(verrou_);
    courante_ = std::make_shared<const std::string>(std::move(texte));
    // While tasks run, the oldest task's step stays shown; this one waits until the last task's
    // destructor publishes `courante_`.
    if (taches_.empty()) publier_etape(courante_);
}

std::shared_ptr<const std::string> CopiesEnCours::etape_courante() const {
    const std::lock_guard garde(verrou_);
    return courante_;
}

void CopiesEnCours::publier_etape(const std::shared_ptr<const std::string>& etape) {
    // Compared by pointer: the same shared step is not published again, so the current file's
    // detail is not cleared.
    if (!etape || etape == publiee_) return;
    progression_.definir_etape(*etape);
    // A file of the element before is not one of this one's.
    progression_.definir_detail(std::string());
    publiee_ = etape;
}

void CopiesEnCours::publier(const Tache& tache) {
    publier_etape(tache.etape_);
    // Null until the task's first `fichier` call; the detail is then left as it is.
    if (const std::string* detail = tache.detail_.load()) progression_.definir_detail(*detail);
}

CopiesEnCours::Tache::Tache(CopiesEnCours& suivi, std::uint64_t rang, std::shared_ptr<const std::string> etape)
    : suivi_(suivi), rang_(rang), etape_(std::move(etape)) {
    const std::lock_guard garde(suivi_.verrou_);
    suivi_.taches_.emplace(rang_, this);
    // With tasks 5 and 7 running, `plus_ancienne_` is 5, and a task ranked 3 takes the display
    // over. The first task finds `aucune`, the largest value, and always does.
    if (rang_ < suivi_.plus_ancienne_.load()) {
        suivi_.plus_ancienne_ = rang_;
        suivi_.publier(*this);
    }
}

CopiesEnCours::Tache::~Tache() {
    const std::lock_guard garde(suivi_.verrou_);
    suivi_.taches_.erase(rang_);
    // The end of any task but the oldest changes nothing shown.
    if (suivi_.plus_ancienne_.load() != rang_) return;
    if (suivi_.taches_.empty()) {
        suivi_.plus_ancienne_ = aucune;
        // Nothing left being copied: the step of what is being handed out now.
        suivi_.publier_etape(suivi_.courante_);
        return;
    }
    // The map's first entry is the lowest rank, so the oldest task still running.
    const auto& [rang, suivante] = *suivi_.taches_.begin();
    suivi_.plus_ancienne_ = rang;
    suivi_.publier(*suivante);
}

void CopiesEnCours::Tache::fichier(const std::string& detail) {
    // Stored before the test, as the end of an older task stores before it reads:
    // one of the two always shows this file.
    detail_.store(&detail);
    // Lock-free test for the common case. It is repeated under the lock because the oldest may
    // have changed in between.
    if (suivi_.plus_ancienne_.load() != rang_) return;
    const std::lock_guard garde(suivi_.verrou_);
    if (suivi_.plus_ancienne_.load() == rang_) suivi_.progression_.definir_detail(detail);
}

}  // namespace bv
