# The wall between the modules of src/: each sees its own headers and those of
# the modules it links, nothing else, and links only modules listed before it
# in BV_MODULES.
#
# By construction: a module shows its headers as "<module>/name.hpp" through a
# folder of the build that holds one link per header and nothing else, so
# including a header of a module the target does not link finds nothing, and
# "<module>/../<other>/name.hpp" leads nowhere. A header meant for its own
# module only ("interne.hpp", "<name>_interne.hpp") is not in that folder: the
# module's sources reach it through a folder of their own, which the module's
# tests may link as the target <module>_interne.
#
# By what the build really does, read once every folder is read (bv_murs()):
# - what each module target links: the link line CMake generates for it (for a
#   library, that of a program linking it alone, never built), with every
#   generator expression, alias and target between them resolved; a module
#   that links one listed after it stops the build before any module is
#   compiled;
# - what each of its files really included, from the compiler's own
#   dependency output: each object is compiled from a source of the module
#   (or one the build generated for it), and every header reached, whatever
#   the spelling, resolved to the file it is, belongs to the module itself or
#   to one it links (a generated one lies in the build's genere/<module>/,
#   nowhere else in the build), and no other module's own header is among
#   them. A target that fails this check loses its library or program, so that
#   nothing is linked with it;
# - what each module's archive holds and needs, once every archive is built
#   (mur_archives.sh, with ar and nm): its members are the module's own
#   objects and nothing else, and each symbol it needs that a module of the
#   project defines is defined by itself or by a module it links. An archive
#   that fails this check is removed, and the program waits for the check.

set(BV_MUR_DOSSIER ${CMAKE_CURRENT_LIST_DIR})
# The name of a header meant for its own module only.
set(BV_ENTETE_INTERNE "^(.*_)?interne\\.hpp$")

# Links, one per header of `entetes`, in `dossier`/<module>: nothing else stays there.
function(bv_liens_entetes dossier module entetes)
  set(liens ${dossier}/${module})
  # A build folder made before held one link to the whole source folder: gone,
  # never followed.
  if(IS_SYMLINK ${liens})
    file(REMOVE ${liens})
  endif()
  file(GLOB anciens ${liens}/*)
  if(anciens)
    file(REMOVE ${anciens})
  endif()
  file(MAKE_DIRECTORY ${liens})
  foreach(entete IN LISTS entetes)
    get_filename_component(nom ${entete} NAME)
    file(CREATE_LINK ${entete} ${liens}/${nom} SYMBOLIC)
  endforeach()
endfunction()

# bv_entetes(<target> <module>): the headers of src/<module> reach whoever
# links <target>, as "<module>/name.hpp"; its own headers reach its sources only.
function(bv_entetes cible module)
  file(GLOB entetes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${module}/*.hpp)
  set(publics "")
  set(internes "")
  foreach(entete IN LISTS entetes)
    get_filename_component(nom ${entete} NAME)
    if(nom MATCHES "${BV_ENTETE_INTERNE}")
      list(APPEND internes ${entete})
    else()
      list(APPEND publics ${entete})
    endif()
  endforeach()
  set(dossier ${CMAKE_BINARY_DIR}/entetes/${module})
  bv_liens_entetes(${dossier} ${module} "${publics}")
  target_include_directories(${cible} PUBLIC ${dossier})
  set(dossier_interne ${CMAKE_BINARY_DIR}/entetes_internes/${module})
  bv_liens_entetes(${dossier_interne} ${module} "${internes}")
  if(internes)
    target_include_directories(${cible} PRIVATE ${dossier_interne})
    add_library(${module}_interne INTERFACE)
    target_include_directories(${module}_interne INTERFACE ${dossier_interne})
  endif()
  bv_module_de(${cible} ${module})
endfunction()

# bv_module_de(<target> <module>): <target> is built from src/<module>; what it
# links and includes is checked (bv_murs()).
function(bv_module_de cible module)
  set_property(TARGET ${cible} PROPERTY BV_MODULE ${module})
  set_property(GLOBAL APPEND PROPERTY BV_CIBLES ${cible})
  set(mur ${CMAKE_BINARY_DIR}/mur)
  file(GENERATE OUTPUT ${mur}/${cible}.objets CONTENT "$<JOIN:$<TARGET_OBJECTS:${cible}>,\n>\n")
  add_custom_command(TARGET ${cible} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DCIBLE=${cible} -DMODULE=${module} -DMUR=${mur}
            -DSOURCES=${CMAKE_SOURCE_DIR}/src -DCONSTRUCTION=${CMAKE_BINARY_DIR}
            -DBINAIRE=$<TARGET_PROPERTY:${cible},BINARY_DIR>
            -DINTERNE=${BV_ENTETE_INTERNE} -DPRODUIT=$<TARGET_FILE:${cible}>
            -P ${BV_MUR_DOSSIER}/mur_inclusions.cmake
    COMMENT "What ${cible} included checked against what it links"
    VERBATIM)
endfunction()

# Puts the wall up once every folder of the project is read: links added later,
# in any folder, count as much as those made beside the target.
function(bv_murs)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_murs_au_dernier)
endfunction()

function(bv_murs_au_dernier)
  # Whatever else waits for the end of the top folder runs first.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} GET_CALL_IDS restants)
  if(restants)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_murs_au_dernier)
    return()
  endif()
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    message(FATAL_ERROR "The wall between the modules reads Ninja's build files: configure with -G Ninja")
  endif()

  set(mur ${CMAKE_BINARY_DIR}/mur)
  get_property(modules_cibles GLOBAL PROPERTY BV_CIBLES)

  # What each module target really links is the link line CMake writes for it,
  # every expression, alias and target between them resolved: that of a
  # program, or, for a library, that of a program of the check's own that links
  # it alone and is never built.
  file(CONFIGURE OUTPUT ${mur}/vide.cpp CONTENT "int main() { return 0; }\n")
  set(modules "")
  set(permis "")
  foreach(cible IN LISTS modules_cibles)
    get_target_property(module ${cible} BV_MODULE)
    get_target_property(type ${cible} TYPE)
    set(lieur ${cible})
    if(NOT type STREQUAL "EXECUTABLE")
      set(lieur mur_liens_${cible})
      add_executable(${lieur} EXCLUDE_FROM_ALL ${mur}/vide.cpp)
      target_link_libraries(${lieur} PRIVATE ${cible})
    endif()
    string(APPEND modules "${cible}\t${module}\t$<TARGET_FILE:${cible}>\t$<TARGET_FILE:${lieur}>\n")
    list(APPEND permis ${mur}/${cible}.permis)
  endforeach()
  file(GENERATE OUTPUT ${mur}/modules.txt CONTENT "${modules}")

  # What each module links, checked before any module is compiled; for each,
  # the modules whose headers it may include.
  string(REPLACE ";" "," ordre "${BV_MODULES}")
  add_custom_command(
    OUTPUT ${mur}/liens.ok ${permis}
    COMMAND ${CMAKE_COMMAND} -DMUR=${mur} -DCONSTRUCTION=${CMAKE_BINARY_DIR} -DORDRE=${ordre}
            -P ${BV_MUR_DOSSIER}/mur_liens.cmake
    DEPENDS ${mur}/modules.txt ${CMAKE_BINARY_DIR}/build.ninja ${BV_MUR_DOSSIER}/mur_liens.cmake
    COMMENT "Links of the modules checked against their order"
    VERBATIM)
  add_custom_target(mur_liens DEPENDS ${mur}/liens.ok)

  foreach(cible IN LISTS modules_cibles)
    add_dependencies(${cible} mur_liens)
    # The compiler's dependency output is kept for the check: Ninja reads it
    # and removes it as each object is compiled.
    foreach(langage IN ITEMS C CXX)
      get_target_property(lanceur ${cible} ${langage}_COMPILER_LAUNCHER)
      if(NOT lanceur)
        set(lanceur "")
      endif()
      set_property(TARGET ${cible} PROPERTY ${langage}_COMPILER_LAUNCHER
        sh ${BV_MUR_DOSSIER}/mur_dependances.sh ${lanceur})
    endforeach()
    # What the sources may include changes with what the module links: each is
    # compiled and checked again.
    get_target_property(sources ${cible} SOURCES)
    get_target_property(dossier_cible ${cible} SOURCE_DIR)
    set_property(SOURCE ${sources} DIRECTORY ${dossier_cible} APPEND PROPERTY OBJECT_DEPENDS ${mur}/${cible}.permis)
  endforeach()

  # What the archives hold and need, read once all of them are built; the
  # programs of the modules link nothing that has not passed it.
  set(archives "")
  set(fichiers_archives "")
  set(cibles_archives "")
  set(programmes "")
  foreach(cible IN LISTS modules_cibles)
    get_target_property(module ${cible} BV_MODULE)
    get_target_property(type ${cible} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      string(APPEND archives "${cible}\t${module}\t$<TARGET_FILE:${cible}>\n")
      list(APPEND fichiers_archives $<TARGET_FILE:${cible}>)
      list(APPEND cibles_archives ${cible})
    else()
      list(APPEND programmes ${cible})
    endif()
  endforeach()
  file(GENERATE OUTPUT ${mur}/archives.txt CONTENT "${archives}")
  find_program(BV_CXXFILT c++filt)
  set(demeler "")
  if(BV_CXXFILT)
    set(demeler ${BV_CXXFILT})
  endif()
  add_custom_command(
    OUTPUT ${mur}/archives.ok
    COMMAND sh ${BV_MUR_DOSSIER}/mur_archives.sh ${mur} ${CMAKE_NM} ${CMAKE_AR} ${demeler}
    DEPENDS ${fichiers_archives} ${permis} ${mur}/archives.txt ${BV_MUR_DOSSIER}/mur_archives.sh
    COMMENT "What the module archives hold and need checked against what they link"
    VERBATIM)
  add_custom_target(mur_archives ALL DEPENDS ${mur}/archives.ok)
  if(cibles_archives)
    add_dependencies(mur_archives ${cibles_archives})
  endif()
  foreach(programme IN LISTS programmes)
    add_dependencies(${programme} mur_archives)
  endforeach()
endfunction()
