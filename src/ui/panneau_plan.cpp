#include <imgui.h>

#include "ui/pages.hpp"
#include "ui/widgets.hpp"

namespace bv {

void panneau_plan(EtatAppli& appli) {
    titre_page(appli.palette[11], "Brenvik Vodezevur", "");
}

}  // namespace bv
