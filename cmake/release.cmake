# The Debian package of the program (cpack -G DEB; scripts/release makes it
# from a stamped release build), and the checks of a stamped release build.

# A release build refuses the development placeholders: it names every
# setting that is missing instead of shipping one.
if(ZK_RELEASE)
  set(missing "")
  if(NOT ZK_BUILD_VERSION MATCHES "^v[0-9]+\\.[0-9]+\\.[0-9]+$")
    list(APPEND missing "ZK_BUILD_VERSION (vX.Y.Z, got \"${ZK_BUILD_VERSION}\")")
  endif()
  foreach(stamp ZK_BUILD_COMMIT ZK_BUILD_DATE)
    if("${${stamp}}" STREQUAL "")
      list(APPEND missing ${stamp})
    endif()
  endforeach()
  if(NOT ZK_BUILD_CHANNEL MATCHES "^(release|dev)$")
    list(APPEND missing "ZK_BUILD_CHANNEL (release or dev)")
  endif()
  # Each setting with the placeholder a development build carries.
  foreach(setting
      "ZK_GATEWAY_DOMAIN=gateway.zendro.example"
      "ZK_GATEWAY_API_KEY="
      "ZK_UPDATE_DEFAULT_BASE=https://downloads.zendro-agent.invalid/agent/desktop"
      "ZK_PLATFORM_SERVER_URL=https://api.zendro.example")
    string(REPLACE "=" ";" pair "${setting}")
    list(GET pair 0 name)
    string(LENGTH "${name}=" skip)
    string(SUBSTRING "${setting}" ${skip} -1 placeholder)
    string(STRIP "${${name}}" value)
    if(value STREQUAL "" OR value STREQUAL placeholder)
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR ZK_SANITIZE)
    list(APPEND missing "CMAKE_BUILD_TYPE=Release without ZK_SANITIZE")
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "a release build needs: ${missing}")
  endif()
endif()

# The package holds what the install rules install (the program, its menu
# entry and icon) and nothing else; installing builds nothing more.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
string(REGEX REPLACE "^v" "" zk_package_version "${ZK_BUILD_VERSION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zendro-agent)
set(CPACK_PACKAGE_VERSION "${zk_package_version}")
set(CPACK_PACKAGE_VENDOR "Zendro")
set(CPACK_PACKAGE_CONTACT "Zendro <support@zendro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZENDRO Agent, a desktop study assistant")
set(CPACK_PACKAGE_DESCRIPTION
    "A chat with an AI agent for the users of an online exam-preparation platform, with local "
    "chat history, memory, a knowledge base, notes, vocabulary flashcards and a study coach.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The runtime libraries, by the names of the system the package is built on,
# and poppler's encoding tables: the text of PDFs whose CJK fonts are not
# embedded needs them, and libpoppler only recommends them, so an install
# without recommended packages would have none.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "poppler-data")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
