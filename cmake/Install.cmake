# What `cmake --install` lays out, in three components that the packages follow:
#   module   the module in the plug-in folder, and the README
#   standin  the stand-in host libraries and vyx with its man page
#   dev      the host-interface headers and the package config for find_package
# Installed binaries carry no run path into the build tree; vyx's own is relative.
include(CMakePackageConfigHelpers)

install(TARGETS fmt_corkrnl_plugin
  LIBRARY DESTINATION ${VYX_PLUGIN_DIR} COMPONENT module)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT module)

# Kept out of the system's library folder: a real VYX host brings libraries of the same names.
install(TARGETS VYXkrnl corkrnl
  LIBRARY DESTINATION ${VYX_STANDIN_DIR} COMPONENT standin)
if(TARGET vyx)
  file(RELATIVE_PATH vyx_to_standin ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${VYX_STANDIN_DIR})
  set_target_properties(vyx PROPERTIES INSTALL_RPATH "$ORIGIN/${vyx_to_standin}")
  install(TARGETS vyx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT standin)
  # Compressed as Debian installs manual pages; man reads either.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/vyx.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/vyx.1 ${PROJECT_BINARY_DIR}/man/vyx.1
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/vyx.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/vyx.1 VERBATIM)
  add_custom_target(vyx_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/man/vyx.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/vyx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT standin)
endif()

# The headers include one another as "host/...": the include folder is include/vyx.
install(DIRECTORY host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vyx/host COMPONENT dev
  FILES_MATCHING PATTERN "*.h")
set(VYX_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fmt_corkrnl_plugin)
set(VYX_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/vyx)
set(VYX_MODULE_FILE ${VYX_PLUGIN_DIR}/fmt_corkrnl_plugin.so)
configure_package_config_file(cmake/fmt_corkrnl_pluginConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fmt_corkrnl_pluginConfig.cmake
  INSTALL_DESTINATION ${VYX_CONFIG_DIR}
  PATH_VARS VYX_INCLUDE_DIR VYX_MODULE_FILE)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fmt_corkrnl_pluginConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/fmt_corkrnl_pluginConfig.cmake
              ${PROJECT_BINARY_DIR}/fmt_corkrnl_pluginConfigVersion.cmake
  DESTINATION ${VYX_CONFIG_DIR} COMPONENT dev)
