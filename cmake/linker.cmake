# The test, fuzz and development builds link with lld where the compiler can
# use it: a sanitizer build links over a hundred programs, and once ccache
# gives back the objects, GNU ld's links are much of what is left (lld takes
# about half its time). The same holds for the Windows cross-build's hundred
# test programs (mingw-w64's g++ drives lld's MinGW form). A stamped release
# build keeps the compiler's own linker, so the shipped program is linked as
# before. ZK_LINKER=default keeps it everywhere.
set(ZK_LINKER "lld" CACHE STRING "Linker of the non-release programs: lld, or default for the compiler's own")
if(NOT ZK_LINKER MATCHES "^(lld|default)$")
  message(FATAL_ERROR "unknown ZK_LINKER=${ZK_LINKER} (lld or default)")
endif()
if(ZK_LINKER STREQUAL "lld" AND NOT ZK_RELEASE)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ZK_HAVE_LLD)
  if(ZK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
    # A fuzz target's coverage copies of a package's sources stand in for the
    # library's own by GNU ld's archive rules; lld takes the library's copies
    # too and finds every symbol defined twice.
    set(ZK_FUZZ_LINK_OPTIONS -fuse-ld=bfd)
  else()
    message(STATUS "lld not found: the programs link with the compiler's own linker")
  endif()
endif()

# The same builds, and the Windows cross-build, make thin archives, each with
# its symbol index written by ar itself: a package's library names its objects
# instead of holding a copy of them, and ranlib does not read them all a
# second time for an index ar has already made. Under the sanitizers an object
# is several megabytes, so in a build whose objects all come from ccache,
# making the archives cost more than a CPU-second each.
#
# They are made by the compiler's wrapper of ar (gcc-ar) where there is one:
# ar itself loads every plugin in binutils' plugin folder at each start, and
# where clang is installed those are LLVM's, each loading all of libLLVM, 0.4
# of a CPU-second per archive; the wrapper names GCC's plugin alone, which
# loads at once. The archives are the same. (mingw-w64's ar loads the same
# folder's plugins.)
if(NOT ZK_RELEASE)
  foreach(lang C CXX)
    set(archiver "<CMAKE_AR>")
    if(CMAKE_${lang}_COMPILER_AR)
      set(archiver "${CMAKE_${lang}_COMPILER_AR}")
    endif()
    set(CMAKE_${lang}_ARCHIVE_CREATE "${archiver} --thin qcs <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "${archiver} --thin qs <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "")
  endforeach()
endif()
