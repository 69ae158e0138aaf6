# `cpack -G DEB` in the build folder makes orvanel_VERSION_ARCH.deb: the program and the
# simulated bridges in /usr/bin, the desktop entry and its icon. Only what the install rules
# name goes in, and no test or benchmark has one.
set(CPACK_PACKAGE_NAME orvanel)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find, configure and upgrade CAN-Ethernet bridges")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanel finds the CAN-Ethernet bridges on the local network, reads and
changes their settings, picks the bridge that this PC's other CAN software
uses, and upgrades a bridge's firmware through its Ethernet boot loader. The
package also holds orvanel-bridge-sim, which plays bridges and their boot
loader for trying the program in a network namespace.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER Velmora)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap, for the right to ports 67 and 69 that the post-install step grants.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcap2-bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
