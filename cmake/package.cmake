# One CMake library per package directory.
#
#   zk_package(
#     SOURCES a.cpp b.cpp        # empty: a header-only (INTERFACE) library
#     SEPARATE stamps.cpp        # sources compiled on their own (per-file properties)
#     DEPS PUBLIC base_error     # what the package's headers expose to users
#          PRIVATE fmt::fmt      # what only its sources use; keep both to what it uses
#     TESTS a_test.cpp           # built into one test binary per package
#     TEST_DEPS base_testing     # extra links for the tests only
#     TEST_LABELS threaded)      # CTest labels
#
# DEPS without a PUBLIC or PRIVATE keyword are PUBLIC. A header-only package
# has no sources of its own, so all its DEPS are what its headers expose.
#
# The target is named after the directory relative to the source root with "/"
# turned into "_": base/json -> base_json, engine/types -> engine_types.

function(zk_package_name out dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" name "${rel}")
  string(REPLACE "-" "_" name "${name}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Every file a package names must exist: a missing source is a configure
# error, here as in CI, so a build never quietly leaves code out.
function(zk_existing_files out)
  foreach(f ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f} AND NOT EXISTS ${f})
      message(SEND_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: ${f} does not exist")
    endif()
  endforeach()
  set(${out} ${ARGN} PARENT_SCOPE)
endfunction()

# Options the test files of a build compile with after the build's own
# (cmake/windows.cmake sets them), for the test programs and their header.
set(ZK_TEST_COMPILE_OPTIONS "")

# One precompiled header of GoogleTest and GoogleMock that every test target
# reuses, so each test file does not parse them again.
function(zk_test_pch)
  if(TARGET zk_test_pch)
    return()
  endif()
  add_library(zk_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_link_libraries(zk_test_pch PUBLIC GTest::gmock GTest::gtest)
  # Every test compiles with -pthread (some libraries' flags add it), so the
  # header is precompiled with it too.
  target_compile_options(zk_test_pch PRIVATE ${ZK_WARNINGS} -pthread ${ZK_TEST_COMPILE_OPTIONS})
  target_precompile_headers(zk_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  zk_use_pch_launcher(zk_test_pch)
endfunction()

# The compiles of a target that makes or uses the tests' precompiled header go
# through ccache with the settings it needs for them (CMakeLists.txt).
function(zk_use_pch_launcher target)
  if(ZK_PCH_COMPILER_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ZK_PCH_COMPILER_LAUNCHER}")
  endif()
endfunction()

# The library units (zk_lib_unity_sources) of an optimised build, and their
# copies compiled with coverage for the fuzz targets (-O1), compile with a
# precompiled header of the standard and fmt headers that nearly every unit
# parses (cmake/lib_pch.h): one made with the libraries' flags (zk_lib_pch),
# one with the coverage flags (zk_cover_pch). It took about a tenth off those
# compiles. Using the header costs a compile about two CPU-seconds however
# little it includes, so a file that compiles alone goes without it; and at
# -O0 (the sanitizer build's libraries) a unit took longer with it than
# without, as GCC then emits the templates the header instantiates in every
# unit. The Windows cross-build's units use it too (about 8% off them at -O1).
option(ZK_LIB_PCH "Compile optimised library units with a shared precompiled header" ON)

# Whether the build's own flags optimise (the last -O flag given), into `out`.
function(zk_build_optimises out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  string(REGEX MATCHALL "-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
  set(optimises FALSE)
  if(levels)
    list(GET levels -1 level)
    if(NOT level STREQUAL "-O0")
      set(optimises TRUE)
    endif()
  endif()
  set(${out} ${optimises} PARENT_SCOPE)
endfunction()

# Compiles the units among `target`'s sources with the precompiled header
# `kind` (lib or cover), made on first use.
function(zk_lib_pch target kind)
  if(NOT ZK_LIB_PCH)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(units "")
  set(others "")
  foreach(f ${sources})
    string(FIND "${f}" "${PROJECT_BINARY_DIR}/" in_build)
    if(in_build EQUAL 0 AND f MATCHES "_unit_[0-9]+\\.cpp$")
      list(APPEND units ${f})
    else()
      list(APPEND others ${f})
    endif()
  endforeach()
  if(NOT units)
    return()
  endif()
  set(pch zk_${kind}_pch)
  if(NOT TARGET ${pch})
    add_library(${pch} STATIC ${PROJECT_SOURCE_DIR}/cmake/lib_pch.cpp)
    target_link_libraries(${pch} PRIVATE fmt::fmt)
    target_compile_options(${pch} PRIVATE ${ZK_WARNINGS})
    if(kind STREQUAL "cover")
      target_compile_options(${pch} PRIVATE ${ZK_FUZZ_COVERAGE})
    endif()
    zk_pch_macros(${pch})
    target_precompile_headers(${pch} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lib_pch.h)
    zk_use_pch_launcher(${pch})
  endif()
  zk_pch_macros(${target})
  target_precompile_headers(${target} REUSE_FROM ${pch})
  zk_use_pch_launcher(${target})
  if(others)
    set_source_files_properties(${others} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# GCC takes a precompiled header only into a compile whose macros agree with
# the one that made it, and otherwise quietly parses the headers again: every
# compile of a target that uses it defines what fmt's target defines
# (FMT_SHARED) and compiles with -pthread (_REENTRANT), whether it uses fmt and
# threads or not.
function(zk_pch_macros target)
  target_compile_options(${target} PRIVATE -pthread)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
endfunction()

# A package's test files compile as one unit: each file parses the same
# GoogleTest, library and standard headers, which cost far more than the tests
# themselves, so one compile per package takes about half the time of one per
# file. The unit sits in the build folder and includes the files by their path
# from the source root, so its text is the same in every work tree and ccache
# reuses its object there. A test file's cases still run alone through
# --gtest_filter on their suite names. ZK_TEST_UNITY=OFF compiles each file on
# its own (a quicker rebuild after editing one test file).
option(ZK_TEST_UNITY "Compile each package's test files as one unit" ON)

function(zk_test_unity_source out name)
  list(LENGTH ARGN count)
  if(NOT ZK_TEST_UNITY OR count LESS 2)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(content "// The test files of ${name}, compiled as one unit (cmake/package.cmake).\n")
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    string(APPEND content "#include \"${rel}\"\n")
  endforeach()
  set(unity ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cpp)
  file(GENERATE OUTPUT ${unity} CONTENT "${content}")
  # The files stay listed in the target, for editors, without a compile of
  # their own.
  set_source_files_properties(${ARGN} PROPERTIES HEADER_FILE_ONLY ON)
  set(${out} ${unity} ${ARGN} PARENT_SCOPE)
endfunction()

# A package's library sources compile in units of at most ZK_LIB_UNITY_SIZE
# files, for the same reason as the tests: most of a compile is parsing the
# standard library, fmt, spdlog and nlohmann json again. Each unit is a file in
# the build folder that includes the sources by their path from the source
# root, as the tests' unit does, so ccache reuses its object across work trees.
# Eight files to a unit take about a third of the CPU time of compiling them
# alone; a larger unit saves little more, while an edit recompiles every file
# of its unit and a unit's memory grows with it (under half a gigabyte at
# eight, with sanitizers).
# A unit of one file compiles the file itself. C files, generated files and
# files with source properties of their own (per-file definitions: name them
# in SEPARATE, since zk_package runs before they are set) compile alone.
# ZK_LIB_UNITY=OFF compiles each file on its own: a quicker rebuild after
# editing one file, and it catches a file that leaves out an #include an
# earlier file of its unit made.
option(ZK_LIB_UNITY "Compile each package's library sources in a few units" ON)
set(ZK_LIB_UNITY_SIZE 8 CACHE STRING "Most library sources in one unit (ZK_LIB_UNITY)")

# Whether `file` (absolute) may share a unit with other files.
function(zk_unit_candidate out file)
  get_filename_component(ext ${file} LAST_EXT)
  set(candidate FALSE)
  if(ext STREQUAL ".cpp" AND NOT file MATCHES "^${PROJECT_BINARY_DIR}/")
    set(candidate TRUE)
    foreach(property GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
      get_source_file_property(value ${file} ${property})
      if(value)
        set(candidate FALSE)
      endif()
    endforeach()
  endif()
  set(${out} ${candidate} PARENT_SCOPE)
endfunction()

# The files the library `name` compiles for `sources` (absolute paths), into
# `out`: its units and the files that compile alone, each file recorded with
# the unit that holds it (zk_unit_of) for the fuzz targets' covers. The
# sources in a unit stay listed in the target, for editors, without a compile
# of their own.
function(zk_lib_unity_sources out name)
  set(grouped "")
  set(alone "")
  foreach(f ${ARGN})
    zk_unit_candidate(candidate ${f})
    if(ZK_LIB_UNITY AND candidate)
      list(APPEND grouped ${f})
    else()
      list(APPEND alone ${f})
    endif()
  endforeach()
  list(LENGTH grouped count)
  if(count LESS 2)
    list(APPEND alone ${grouped})
    set(grouped "")
    set(count 0)
  endif()
  foreach(f ${alone})
    zk_record_unit(${f} ${f} ${name})
  endforeach()
  set(compiled ${alone})
  if(count GREATER 0)
    # Units of even size: nine files at a size of eight make units of five
    # and four, not eight and one.
    math(EXPR units "(${count} + ${ZK_LIB_UNITY_SIZE} - 1) / ${ZK_LIB_UNITY_SIZE}")
    math(EXPR base "${count} / ${units}")
    math(EXPR larger "${count} % ${units}")
    set(index 0)
    set(unit 1)
    while(index LESS count)
      set(size ${base})
      if(unit LESS_EQUAL larger)
        math(EXPR size "${size} + 1")
      endif()
      math(EXPR last "${index} + ${size} - 1")
      set(path ${CMAKE_CURRENT_BINARY_DIR}/${name}_unit_${unit}.cpp)
      set(content "// Library sources of ${name}, compiled as one unit (cmake/package.cmake).\n")
      foreach(i RANGE ${index} ${last})
        list(GET grouped ${i} f)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
        string(APPEND content "#include \"${rel}\"\n")
        zk_record_unit(${f} ${path} ${name})
      endforeach()
      file(GENERATE OUTPUT ${path} CONTENT "${content}")
      list(APPEND compiled ${path})
      math(EXPR index "${last} + 1")
      math(EXPR unit "${unit} + 1")
    endwhile()
    set_source_files_properties(${grouped} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
  set(${out} ${compiled} ${grouped} PARENT_SCOPE)
endfunction()

# Records that the library `package` compiles `file` in `unit` (the file
# itself when it compiles alone).
function(zk_record_unit file unit package)
  string(MAKE_C_IDENTIFIER "${file}" id)
  set_property(GLOBAL PROPERTY ZK_UNIT_OF_${id} ${unit})
  string(MAKE_C_IDENTIFIER "${unit}" unit_id)
  set_property(GLOBAL PROPERTY ZK_UNIT_PACKAGE_${unit_id} ${package})
endfunction()

# The unit that compiles `file` (absolute) into `out`, empty while its
# package is not defined yet.
function(zk_unit_of out file)
  string(MAKE_C_IDENTIFIER "${file}" id)
  get_property(unit GLOBAL PROPERTY ZK_UNIT_OF_${id})
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

function(zk_package)
  cmake_parse_arguments(P "" "NAME" "SOURCES;SEPARATE;DEPS;TESTS;TEST_DEPS;TEST_LABELS;TEST_ENV"
                        ${ARGN})
  zk_existing_files(P_SOURCES ${P_SOURCES})
  zk_existing_files(P_SEPARATE ${P_SEPARATE})
  zk_existing_files(P_TESTS ${P_TESTS})
  if(P_NAME)
    set(name ${P_NAME})
  else()
    zk_package_name(name ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  zk_missing_packages(missing ${P_DEPS})
  if(missing)
    message(FATAL_ERROR "${name} needs ${missing}, which this build leaves out")
  endif()
  zk_missing_packages(missing_for_tests ${P_TEST_DEPS})
  if(missing_for_tests AND P_TESTS)
    message(STATUS "${name}: tests not built, they need ${missing_for_tests}")
    set(P_TESTS "")
  endif()
  if(P_SOURCES OR P_SEPARATE)
    set(sources "")
    foreach(f ${P_SOURCES})
      get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND sources ${abs})
    endforeach()
    set(separate "")
    foreach(f ${P_SEPARATE})
      get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND separate ${abs})
      zk_record_unit(${abs} ${abs} ${name})
    endforeach()
    zk_lib_unity_sources(sources ${name} ${sources})
    add_library(${name} STATIC ${sources} ${separate})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${P_DEPS})
    target_compile_options(${name} PRIVATE ${ZK_WARNINGS})
    zk_build_optimises(optimises)
    if(optimises)
      zk_lib_pch(${name} lib)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    list(REMOVE_ITEM P_DEPS PUBLIC PRIVATE)
    target_link_libraries(${name} INTERFACE ${P_DEPS})
  endif()
  if(ZK_TESTS AND P_TESTS)
    zk_test_pch()
    zk_test_unity_source(test_sources ${name} ${P_TESTS})
    add_executable(${name}_test ${test_sources})
    # A Windows test program reports to scripts/wine-run that its own code ran.
    if(WIN32)
      target_sources(${name}_test PRIVATE ${PROJECT_SOURCE_DIR}/base/testing/wine_run_started.cpp)
    endif()
    target_link_libraries(${name}_test PRIVATE ${name} ${P_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_options(${name}_test PRIVATE ${ZK_WARNINGS} -pthread -Winvalid-pch
                           ${ZK_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${name}_test REUSE_FROM zk_test_pch)
    zk_use_pch_launcher(${name}_test)
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      LABELS "unit;${P_TEST_LABELS}"
      ENVIRONMENT "ZK_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZK_BINARY_DIR=${PROJECT_BINARY_DIR};${P_TEST_ENV}")
    # Under Wine, the packages listed in ZK_CP936_PACKAGES (cmake/windows.cmake)
    # run their tests again with a Chinese Windows' code page.
    file(RELATIVE_PATH rel_dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(CMAKE_CROSSCOMPILING AND rel_dir IN_LIST ZK_CP936_PACKAGES)
      add_test(NAME ${name}.cp936 COMMAND ${name}_test)
      set_tests_properties(${name}.cp936 PROPERTIES
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        LABELS "unit;cp936;${P_TEST_LABELS}"
        ENVIRONMENT "ZK_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZK_BINARY_DIR=${PROJECT_BINARY_DIR};ZK_WINE_LOCALE=zh_CN.UTF-8;${P_TEST_ENV}")
      # The two runs of one program never overlap: its tests may name
      # system-wide things (a mutex, a registry value) the other run uses too.
      set_property(TEST ${name} ${name}.cp936 APPEND PROPERTY RESOURCE_LOCK ${name})
    endif()
    # scripts/deps installs a newer node there when the system's is too old;
    # the tests that start node servers find it first, however ctest is run.
    set(node_bin ${PROJECT_SOURCE_DIR}/build/node/bin)
    if(EXISTS ${node_bin}/node)
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${node_bin}")
    endif()
  endif()
endfunction()

# A program that the tests of `test_target` start, named to them by the macro
# `macro`: its path from the build folder, which the test joins to
# ZK_BINARY_DIR (base::testing::BuildPath). An absolute path would differ in
# every clone, and ccache would compile the tests again in each.
function(zk_test_program test_target macro program)
  target_compile_definitions(${test_target} PRIVATE
    ${macro}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${PROJECT_BINARY_DIR}>")
  add_dependencies(${test_target} ${program})
endfunction()

# A libFuzzer target, built only with ZK_FUZZ. CTest runs it for a few seconds on
# a copy of its seed corpus.
#
#   zk_fuzz(NAME json_reader SOURCES json_fuzz.cpp DEPS base_json CORPUS corpus/
#           COVER reader.cpp value.cpp)
#
# COVER names the sources whose branches guide the fuzzer (relative to this
# directory, or absolute), or object libraries of zk_fuzz_cover. Each file's
# library unit (zk_lib_unity_sources) is compiled again with coverage, apart
# from the library; its object is linked whole, so it stands in for the
# library's own copy of the unit, which the linker then never pulls in. (A
# cover of the file alone would not: the library's unit, pulled in for
# another file of it, would define the file's symbols a second time.) Each
# file must belong to a package in DEPS, whose private dependencies are linked
# in for its headers. A unit that several targets cover is compiled once for
# all of them (zk_fuzz_cover_file).
function(zk_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS" "SOURCES;DEPS;COVER" ${ARGN})
  if(NOT ZK_FUZZ)
    return()
  endif()
  zk_existing_files(F_SOURCES ${F_SOURCES})
  zk_package_name(pkg ${CMAKE_CURRENT_SOURCE_DIR})
  set(target ${pkg}_${F_NAME}_fuzz)
  set(cover_objects "")
  set(late_files "")
  foreach(item ${F_COVER})
    if(TARGET ${item})
      list(APPEND cover_objects ${item})
      continue()
    endif()
    zk_existing_files(item ${item})
    get_filename_component(abs ${item} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    zk_fuzz_cover_file(objects ${abs})
    if(objects)
      list(APPEND cover_objects ${objects})
    else()
      list(APPEND late_files ${abs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES cover_objects)
  add_executable(${target} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_runtime.c)
  target_compile_options(${target} PRIVATE ${ZK_WARNINGS} ${ZK_FUZZ_COVERAGE})
  foreach(dep ${F_DEPS})
    if(TARGET ${dep})
      get_target_property(type ${dep} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(private_deps ${dep} LINK_LIBRARIES)
        if(private_deps)
          target_link_libraries(${target} PRIVATE ${private_deps})
        endif()
        target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${dep},COMPILE_DEFINITIONS>)
      endif()
    endif()
  endforeach()
  # The libFuzzer runtime is built elsewhere and leaves the standard library's
  # template instances to libstdc++. Linked right after it, libstdc++ answers
  # them; otherwise the next library archive that has a copy would, pulling in
  # a unit whose cover already stands in for it (duplicate definitions).
  target_link_libraries(${target} PRIVATE ${cover_objects} ${F_DEPS} ${ZK_LIBFUZZER} stdc++)
  # A file of a package whose folder is read later has no unit yet: its cover
  # joins once every folder is read.
  if(late_files)
    set_property(TARGET ${target} PROPERTY ZK_LATE_COVER ${late_files})
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL zk_fuzz_cover_late [[${target}]])")
  endif()
  # libFuzzer calls the target through cmake/fuzz_runtime.c, which resets the
  # edge tracking before each input.
  target_link_options(${target} PRIVATE -Wl,--wrap=LLVMFuzzerTestOneInput ${ZK_FUZZ_LINK_OPTIONS})
  set_property(GLOBAL APPEND PROPERTY ZK_FUZZ_TARGETS ${target})
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
  set(seeds "")
  if(F_CORPUS)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  endif()
  add_test(NAME ${target}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${target}> -DWORK=${work}
      -DSEEDS=${seeds} -DSECONDS=${F_SECONDS} -P ${PROJECT_SOURCE_DIR}/cmake/run_fuzz.cmake)
  set_tests_properties(${target} PROPERTIES LABELS fuzz)
  set_property(GLOBAL APPEND PROPERTY ZK_FUZZ_CORPORA "${target}=${seeds}")
endfunction()

# A fuzz target's entry point built as a plain program that runs it once on
# each input of its seed corpus: in the Windows cross-build, which has no
# libFuzzer, the corpora still go through the Windows form of the code under
# Wine. An input that crashes it fails the test.
#
#   zk_fuzz_replay(NAME pdf SOURCES fuzz_pdf.cpp DEPS engine_docparse CORPUS corpus/pdf)
function(zk_fuzz_replay)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT WIN32 OR NOT ZK_TESTS)
    return()
  endif()
  zk_package_name(pkg ${CMAKE_CURRENT_SOURCE_DIR})
  set(target ${pkg}_${F_NAME}_replay)
  add_executable(${target} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  target_compile_options(${target} PRIVATE ${ZK_WARNINGS})
  # The entry points reach into the package's internals, whose headers need
  # its private dependencies.
  foreach(dep ${F_DEPS})
    get_target_property(private_deps ${dep} LINK_LIBRARIES)
    if(private_deps)
      target_link_libraries(${target} PRIVATE ${private_deps})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${F_DEPS})
  add_test(NAME ${target} COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  set_tests_properties(${target} PROPERTIES LABELS unit)
endfunction()

# The covers of the fuzz target `target` in packages read after it, once
# every folder is read (a deferred call of zk_fuzz).
function(zk_fuzz_cover_late target)
  get_property(files TARGET ${target} PROPERTY ZK_LATE_COVER)
  set(cover_objects "")
  foreach(f ${files})
    zk_fuzz_cover_file(objects ${f})
    if(NOT objects)
      message(FATAL_ERROR "${target} covers ${f}, which no library of this build compiles")
    endif()
    list(APPEND cover_objects ${objects})
  endforeach()
  list(REMOVE_DUPLICATES cover_objects)
  target_link_libraries(${target} PRIVATE ${cover_objects})
endfunction()

# A package's sources compiled once with coverage, for the fuzz targets that
# drive most of the package: the object library <PACKAGE>_cover of the units
# that hold them, which those targets name in COVER.
#
#   zk_fuzz_cover(PACKAGE engine_docparse SOURCES a.cpp b.cpp)
function(zk_fuzz_cover)
  cmake_parse_arguments(C "" "PACKAGE" "SOURCES" ${ARGN})
  if(NOT ZK_FUZZ)
    return()
  endif()
  zk_existing_files(C_SOURCES ${C_SOURCES})
  set(units "")
  foreach(f ${C_SOURCES})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    zk_unit_of(unit ${abs})
    if(NOT unit)
      message(FATAL_ERROR "${C_PACKAGE}_cover: ${f} is not a source of a library defined before it")
    endif()
    list(APPEND units ${unit})
  endforeach()
  list(REMOVE_DUPLICATES units)
  zk_fuzz_cover_objects(${C_PACKAGE}_cover ${C_PACKAGE} ${units})
endfunction()

# The object library `target` of `sources` compiled with coverage, with the
# headers and definitions of the package they belong to.
function(zk_fuzz_cover_objects target package)
  add_library(${target} OBJECT ${ARGN})
  target_compile_options(${target} PRIVATE ${ZK_WARNINGS} ${ZK_FUZZ_COVERAGE})
  get_target_property(deps ${package} LINK_LIBRARIES)
  if(NOT deps)
    set(deps "")
  endif()
  target_link_libraries(${target} PUBLIC ${package} ${deps})
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${package},COMPILE_DEFINITIONS>)
  # Unoptimised, a unit compiles faster without the header (above).
  if(NOT ZK_FUZZ_COVER_OPT STREQUAL "-O0")
    zk_lib_pch(${target} cover)
  endif()
endfunction()

# One coverage compile of the library unit that holds `file` (absolute) for
# every fuzz target that covers a file of it: `out` is its object library,
# made on first use, or empty while the file's package is not defined yet.
function(zk_fuzz_cover_file out file)
  zk_unit_of(unit ${file})
  if(NOT unit)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${unit}" unit_id)
  get_property(package GLOBAL PROPERTY ZK_UNIT_PACKAGE_${unit_id})
  # A unit's name holds its package's; a file compiled alone is named by its
  # path.
  if(unit MATCHES "^${PROJECT_BINARY_DIR}/")
    get_filename_component(id ${unit} NAME_WE)
  else()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${unit})
    string(MAKE_C_IDENTIFIER "${rel}" id)
  endif()
  set(target zk_cover_${id})
  if(NOT TARGET ${target})
    zk_fuzz_cover_objects(${target} ${package} ${unit})
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# A build for a platform where only some packages' libraries exist (the
# Windows cross-build) names their folders in ZK_PACKAGE_DIRS; every other
# build takes them all.
function(zk_package_included out rel)
  if(NOT DEFINED ZK_PACKAGE_DIRS OR rel IN_LIST ZK_PACKAGE_DIRS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The packages among `deps` (targets named after a package folder) that this
# build leaves out.
function(zk_missing_packages out)
  set(missing "")
  if(DEFINED ZK_PACKAGE_DIRS)
    set(names "")
    foreach(dir ${ZK_PACKAGE_DIRS})
      zk_package_name(name ${PROJECT_SOURCE_DIR}/${dir})
      list(APPEND names ${name})
    endforeach()
    foreach(dep ${ARGN})
      if(dep MATCHES "^(base|engine|retrieval|pkg|clients)_" AND NOT dep IN_LIST names)
        list(APPEND missing ${dep})
      endif()
    endforeach()
  endif()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

# Adds every directory under dir that has a CMakeLists.txt, depth first in name
# order, so a new package needs no edit elsewhere. Data folders are skipped.
function(zk_add_child_packages dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(leaf ${child} NAME)
    if(NOT IS_DIRECTORY ${child} OR leaf MATCHES "^(node_modules|testdata|corpus|fixtures|\\..*)$")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${child})
    zk_package_included(included ${rel})
    if(EXISTS ${child}/CMakeLists.txt AND included)
      add_subdirectory(${child} ${PROJECT_BINARY_DIR}/${rel})
    endif()
    zk_add_child_packages(${child})
  endforeach()
endfunction()

# A Google Benchmark executable under bench/.
function(zk_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${B_NAME}_bench ${B_SOURCES})
  target_link_libraries(${B_NAME}_bench PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
