#pragma once
// The fonts of the window: the system's regular and bold sans-serif, loaded at
// the few sizes the pages use, with every character the French texts need.

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

struct ImFont;

namespace bv {

enum class Famille { Proportionnelle, Gras, Monospace };

// The regular and bold files tried in order; the first pair whose two files
// both read in full is used.
const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& paires_polices_systeme();
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> choisir_paire_polices(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& paires);

// Registers the fonts in ImGui's atlas (an ImGui context must exist). Without a
// system pair, ImGui's own font serves every family, "gras" included.
void charger_polices(float pixels_par_point);

// The loaded font of that family closest to `taille` points; null before
// `charger_polices` (ImGui then uses its default).
ImFont* police(Famille famille, float taille);

// Pushes that font for the widgets drawn until the matching `PopFont`.
void pousser_police(Famille famille, float taille);

}  // namespace bv
