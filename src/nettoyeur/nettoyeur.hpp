#pragma once
// The cleaner: the items of this Linux PC that may be emptied before a capture,
// their measuring and the engine that empties them. The window includes this.

#include "nettoyeur/articles.hpp"
#include "nettoyeur/mesure.hpp"
#include "nettoyeur/moteur.hpp"
