# Builds the desktop page into DIST (CMakeLists.txt), unless DIST holds a
# build of the same inputs: the files listed in INPUTS, whose digest the last
# build left in DIGEST. The first configure of a build folder builds the page
# (the embedding step lists its files then), and the build's own step, which
# has no record of that, would otherwise build it a second time.
#   cmake -DNPM= -DPAGE_DIR= -DDIST= -DINPUTS= -DDIGEST= -DPLATFORM_SERVER_URL=
#         -DWEBSITE_URL= -DDOCS_URL= -DDOWNLOAD_URL= -P page_build.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${INPUTS} inputs)
set(sums "")
foreach(f ${inputs})
  file(SHA256 ${f} sum)
  string(APPEND sums "${sum} ${f}\n")
endforeach()
string(SHA256 digest "${sums}")

set(last "")
if(EXISTS ${DIGEST})
  file(READ ${DIGEST} last)
endif()
if(last STREQUAL digest AND EXISTS ${DIST}/index.html AND EXISTS ${DIST}/assets/katex.js)
  # The build that records the outputs finds them older than the inputs it
  # was started for; they are what a build would write.
  file(GLOB_RECURSE outputs LIST_DIRECTORIES false ${DIST}/*)
  file(TOUCH_NOCREATE ${outputs})
  return()
endif()

file(REMOVE ${DIGEST})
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
