# Checks what each module target links, read from the link lines Ninja was given
# (CONSTRUCTION/build.ninja), the libraries and the options (an option may name
# an archive as well): MUR/modules.txt names, for each module target, its
# module, its file, and the program whose link line is its own (see
# modules.cmake). Every module whose file is on that line comes before the
# target's own in ORDRE (BV_MODULES, comma-separated); a module outside ORDRE
# (the program's entry) may link any. Writes MUR/<target>.permis, the modules
# whose headers the target may include (itself and those it links), rewritten
# only when it changes, and touches MUR/liens.ok; otherwise fails, naming each
# module linked against the order and why.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" ordre "${ORDRE}")

file(STRINGS ${MUR}/modules.txt lignes_modules)
set(modules_cibles "")
foreach(ligne IN LISTS lignes_modules)
  string(REPLACE "\t" ";" champs "${ligne}")
  list(GET champs 0 cible)
  list(GET champs 1 module)
  list(GET champs 2 produit)
  list(GET champs 3 lieur)
  set("module_${cible}" ${module})
  set("produit_${cible}" ${produit})
  cmake_path(RELATIVE_PATH produit BASE_DIRECTORY ${CONSTRUCTION} OUTPUT_VARIABLE "produit_relatif_${cible}")
  cmake_path(RELATIVE_PATH lieur BASE_DIRECTORY ${CONSTRUCTION} OUTPUT_VARIABLE lieur_relatif)
  set("cible_lieur_${lieur_relatif}" ${cible})
  list(APPEND modules_cibles ${cible})
endforeach()

# Each link line, after the edge that makes the program: its libraries and its options.
file(STRINGS ${CONSTRUCTION}/build.ninja lignes REGEX "^build |^  LINK_LIBRARIES = |^  LINK_FLAGS = ")
set(courante "")
foreach(ligne IN LISTS lignes)
  if(ligne MATCHES "^build ([^:]*):")
    string(REPLACE "$ " " " sortie "${CMAKE_MATCH_1}")
    set(courante "")
    if(DEFINED "cible_lieur_${sortie}")
      set(courante ${cible_lieur_${sortie}})
    endif()
  elseif(courante)
    if(ligne MATCHES "^  LINK_LIBRARIES = ")
      set("lue_${courante}" TRUE)
    endif()
    string(REGEX REPLACE "^  LINK_[A-Z]+ = " "" liens "${ligne}")
    string(APPEND "liens_${courante}" " ${liens}")
  endif()
endforeach()

set(refus "")
foreach(cible IN LISTS modules_cibles)
  set(module ${module_${cible}})
  list(FIND ordre "${module}" rang)
  set(permis ${module})
  if(NOT DEFINED "lue_${cible}")
    string(APPEND refus "  ${cible} (src/${module}): no link line of it found in build.ninja\n")
  endif()
  # Each element of the line: a file, or an option that may name one.
  string(REGEX MATCHALL "[^ ]+" elements "${liens_${cible}}")
  foreach(element IN LISTS elements)
    if(NOT element MATCHES "^-")
      cmake_path(ABSOLUTE_PATH element BASE_DIRECTORY ${CONSTRUCTION} NORMALIZE)
    endif()
    foreach(autre_cible IN LISTS modules_cibles)
      set(autre ${module_${autre_cible}})
      string(FIND "${element}" "${produit_${autre_cible}}" trouve)
      if(trouve EQUAL -1 AND element MATCHES "^-")
        string(FIND "${element}" "${produit_relatif_${autre_cible}}" trouve)
      endif()
      if(trouve EQUAL -1 OR autre STREQUAL module OR autre IN_LIST permis)
        continue()
      endif()
      list(APPEND permis ${autre})
      list(FIND ordre "${autre}" rang_autre)
      if(rang GREATER -1 AND (rang_autre EQUAL -1 OR rang_autre GREATER rang))
        string(APPEND refus "  ${cible} (src/${module}) links src/${autre} (${autre_cible}, ${element}), "
                            "which comes after it in BV_MODULES\n")
      endif()
    endforeach()
  endforeach()
  string(REPLACE ";" "\n" texte "${permis}")
  file(CONFIGURE OUTPUT ${MUR}/${cible}.permis CONTENT "${texte}\n" @ONLY)
endforeach()

if(refus)
  message(FATAL_ERROR "Links through the wall between modules:\n${refus}")
endif()
file(TOUCH ${MUR}/liens.ok)
