# Third-party libraries of the Windows cross-build. Debian ships no mingw-w64
# builds of them, so only libraries with a header-only form are used (fmt,
# spdlog, nlohmann-json, from the host's headers), and GoogleTest is built
# from Debian's sources with the cross compiler. Packages that need anything
# else are not part of this build (ZK_PACKAGE_DIRS in cmake/windows.cmake).
find_package(Threads REQUIRED)

# The host's /usr/include cannot go on the include path whole (its C library
# headers would shadow mingw's), so a folder in the build holds links to the
# three header-only libraries alone.
set(zk_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${zk_host_headers})
foreach(lib fmt spdlog nlohmann)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing (scripts/deps installs it)")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${zk_host_headers}/${lib} SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${zk_host_headers})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(spdlog::spdlog INTERFACE IMPORTED)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${zk_host_headers})

# GoogleTest and GoogleMock from Debian's sources (googletest package).
set(zk_gtest_src /usr/src/googletest)
if(NOT EXISTS ${zk_gtest_src}/CMakeLists.txt)
  message(FATAL_ERROR "${zk_gtest_src} is missing (install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${zk_gtest_src} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
