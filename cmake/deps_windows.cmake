# Third-party libraries of the Windows cross-build. Debian ships no mingw-w64
# builds of them, so the libraries with a header-only form come from the
# host's headers (spdlog, nlohmann-json; fmt too in a build without
# ZK_WINDOWS_LIBS, below), GoogleTest is built from Debian's sources with the
# cross compiler, and scripts/windows-libs builds the rest. Packages that
# need anything else are not part of this build (ZK_PACKAGE_DIRS in
# cmake/windows.cmake).
find_package(Threads REQUIRED)

# The host's /usr/include cannot go on the include path whole (its C library
# headers would shadow mingw's), so a folder in the build holds links to the
# header-only libraries alone.
set(ZK_WINDOWS_LIBS "" CACHE PATH "Folder of the libraries scripts/windows-libs builds")
set(zk_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${zk_host_headers})
set(zk_host_header_libs spdlog nlohmann)
if(ZK_WINDOWS_LIBS)
  file(REMOVE ${zk_host_headers}/fmt)
else()
  list(APPEND zk_host_header_libs fmt)
endif()
foreach(lib ${zk_host_header_libs})
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing (scripts/deps installs it)")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${zk_host_headers}/${lib} SYMBOLIC)
endforeach()

# fmt compiled once (scripts/windows-libs), as on Linux: header-only, every
# file that includes <fmt/core.h> parses all of format.h and its inline
# definitions again.
if(ZK_WINDOWS_LIBS)
  if(NOT EXISTS ${ZK_WINDOWS_LIBS}/lib/libfmt.a)
    message(FATAL_ERROR "${ZK_WINDOWS_LIBS} holds no fmt: build the libraries again (scripts/windows-libs)")
  endif()
  add_library(fmt::fmt STATIC IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES IMPORTED_LOCATION ${ZK_WINDOWS_LIBS}/lib/libfmt.a)
  target_include_directories(fmt::fmt SYSTEM INTERFACE ${ZK_WINDOWS_LIBS}/include/fmtlib)
else()
  add_library(fmt::fmt INTERFACE IMPORTED)
  target_include_directories(fmt::fmt SYSTEM INTERFACE ${zk_host_headers})
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
endif()

add_library(spdlog::spdlog INTERFACE IMPORTED)
target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${zk_host_headers})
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

# The libraries scripts/windows-libs cross-builds from Debian's sources, in
# the folder it prints (ZK_WINDOWS_LIBS; scripts/test-windows passes it). A
# build without them holds the packages above that need none of them.
set(zk_mingw_lib /usr/x86_64-w64-mingw32/lib)
if(ZK_WINDOWS_LIBS)
  if(NOT EXISTS ${ZK_WINDOWS_LIBS}/.complete)
    message(FATAL_ERROR "${ZK_WINDOWS_LIBS} is not a finished scripts/windows-libs folder")
  endif()
  # Debian's mingw-w64 build of zlib (libz-mingw-w64-dev), linked statically.
  add_library(ZLIB::ZLIB STATIC IMPORTED)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${zk_mingw_lib}/libz.a)

  # zk_windows_lib(TARGET LIBRARY [DEFINES d...] [LINKS l...])
  function(zk_windows_lib target library)
    cmake_parse_arguments(L "" "" "DEFINES;LINKS" ${ARGN})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${ZK_WINDOWS_LIBS}/lib/${library}
      INTERFACE_INCLUDE_DIRECTORIES ${ZK_WINDOWS_LIBS}/include
      INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}"
      INTERFACE_LINK_LIBRARIES "${L_LINKS}")
  endfunction()
  zk_windows_lib(SQLite::SQLite3 libsqlite3.a)
  zk_windows_lib(CURL::libcurl libcurl.a DEFINES CURL_STATICLIB
    LINKS ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32)
  zk_windows_lib(EXPAT::EXPAT libexpat.a DEFINES XML_STATIC)
  zk_windows_lib(PkgConfig::RE2 libre2.a LINKS Threads::Threads)
  zk_windows_lib(PkgConfig::LIBZIP libzip.a LINKS ZLIB::ZLIB bcrypt advapi32)
  zk_windows_lib(LibXml2::LibXml2 libxml2.a DEFINES LIBXML_STATIC LINKS ws2_32 Threads::Threads)
  # poppler's core and C++ wrapper, over FreeType and zlib; its C++ wrapper's
  # iconv is the UTF-8/UTF-16 one scripts/windows-iconv holds.
  zk_windows_lib(zk_windows_freetype libfreetype.a LINKS ZLIB::ZLIB)
  zk_windows_lib(zk_windows_iconv libiconv.a)
  zk_windows_lib(zk_windows_poppler libpoppler.a
    LINKS zk_windows_freetype ZLIB::ZLIB gdi32 Threads::Threads)
  zk_windows_lib(PkgConfig::POPPLER_CPP libpoppler-cpp.a LINKS zk_windows_poppler zk_windows_iconv)
  target_include_directories(LibXml2::LibXml2 SYSTEM INTERFACE ${ZK_WINDOWS_LIBS}/include/libxml2)
  # cpp-httplib's single header, for the loopback test server.
  add_library(PkgConfig::CPP_HTTPLIB INTERFACE IMPORTED GLOBAL)
  target_include_directories(PkgConfig::CPP_HTTPLIB SYSTEM INTERFACE ${ZK_WINDOWS_LIBS}/include/httplib)
  target_link_libraries(PkgConfig::CPP_HTTPLIB INTERFACE ws2_32 Threads::Threads)
endif()
