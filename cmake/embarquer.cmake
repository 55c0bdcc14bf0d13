# bv_embarquer(<target> <file under donnees/> <symbol>): the file's bytes become
# `std::string_view bv::donnees::<symbol>` inside <target>, rebuilt when the file
# changes. Declare it where it is used:
#     namespace bv::donnees { extern const std::string_view <symbol>; }
set(BV_EMBARQUER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embarquer_script.cmake)

function(bv_embarquer cible fichier symbole)
  set(entree ${CMAKE_SOURCE_DIR}/donnees/${fichier})
  set(sortie ${CMAKE_CURRENT_BINARY_DIR}/embarque_${symbole}.cpp)
  add_custom_command(
    OUTPUT ${sortie}
    COMMAND ${CMAKE_COMMAND} -DENTREE=${entree} -DSORTIE=${sortie} -DSYMBOLE=${symbole}
            -P ${BV_EMBARQUER_SCRIPT}
    DEPENDS ${entree} ${BV_EMBARQUER_SCRIPT}
    COMMENT "Embedding donnees/${fichier}"
    VERBATIM)
  target_sources(${cible} PRIVATE ${sortie})
endfunction()
