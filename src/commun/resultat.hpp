#pragma once
// Failures travel as values carrying the French text shown to the user; nothing
// is thrown across module boundaries.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace bv {

struct Erreur {
    std::string message;
};

inline Erreur echec(std::string message) { return Erreur{std::move(message)}; }

// `E` may carry more than the text (a kind, a code) as long as it has `message`.
template <class T, class E = Erreur>
class [[nodiscard]] Resultat {
public:
    Resultat(T valeur) : etat_(std::in_place_index<0>, std::move(valeur)) {}
    Resultat(E erreur) : etat_(std::in_place_index<1>, std::move(erreur)) {}

    bool ok() const { return etat_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& valeur() & { return std::get<0>(etat_); }
    const T& valeur() const& { return std::get<0>(etat_); }
    T&& valeur() && { return std::get<0>(std::move(etat_)); }
    T* operator->() { return &std::get<0>(etat_); }
    const T* operator->() const { return &std::get<0>(etat_); }
    T& operator*() & { return std::get<0>(etat_); }
    const T& operator*() const& { return std::get<0>(etat_); }

    const std::string& erreur() const { return std::get<1>(etat_).message; }
    const E& erreur_complete() const { return std::get<1>(etat_); }

private:
    std::variant<T, E> etat_;
};

template <class E>
class [[nodiscard]] Resultat<void, E> {
public:
    Resultat() = default;
    Resultat(E erreur) : erreur_(std::move(erreur)) {}

    bool ok() const { return !erreur_; }
    explicit operator bool() const { return ok(); }
    // Empty on success.
    const std::string& erreur() const {
        static const std::string aucune;
        return erreur_ ? erreur_->message : aucune;
    }
    const E& erreur_complete() const { return *erreur_; }

private:
    std::optional<E> erreur_;
};

using Statut = Resultat<void>;

}  // namespace bv
