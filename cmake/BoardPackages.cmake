# Debian packages (make package, or cpack in a build directory), one per
# install component:
#   liblumo1      component liblumo: libLumo.so.1
#   liblumo-dev   component lumo_dev: header, libLumo.so, pkg-config file,
#                 CMake package, lumoctl
#   tavio-driver  component daemon: Tavio_Driver, the default configuration,
#                 the tmpfiles.d entry for Config/, the udev rules, the
#                 autostart entry and the user unit
# Run-time dependencies come from dpkg-shlibdeps; the packages that share
# libLumo depend on exactly this version of liblumo1.
# Packages carry the build's install prefix: configure with
# -DCMAKE_INSTALL_PREFIX=/usr to build them (the Makefile's package target
# does).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavio-driver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BOARD_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
# board_config only serves installs straight onto a system.
set(CPACK_COMPONENTS_ALL liblumo lumo_dev daemon)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps finds libLumo.so.1, which the daemon needs, in the build tree.
get_target_property(_lumo_dir Lumo BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_lumo_dir})

set(CPACK_DEBIAN_LIBLUMO_PACKAGE_NAME liblumo1)
set(CPACK_DEBIAN_LIBLUMO_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBLUMO_PACKAGE_CONTROL_EXTRA ${BOARD_DEB_LIB_TRIGGERS})
set(CPACK_DEBIAN_LIBLUMO_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A shlibs file, so that packages built against libLumo depend on liblumo1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBLUMO_DESCRIPTION
    "libLumo: optical touch screens over Linux hidraw
A C library for the board's touch screens: enumeration, the command
protocol in HID feature reports, touch callbacks, parameter sections and
calibration.")

set(CPACK_DEBIAN_LUMO_DEV_PACKAGE_NAME liblumo-dev)
set(CPACK_DEBIAN_LUMO_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LUMO_DEV_DEPENDS liblumo)
# lumo.pc names libudev as a private requirement.
set(CPACK_DEBIAN_LUMO_DEV_PACKAGE_DEPENDS "libudev-dev")
set(CPACK_DEBIAN_LUMO_DEV_DESCRIPTION
    "libLumo: development files
The C header, the pkg-config file and the CMake package of libLumo, and
lumoctl, its command-line tool.")

set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME tavio-driver)
set(CPACK_DEBIAN_DAEMON_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_DAEMON_DEPENDS liblumo)
# The postinst sets up Config/ with systemd-tmpfiles.
set(CPACK_DEBIAN_DAEMON_PACKAGE_DEPENDS "systemd | systemd-standalone-tmpfiles")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA ${BOARD_DEB_DAEMON_SCRIPTS})
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_DAEMON_DESCRIPTION
    "Tavio board driver for the X11 desktop
Receives the board's touches and moves and clicks the X pointer; runs the
on-screen calibration and keeps the whiteboard software informed. Starts
with the desktop session as the logged-in user.")

include(CPack)
