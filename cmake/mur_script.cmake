# Checks the quoted includes of the files listed in LISTE (one a line) against
# PERMIS (the modules allowed, comma-separated), and touches TEMOIN when every
# one names an allowed module by its first folder ("commun/texte.hpp") or a
# header beside its file ("texte.hpp"), and none climbs. Otherwise fails,
# naming each include refused with its place and why.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" permis "${PERMIS}")
string(REPLACE "," ", " permis_texte "${PERMIS}")
file(STRINGS ${LISTE} fichiers)

set(refus "")
foreach(fichier IN LISTS fichiers)
  get_filename_component(dossier ${fichier} DIRECTORY)
  file(STRINGS ${fichier} inclusions REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(inclusion IN LISTS inclusions)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" nom "${inclusion}")
    set(motif "")
    if(nom MATCHES "^/" OR nom MATCHES "(^|/)\\.\\.?(/|$)" OR nom MATCHES "\\\\")
      set(motif "a path that climbs or starts elsewhere")
    elseif(nom MATCHES "/")
      string(REGEX REPLACE "/.*$" "" premier "${nom}")
      if(NOT premier IN_LIST permis)
        set(motif "\"${premier}\" is not this module nor one it links (${permis_texte})")
      endif()
    elseif(NOT EXISTS ${dossier}/${nom})
      set(motif "no header of that name beside it")
    endif()
    if(motif)
      # Its line, for the message.
      file(STRINGS ${fichier} toutes)
      list(FIND toutes "${inclusion}" index)
      math(EXPR numero "${index} + 1")
      # Indented, so that the message keeps each on one line.
      string(APPEND refus "  ${fichier}:${numero}: #include \"${nom}\": ${motif}\n")
    endif()
  endforeach()
endforeach()
if(refus)
  message(FATAL_ERROR "Includes through the wall between modules:\n${refus}")
endif()
file(TOUCH ${TEMOIN})
