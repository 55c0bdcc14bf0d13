# Checks what each object of CIBLE (built from src/MODULE) really included, as
# its compiler wrote it (MUR/CIBLE.objets lists the objects; "<object>.inclusions"
# is the compiler's dependency output kept beside each, see
# mur_dependances.sh). Every file reached is taken for what it is, links and
# ".." resolved: one under SOURCES/<module>/ (or the build's genere/<module>/)
# belongs to that module, which must be MODULE or one that CIBLE links
# (MUR/CIBLE.permis), and may not be a header another module keeps for itself
# (its name matches INTERNE). The object's own source, the first file its
# compiler read, is of MODULE, or one the build generated in BINAIRE, CIBLE's
# folder of the build. No other file of the build (CONSTRUCTION) is read: a
# copy there of another module's header would belong to none. On any refusal,
# PRODUIT (the target's library or program) is removed, so that nothing is
# linked with it and the next build checks again, and the check fails naming,
# for each, the file that includes it (with the line when it can be found),
# the file reached and why.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${MUR}/${CIBLE}.permis permis)
list(JOIN permis ", " permis_texte)
file(STRINGS ${MUR}/${CIBLE}.objets objets)

# A build folder that holds the sources (built in place) cannot tell its own
# files from the project's: only genere/ is then told apart.
cmake_path(IS_PREFIX CONSTRUCTION "${SOURCES}" NORMALIZE construction_englobante)

# The module of a file resolved, or nothing when it belongs to none; "(construction)"
# for a file of the build outside genere/.
function(module_de chemin sortie)
  set(module "")
  foreach(racine IN ITEMS ${SOURCES} ${CONSTRUCTION}/genere)
    cmake_path(IS_PREFIX racine "${chemin}" NORMALIZE dedans)
    if(dedans)
      cmake_path(RELATIVE_PATH chemin BASE_DIRECTORY ${racine} OUTPUT_VARIABLE relatif)
      if(relatif MATCHES "^([^/]+)/")
        set(module ${CMAKE_MATCH_1})
      else()
        # A file at the top of src/ belongs to no module: none may include it.
        set(module ".")
      endif()
      break()
    endif()
  endforeach()
  if(module STREQUAL "" AND NOT construction_englobante)
    cmake_path(IS_PREFIX CONSTRUCTION "${chemin}" NORMALIZE dedans)
    if(dedans)
      set(module "(construction)")
    endif()
  endif()
  set(${sortie} "${module}" PARENT_SCOPE)
endfunction()

# Where `entete` is included from, among the files of src/ the object read
# (`lus`, in the compiler's order): "<file>:<line>" of the first line that
# names it in an include or a macro, else the object's source.
function(ou_inclus entete lus source sortie)
  get_filename_component(nom "${entete}" NAME)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" motif "${nom}")
  foreach(fichier IN LISTS lus)
    file(STRINGS "${fichier}" lignes)
    set(numero 0)
    foreach(ligne IN LISTS lignes)
      math(EXPR numero "${numero} + 1")
      if(ligne MATCHES "^[ \t]*#.*(include|define).*[\"</]${motif}[\">]")
        set(${sortie} "${fichier}:${numero}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${sortie} "${source}" PARENT_SCOPE)
endfunction()

set(refus "")
foreach(objet IN LISTS objets)
  if(NOT EXISTS "${objet}.inclusions")
    string(APPEND refus "  ${objet}: no dependency output of its compiler to read (compiled without mur_dependances.sh)\n")
    continue()
  endif()
  file(READ "${objet}.inclusions" texte)
  # One name a line: continued lines joined, the object's name before ":" gone.
  string(REPLACE "\\\n" " " texte "${texte}")
  string(REGEX REPLACE "^[^:]*:[ \n]" "" texte "${texte}")
  string(REPLACE "\\ " "<espace>" texte "${texte}")
  string(REGEX MATCHALL "[^ \t\n]+" noms "${texte}")
  set(lus "")
  set(refuses "")
  set(source "")
  set(premier TRUE)
  foreach(nom IN LISTS noms)
    string(REPLACE "<espace>" " " nom "${nom}")
    # Relative names are the compiler's, which ran at the top of the build.
    if(NOT DEFINED "reel_${nom}")
      cmake_path(ABSOLUTE_PATH nom BASE_DIRECTORY ${CONSTRUCTION} OUTPUT_VARIABLE absolu)
      file(REAL_PATH "${absolu}" reel)
      module_de("${reel}" module_reel)
      set("reel_${nom}" "${reel}")
      set("module_${nom}" "${module_reel}")
    endif()
    set(reel "${reel_${nom}}")
    set(autre "${module_${nom}}")
    if(premier)
      # The object's own source: of the module, or generated for this target.
      set(premier FALSE)
      cmake_path(IS_PREFIX BINAIRE "${reel}" NORMALIZE genere_ici)
      if(autre STREQUAL "(construction)" AND genere_ici)
        set(autre ${MODULE})
      endif()
      if(NOT autre STREQUAL MODULE)
        string(APPEND refus "  ${objet}: compiled from ${reel}, which is not a source of src/${MODULE}\n")
        continue()
      endif()
    endif()
    if(autre STREQUAL "")
      continue()
    endif()
    if(source STREQUAL "")
      set(source "${reel}")
    endif()
    list(APPEND lus "${reel}")
    get_filename_component(court "${reel}" NAME)
    if(autre STREQUAL "(construction)")
      list(APPEND refuses "${reel}|a file of the build outside genere/, which belongs to no module")
    elseif(NOT autre IN_LIST permis)
      list(APPEND refuses "${reel}|\"${autre}\" is not this module nor one it links (${permis_texte})")
    elseif(NOT autre STREQUAL MODULE AND court MATCHES "${INTERNE}")
      list(APPEND refuses "${reel}|a header src/${autre} keeps for its own sources")
    endif()
  endforeach()
  foreach(r IN LISTS refuses)
    string(FIND "${r}" "|" barre)
    string(SUBSTRING "${r}" 0 ${barre} entete)
    math(EXPR apres "${barre} + 1")
    string(SUBSTRING "${r}" ${apres} -1 motif)
    ou_inclus("${entete}" "${lus}" "${source}" lieu)
    string(APPEND refus "  ${lieu}: reaches ${entete}: ${motif}\n")
  endforeach()
endforeach()

if(refus)
  file(REMOVE "${PRODUIT}")
  # Indented, so that the message keeps each on one line.
  message(FATAL_ERROR "Includes through the wall between modules:\n${refus}")
endif()
