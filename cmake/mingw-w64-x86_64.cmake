# Cross-build for Windows x86-64 with Debian's mingw-w64 (POSIX thread model,
# for std::thread and std::mutex):
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run under wine64 through CTest's cross-compiling emulator
# (scripts/test-windows sets it up).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libstdc++, libgcc_s_seh, libwinpthread) go into every
# executable, so the programs start without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows 10 APIs (process attribute lists, job objects nested in jobs).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

# CTest runs the test programs under Wine when it is installed (Debian's
# wine64 package puts its loader here, without a link on the path), in a
# UTF-8 locale whatever the caller's (scripts/wine-run).
find_program(ZK_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZK_WINE)
  find_program(ZK_WINE NAMES wine64 wine)
endif()
if(ZK_WINE)
  get_filename_component(ZK_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZK_WINE_RUN} ${ZK_WINE})
endif()
