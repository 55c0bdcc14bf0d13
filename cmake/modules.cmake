# The wall between the modules of src/: each sees its own headers and those of
# the modules it links, nothing else.
#
# By construction: a module shows its headers as "<module>/name.hpp" through a
# folder of the build that holds one link per header and nothing else, so
# including a header of a module the target does not link finds nothing, and
# "<module>/../<other>/name.hpp" leads nowhere.
#
# By a check when the build is configured: a module listed in BV_MODULES links
# only modules listed before it.
#
# By a check at build time: every quoted include of a module's sources and
# headers names one of the modules the target links, or itself, by its first
# folder ("commun/texte.hpp"), or is a header of the same folder ("texte.hpp");
# none climbs ("../ui/x.hpp", "commun/../restauration/x.hpp"). A relative
# include from a source file never goes through the header folders: only the
# check stops it. The target's library is built only once its check passed.

set(BV_MUR_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/mur_script.cmake)

# bv_entetes(<target> <module>): the headers of src/<module> reach whoever
# links <target>, as "<module>/name.hpp".
function(bv_entetes cible module)
  set(dossier ${CMAKE_BINARY_DIR}/entetes/${module})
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
  file(GLOB entetes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${module}/*.hpp)
  foreach(entete IN LISTS entetes)
    get_filename_component(nom ${entete} NAME)
    file(CREATE_LINK ${entete} ${liens}/${nom} SYMBOLIC)
  endforeach()
  target_include_directories(${cible} PUBLIC ${dossier})
  bv_module_de(${cible} ${module})
  set_property(TARGET ${cible} PROPERTY BV_ENTETES ${entetes})
endfunction()

# bv_module_de(<target> <module>): <target> is built from src/<module>; its
# includes are checked by bv_murs().
function(bv_module_de cible module)
  set_property(TARGET ${cible} PROPERTY BV_MODULE ${module})
  set_property(GLOBAL APPEND PROPERTY BV_CIBLES ${cible})
endfunction()

# The modules whose headers `cible` may include: its own and those of the
# module targets it links, directly or through what they link publicly.
function(bv_modules_permis cible sortie)
  get_target_property(module ${cible} BV_MODULE)
  set(permis ${module})
  get_target_property(a_voir ${cible} LINK_LIBRARIES)
  set(vus "")
  while(a_voir)
    list(POP_FRONT a_voir dependance)
    # What a library links privately gives no headers to those that link it.
    if(dependance MATCHES "^\\$<" OR NOT TARGET ${dependance} OR dependance IN_LIST vus)
      continue()
    endif()
    list(APPEND vus ${dependance})
    get_target_property(autre ${dependance} BV_MODULE)
    if(autre)
      list(APPEND permis ${autre})
    endif()
    get_target_property(suite ${dependance} INTERFACE_LINK_LIBRARIES)
    if(suite)
      list(APPEND a_voir ${suite})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES permis)
  set(${sortie} ${permis} PARENT_SCOPE)
endfunction()

# Once every target is declared: each one named by bv_module_de is built only
# after the quoted includes of its sources under src/ (and of the headers it
# shows) passed the check.
function(bv_murs)
  set(racine ${CMAKE_SOURCE_DIR}/src)
  get_property(cibles GLOBAL PROPERTY BV_CIBLES)
  foreach(cible IN LISTS cibles)
    get_target_property(module ${cible} BV_MODULE)
    get_target_property(dossier_cible ${cible} SOURCE_DIR)
    get_target_property(sources ${cible} SOURCES)
    get_target_property(entetes ${cible} BV_ENTETES)
    set(fichiers "")
    foreach(source IN LISTS sources entetes)
      if(NOT source)
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dossier_cible} NORMALIZE OUTPUT_VARIABLE absolu)
      cmake_path(IS_PREFIX racine ${absolu} NORMALIZE dans_les_sources)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${absolu} NORMALIZE genere)
      if(dans_les_sources AND NOT genere)
        list(APPEND fichiers ${absolu})
      endif()
    endforeach()
    bv_modules_permis(${cible} permis)
    # The layers go one way: a module of BV_MODULES uses only those before it.
    list(FIND BV_MODULES "${module}" rang)
    if(rang GREATER -1)
      foreach(autre IN LISTS permis)
        list(FIND BV_MODULES "${autre}" rang_autre)
        if(rang_autre GREATER rang)
          message(FATAL_ERROR "${cible} (src/${module}) links src/${autre}, which comes after it in BV_MODULES")
        endif()
      endforeach()
    endif()
    # The files to check, one a line, rewritten only when the list changes.
    set(liste ${CMAKE_BINARY_DIR}/mur/${cible}.liste)
    string(REPLACE ";" "\n" lignes "${fichiers}")
    file(CONFIGURE OUTPUT ${liste} CONTENT "${lignes}\n" @ONLY)
    string(REPLACE ";" "," permis_texte "${permis}")
    set(temoin ${CMAKE_BINARY_DIR}/mur/${cible}.ok)
    add_custom_command(
      OUTPUT ${temoin}
      COMMAND ${CMAKE_COMMAND} -DPERMIS=${permis_texte} -DLISTE=${liste} -DTEMOIN=${temoin} -P ${BV_MUR_SCRIPT}
      DEPENDS ${fichiers} ${liste} ${BV_MUR_SCRIPT}
      COMMENT "Includes of ${cible} checked against its modules"
      VERBATIM)
    add_custom_target(mur_${cible} DEPENDS ${temoin})
    add_dependencies(${cible} mur_${cible})
  endforeach()
endfunction()
