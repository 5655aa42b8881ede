# The Windows program's resources: its icon (made from the page's PNG, 16 to
# 256 pixels), its manifest and its version information, compiled by windres.
find_program(ZK_CONVERT convert)
if(NOT ZK_CONVERT)
  message(FATAL_ERROR "ImageMagick's convert is needed to make the Windows program's icon")
endif()
enable_language(RC)

# Writes the manifest and the resource script into DIR with the build's
# version stamp.
function(zk_write_windows_resources dir)
  # Windows wants four numbers; a version outside vX.Y.Z (a development
  # build's) counts as 0.0.0.
  set(zk_rc_version "${ZK_BUILD_VERSION}")
  set(numbers 0 0 0)
  if(zk_rc_version MATCHES "^v?([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  endif()
  list(APPEND numbers 0)
  list(JOIN numbers "," zk_rc_commas)
  list(JOIN numbers "." zk_rc_dotted)
  set(src ${PROJECT_SOURCE_DIR}/clients/agent/desktop/resources)
  set(zk_rc_icon ${dir}/zendro-agent.ico)
  set(zk_rc_manifest ${dir}/zendro-agent.exe.manifest)
  configure_file(${src}/zendro-agent.exe.manifest.in ${zk_rc_manifest} @ONLY)
  configure_file(${src}/zendro-agent.rc.in ${dir}/zendro-agent.rc @ONLY)
endfunction()

# Gives TARGET the resources.
function(zk_windows_resources target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(png ${PROJECT_SOURCE_DIR}/clients/agent/desktop/frontend/public/icon.png)
  add_custom_command(
    OUTPUT ${dir}/zendro-agent.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${ZK_CONVERT} ${png} -define icon:auto-resize=256,128,64,48,32,16
            ${dir}/zendro-agent.ico
    DEPENDS ${png}
    COMMENT "Making the Windows program's icon"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/zendro-agent.rc)
  set_source_files_properties(${dir}/zendro-agent.rc PROPERTIES GENERATED ON
    OBJECT_DEPENDS "${dir}/zendro-agent.ico;${dir}/zendro-agent.exe.manifest")
  # The version stamp is a setting of a package folder configured after
  # this one: the script is written once every folder is in. A deferred
  # call reads its arguments when it runs, so the folder goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] \
    CALL zk_write_windows_resources [[${dir}]])")
endfunction()
