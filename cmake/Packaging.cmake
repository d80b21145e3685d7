# `make package` (cpack in the build folder): Debian packages of the install components.
#   fmt-corkrnl-plugin      the module; needs only the C and C++ run-time, suggests the
#                           stand-in host, since a real host brings its own libraries
#   vyx-standin-host        libVYXkrnl.so, libcorkrnl.so and vyx
#   fmt-corkrnl-plugin-dev  headers and the CMake package config
# The module and -dev are Multi-Arch: same (their files sit in the multiarch library
# folder or are the same on every architecture), so a cross-building embedder installs
# them for two architectures; vyx-standin-host, with /usr/bin/vyx, is not.
# Reproducible: cpack dates every file SOURCE_DATE_EPOCH, which the changelog's latest
# entry gives where it is not set (the build itself writes no date and no build path).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fmt-corkrnl-plugin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "fmt_corkrnl_plugin developers")
# The maintainer is the one who signed the changelog's latest entry.
file(STRINGS ${VYX_CHANGELOG} VYX_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
if(NOT VYX_CHANGELOG_TRAILER MATCHES "^ -- ([^<]+ <[^>]+@[^>]+>)  ")
  message(FATAL_ERROR "${VYX_CHANGELOG}: no ' -- Name <address>  date' line")
endif()
set(CPACK_PACKAGE_CONTACT "${CMAKE_MATCH_1}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL module standin dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME fmt-corkrnl-plugin)
set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME vyx-standin-host)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME fmt-corkrnl-plugin-dev)
# The first line is the package's summary; CPack starts each further line with a blank and
# turns an empty one into the paragraph mark " .". No CPACK_PACKAGE_DESCRIPTION_SUMMARY:
# CPack would put it before each of these as a second, shared summary.
set(CPACK_DEBIAN_MODULE_DESCRIPTION [[
{fmt} formatting and hexadecimal functions for VYX scripts
The plug-in module fmt_corkrnl_plugin.so for the VYX scripting host. Its one
export, PKG_Init, registers seven script functions: fmt, print and println
format values with the {fmt} replacement-field language and return or write
the text; vprint and vprintln write values separated by blanks; hex and unhex
convert between bytes and upper-case hexadecimal digits.

Numbers and strings reach {fmt} as they are, a real can be shown as a date, and
every other host value (tables, matrices, graphs, objects and so on) is written
in the host language's literal notation. Host text is GB18030.

The host brings the run-time libraries libVYXkrnl.so and libcorkrnl.so that
the module imports its services from; vyx-standin-host has stand-ins of them
for trying the module without a VYX host.]])
set(CPACK_DEBIAN_STANDIN_DESCRIPTION [[
stand-in VYX host run-time and the vyx command for fmt_corkrnl_plugin
Stand-ins for the two VYX host run-time libraries that the module
fmt_corkrnl_plugin.so imports its services from, libVYXkrnl.so and
libcorkrnl.so, kept in the private folder vyx/standin of the library folder,
where they cannot shadow a real host's libraries.

The command vyx loads the module and runs calls of its functions written in
the host language's literal notation, from its arguments, from a file or at
an interactive prompt with line editing and history. It converts between the
locale's encoding and the host's GB18030.]])
set(CPACK_DEBIAN_DEV_DESCRIPTION [[
headers and CMake package config for hosts of fmt_corkrnl_plugin
The C interface a host program uses to load the module fmt_corkrnl_plugin.so
and call its functions: the value cells, the host services the module
imports, the layouts of host records and the module's version notes, as
headers in /usr/include/vyx/host.

A package config lets CMake projects find it with
find_package(fmt_corkrnl_plugin), with imported targets for the headers,
the installed module and the host libraries that must stay loaded with it.]])

# Debian's documentation files of each package: the copyright in the machine-readable
# format and the changelog the version comes from. Installed by the packages only.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${VYX_CHANGELOG} ${PROJECT_BINARY_DIR}/debian/changelog
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${VYX_CHANGELOG} VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component module standin dev)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The run-time's dependencies come from dpkg-shlibdeps. The module's host libraries belong
# to no package: the host loads them before the module.
set(CPACK_DEBIAN_MODULE_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MODULE_PACKAGE_SUGGESTS vyx-standin-host)
set(CPACK_DEBIAN_STANDIN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_STANDIN_PACKAGE_DEPENDS "fmt-corkrnl-plugin (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "fmt-corkrnl-plugin (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# CPack has no variable for the Multi-Arch field: it writes the Priority value as it is,
# and the field rides on that line.
foreach(component MODULE DEV)
  set(CPACK_DEBIAN_${component}_PACKAGE_PRIORITY "optional\nMulti-Arch: same")
endforeach()

include(CPack)
