#pragma once
// The findings rule engine: what a technician must know about the machine before
// putting Linux on it, most severe first.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "audit/audit.hpp"

namespace bv {

std::vector<Constat> etablir_constats(const InventaireMateriel& inventaire);
Constat nouveau_constat(std::string_view id, std::string_view gravite, std::string_view titre,
                        std::string_view detail, std::string_view action, std::string_view sujet);
// 960 → 900, 1060 → 1000, 1650 → 1600, 3060 → 3000; none for MX and Quadro models.
std::optional<std::uint64_t> serie_nvidia(std::string_view nom);
// 0 for "block", 1 for "warn", 2 for anything else.
int ordre_gravite(std::string_view gravite);
// Stable.
void trier_constats(std::vector<Constat>& constats);

}  // namespace bv
