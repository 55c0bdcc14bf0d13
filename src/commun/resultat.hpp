#pragma once
// Failures travel as values carrying the French text shown to the user; nothing
// is thrown across module boundaries.

#include <string>
#include <utility>
#include <variant>

namespace bv {

struct Erreur {
    std::string message;
};

inline Erreur echec(std::string message) { return Erreur{std::move(message)}; }

template <class T>
class [[nodiscard]] Resultat {
public:
    Resultat(T valeur) : etat_(std::in_place_index<0>, std::move(valeur)) {}
    Resultat(Erreur erreur) : etat_(std::in_place_index<1>, std::move(erreur)) {}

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

private:
    std::variant<T, Erreur> etat_;
};

template <>
class [[nodiscard]] Resultat<void> {
public:
    Resultat() = default;
    Resultat(Erreur erreur) : erreur_(std::move(erreur.message)), en_echec_(true) {}

    bool ok() const { return !en_echec_; }
    explicit operator bool() const { return ok(); }
    const std::string& erreur() const { return erreur_; }

private:
    std::string erreur_;
    bool en_echec_ = false;
};

using Statut = Resultat<void>;

}  // namespace bv
