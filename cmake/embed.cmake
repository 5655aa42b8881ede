# Files built into the executable as data: skill folders, release notes, the
# web page.
#
#   zk_embed(
#     TARGET clients_agent_desktop_internal_skills   # gets the generated source
#     FUNCTION desktop::skills::internal::EmbeddedFiles
#     ROOT ${CMAKE_CURRENT_SOURCE_DIR}               # stored paths are relative to it
#     PATHS builtin releases.json)                   # files, or folders taken whole
#
# The build generates one .cpp that holds every file's bytes and a table sorted
# by path, and defines `base::embed::FileSet FUNCTION()`; the package declares
# that function in a header of its own. Stored paths use "/" whatever the
# platform. Folders are searched again at every build, so a file added to an
# embedded folder is picked up without re-running CMake by hand; hidden files
# and "__pycache__" folders are left out. Editing a file regenerates the source.
include_guard(GLOBAL)

set(ZK_EMBED_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/embed_generate.cmake)

function(zk_embed)
  cmake_parse_arguments(E "" "TARGET;FUNCTION;ROOT" "PATHS" ${ARGN})
  if(NOT E_TARGET OR NOT E_FUNCTION OR NOT E_ROOT OR NOT E_PATHS)
    message(FATAL_ERROR "zk_embed: TARGET, FUNCTION, ROOT and PATHS are required")
  endif()
  set(files "")
  foreach(p ${E_PATHS})
    if(IS_DIRECTORY ${E_ROOT}/${p})
      file(GLOB_RECURSE found LIST_DIRECTORIES false CONFIGURE_DEPENDS
           RELATIVE ${E_ROOT} ${E_ROOT}/${p}/*)
      foreach(f ${found})
        if(NOT f MATCHES "(^|/)(\\.[^/]*|__pycache__)(/|$)")
          list(APPEND files ${f})
        endif()
      endforeach()
    elseif(EXISTS ${E_ROOT}/${p})
      list(APPEND files ${p})
    else()
      message(FATAL_ERROR "zk_embed: ${E_ROOT}/${p} does not exist")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  if(NOT files)
    message(FATAL_ERROR "zk_embed: no files under ${E_ROOT} for ${E_FUNCTION}")
  endif()

  string(MAKE_C_IDENTIFIER "${E_FUNCTION}" id)
  # The list of files goes to the generator in a file: it is rewritten only
  # when it changes, so an unchanged tree does not regenerate the source.
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${id}.embed.txt)
  string(REPLACE ";" "\n" lines "${files}")
  file(WRITE ${manifest}.new "${lines}\n")
  configure_file(${manifest}.new ${manifest} COPYONLY)
  file(REMOVE ${manifest}.new)

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${id}.embed.cpp)
  list(TRANSFORM files PREPEND ${E_ROOT}/ OUTPUT_VARIABLE inputs)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DROOT=${E_ROOT} -DMANIFEST=${manifest} -DOUTPUT=${out}
            -DFUNCTION=${E_FUNCTION} -P ${ZK_EMBED_GENERATOR}
    DEPENDS ${inputs} ${manifest} ${ZK_EMBED_GENERATOR}
    COMMENT "Embedding ${E_FUNCTION}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${out})
  # Byte arrays: a precompiled header (cmake/package.cmake) would only cost.
  set_source_files_properties(${out} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_link_libraries(${E_TARGET} PUBLIC base_embed)
endfunction()
