#pragma once
// Regular expressions of the program's tables (software names, audit rules):
// Perl syntax with Unicode-aware classes and case folding, compiled once and then
// shared read-only between threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class Motif {
public:
    // UTF mode with Unicode properties ("\b", "\d", "\w", "(?i)" follow Unicode);
    // nothing when the text does not compile. Subjects that are not valid UTF-8
    // are still searched, their bad bytes matching nothing.
    static std::optional<Motif> compiler(std::string_view texte);

    // Found anywhere in `sujet` (unless the pattern is anchored).
    bool trouve(std::string_view sujet) const;
    // The groups of the first match (0 = the whole match; a group that took no
    // part is empty), or nothing without a match.
    std::optional<std::vector<std::string>> premier(std::string_view sujet) const;
    // Every match replaced by `remplacement`, taken literally.
    std::string remplacer_tout(std::string_view sujet, std::string_view remplacement) const;

    const std::string& texte() const { return texte_; }

private:
    struct Code;
    std::shared_ptr<const Code> code_;
    std::string texte_;
};

}  // namespace bv
