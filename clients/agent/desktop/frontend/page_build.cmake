# Builds the desktop page into DIST (CMakeLists.txt), unless DIST holds a
# build of the same inputs: the files listed in INPUTS, whose digest the last
# build left in DIGEST. The first configure of a build folder builds the page
# (the embedding step lists its files then), and the build's own step, which
# has no record of that, would otherwise build it a second time.
# With CACHE, a folder outside the build, a page built from the same inputs
# in any build folder or clone on this machine is copied from there instead
# of built again, and a page built here is kept there.
#   cmake -DNPM= -DPAGE_DIR= -DDIST= -DINPUTS= -DDIGEST= -DPLATFORM_SERVER_URL=
#         -DWEBSITE_URL= -DDOCS_URL= -DDOWNLOAD_URL= [-DCACHE=] -P page_build.cmake
cmake_minimum_required(VERSION 3.25)

# Each input by its path below the page's folder (or its name, for the
# settings file in the build folder), so the digest is the same in every
# clone and build folder.
file(STRINGS ${INPUTS} inputs)
set(sums "")
foreach(f ${inputs})
  file(SHA256 ${f} sum)
  cmake_path(IS_PREFIX PAGE_DIR ${f} NORMALIZE below)
  if(below)
    file(RELATIVE_PATH name ${PAGE_DIR} ${f})
  else()
    get_filename_component(name ${f} NAME)
  endif()
  string(APPEND sums "${sum} ${name}\n")
endforeach()
string(SHA256 digest "${sums}")

# The build that records the outputs finds them older than the inputs it was
# started for: they are what a build would write.
function(touch_outputs)
  file(GLOB_RECURSE outputs LIST_DIRECTORIES false ${DIST}/*)
  file(TOUCH_NOCREATE ${outputs})
endfunction()

set(last "")
if(EXISTS ${DIGEST})
  file(READ ${DIGEST} last)
endif()
if(last STREQUAL digest AND EXISTS ${DIST}/index.html AND EXISTS ${DIST}/assets/katex.js)
  touch_outputs()
  return()
endif()

file(REMOVE ${DIGEST})
set(kept "")
if(CACHE)
  set(kept ${CACHE}/${digest})
endif()
# A copy that fails (a full disk, say) leaves the build to make the page.
if(kept AND EXISTS ${kept}/index.html AND EXISTS ${kept}/assets/katex.js)
  file(REMOVE_RECURSE ${DIST})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_directory ${kept} ${DIST} RESULT_VARIABLE copied)
  if(copied EQUAL 0)
    touch_outputs()
    file(WRITE ${DIGEST} "${digest}")
    return()
  endif()
endif()

# Empty addresses leave the page's own defaults (see vite.config.ts).
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ZK_PLATFORM_SERVER_URL=${PLATFORM_SERVER_URL}
          ZK_WEBSITE_URL=${WEBSITE_URL} ZK_DOCS_URL=${DOCS_URL} ZK_DOWNLOAD_URL=${DOWNLOAD_URL}
          ${NPM} run --silent build -- --outDir ${DIST} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${PAGE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the desktop page build failed")
endif()
file(WRITE ${DIGEST} "${digest}")

if(kept)
  # Copied under a name of its own and renamed whole, so a build beside this
  # one copies either nothing or all of it; a build that got there first wins.
  # Keeping it is worth no failed build.
  string(RANDOM LENGTH 12 suffix)
  set(partial ${CACHE}/.partial-${suffix})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_directory ${DIST} ${partial} RESULT_VARIABLE copied)
  set(renamed 1)
  if(copied EQUAL 0)
    file(RENAME ${partial} ${kept} RESULT renamed)
  endif()
  if(NOT renamed EQUAL 0)
    file(REMOVE_RECURSE ${partial})
  endif()
  # The newest sixteen are kept.
  file(GLOB entries LIST_DIRECTORIES true ${CACHE}/*)
  list(LENGTH entries count)
  if(count GREATER 16)
    set(stamped "")
    foreach(entry ${entries})
      file(TIMESTAMP ${entry} stamp "%Y%m%d%H%M%S" UTC)
      list(APPEND stamped "${stamp}|${entry}")
    endforeach()
    list(SORT stamped)
    math(EXPR extra "${count} - 16")
    list(SUBLIST stamped 0 ${extra} oldest)
    foreach(item ${oldest})
      string(REGEX REPLACE "^[0-9]+\\|" "" entry "${item}")
      file(REMOVE_RECURSE ${entry})
    endforeach()
  endif()
endif()
