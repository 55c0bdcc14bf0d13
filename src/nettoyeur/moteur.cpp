#include "nettoyeur/nettoyeur.hpp"
