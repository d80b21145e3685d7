# `make package` (cpack in the build folder): Debian packages of the install components.
#   fmt-corkrnl-plugin      the module; needs only the C and C++ run-time, suggests the
#                           stand-in host, since a real host brings its own libraries
#   vyx-standin-host        libVYXkrnl.so, libcorkrnl.so and vyx
#   fmt-corkrnl-plugin-dev  headers and the CMake package config
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fmt-corkrnl-plugin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "fmt_corkrnl_plugin developers")
set(CPACK_PACKAGE_CONTACT "fmt_corkrnl_plugin developers <fmt-corkrnl-plugin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "{fmt} formatting for VYX scripts")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL module standin dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME fmt-corkrnl-plugin)
set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME vyx-standin-host)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME fmt-corkrnl-plugin-dev)
set(CPACK_COMPONENT_MODULE_DESCRIPTION
  "{fmt} formatting for VYX scripts\n The plug-in module fmt_corkrnl_plugin.so: fmt, print, println, vprint,\n vprintln, hex and unhex for scripts of the VYX host.")
set(CPACK_COMPONENT_STANDIN_DESCRIPTION
  "stand-in VYX host run-time and the vyx command\n libVYXkrnl.so and libcorkrnl.so in a private folder, and vyx, which loads\n the module and runs calls written in the host's notation.")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "headers and CMake config for hosts of fmt_corkrnl_plugin\n The host-interface headers and a package config for find_package.")

# The run-time's dependencies come from dpkg-shlibdeps. The module's host libraries belong
# to no package: the host loads them before the module.
set(CPACK_DEBIAN_MODULE_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MODULE_PACKAGE_SUGGESTS vyx-standin-host)
set(CPACK_DEBIAN_STANDIN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_STANDIN_PACKAGE_DEPENDS "fmt-corkrnl-plugin (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "fmt-corkrnl-plugin (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

include(CPack)
