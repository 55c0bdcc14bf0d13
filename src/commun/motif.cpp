// Wraps PCRE2 with 8-bit code units. `compiler` builds a pattern once in UTF mode, tries to
// JIT-compile it, and stores the compiled code in a `Code` held by a shared_ptr, so copies of a
// `Motif` share one compiled program that is freed with the last of them. `trouve`, `premier` and
// `remplacer_tout` each create their own match data from that code in a `Donnees` that lives only
// for the call, so concurrent searches share nothing mutable. If match data cannot be allocated, a
// search reports no match or returns the subject unchanged.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "commun/motif.hpp"

#include <pcre2.h>

namespace bv {

// Owns the compiled pattern and frees it in its destructor, so the shared_ptr in `Motif` decides
// when the code goes away.
struct Motif::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Match data per call: the compiled code is shared between threads, this is not.
struct Donnees {
    pcre2_match_data* d;
    // Sized from the pattern, with one ovector pair per capturing group plus one for the whole
    // match. Creation can fail and leave `d` null, and each caller below checks for that before
    // matching.
    explicit Donnees(const pcre2_code* code) : d(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~Donnees() { pcre2_match_data_free(d); }
};

}  // namespace

std::optional<Motif> Motif::compiler(std::string_view texte) {
    int erreur = 0;
    PCRE2_SIZE position = 0;
    // The error code and offset are filled in by PCRE2, but the caller only ever sees nullopt.
    // PCRE2_MATCH_INVALID_UTF lets later matches run on ill-formed UTF-8 instead of returning an
    // error.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &erreur, &position, nullptr);
    if (!code) return std::nullopt;
    // JIT is only a speed-up: without it the interpreter gives the same answers.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    Motif motif;
    auto c = std::make_shared<Code>();
    c->code = code;
    motif.code_ = std::move(c);
    motif.texte_ = std::string(texte);
    return motif;
}

bool Motif::trouve(std::string_view sujet) const {
    Donnees donnees(code_->code);
    if (!donnees.d) return false;
    // Any negative return, whether no match or a matching error, counts as false.
    return pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(sujet.data()), sujet.size(), 0, 0, donnees.d,
                       nullptr) >= 0;
}

std::optional<std::vector<std::string>> Motif::premier(std::string_view sujet) const {
    Donnees donnees(code_->code);
    if (!donnees.d) return std::nullopt;
    const int n = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(sujet.data()), sujet.size(), 0, 0,
                              donnees.d, nullptr);
    if (n < 0) return std::nullopt;
    // Unset groups hold PCRE2_UNSET in both slots. A start after the end can come from \K inside
    // an assertion; both cases become empty strings instead of a bad substr.
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(donnees.d);
    const std::uint32_t total = pcre2_get_ovector_count(donnees.d);
    std::vector<std::string> groupes;
    for (std::uint32_t i = 0; i < total; ++i) {
        const PCRE2_SIZE debut = ov[2 * i], fin = ov[2 * i + 1];
        if (debut == PCRE2_UNSET || fin < debut) groupes.emplace_back();
        else groupes.emplace_back(sujet.substr(debut, fin - debut));
    }
    std::uint32_t capturants = 0;
    // The result is padded or trimmed to the capture count plus one, so index 0 is the whole match
    // and there is one entry per capturing group. For example, `(a)(b)?` on "a" gives "a", "a" and
    // "".
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &capturants);
    groupes.resize(capturants + 1);
    return groupes;
}

std::string Motif::remplacer_tout(std::string_view sujet, std::string_view remplacement) const {
    std::string sortie;
    Donnees donnees(code_->code);
    if (!donnees.d) return std::string(sujet);
    // `depart` is where the next search starts and `copie` is the first subject byte not yet
    // copied into `sortie`.
    PCRE2_SIZE depart = 0, copie = 0;
    // Using `<=` lets a pattern that can match empty be tried once more at the very end of the
    // subject.
    while (depart <= sujet.size()) {
        const int n = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(sujet.data()), sujet.size(), depart, 0,
                                  donnees.d, nullptr);
        if (n < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(donnees.d);
        // Copies the unmatched stretch before this match, then the replacement as plain bytes,
        // with no group references.
        sortie.append(sujet.substr(copie, ov[0] - copie));
        sortie.append(remplacement);
        copie = ov[1];
        if (ov[1] > ov[0]) {
            depart = ov[1];
        } else {
            // An empty match: step over one whole character so that the next
            // search neither repeats it nor starts inside a UTF-8 sequence.
            if (ov[1] >= sujet.size()) break;
            // Example: pattern `x*`, replacement "-", subject "ab". The empty match at 0 emits "-"
            // and "a", the one at 1 emits "-" and "b", and the one at 2 emits "-" and stops,
            // giving "-a-b-".
            depart = ov[1] + 1;
            while (depart < sujet.size() && (static_cast<unsigned char>(sujet[depart]) & 0xC0) == 0x80) ++depart;
            sortie.append(sujet.substr(copie, depart - copie));
            copie = depart;
        }
    }
    // Copies the tail after the last match, or the whole subject when nothing matched.
    if (copie < sujet.size()) sortie.append(sujet.substr(copie));
    return sortie;
}

}  // namespace bv
