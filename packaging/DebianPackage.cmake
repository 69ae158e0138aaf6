# `cpack -G DEB` in the build folder makes orvanel_VERSION-REVISION_ARCH.deb: the programs and
# the simulated bridges in /usr/bin, stripped, with what a Debian package carries beside them.
# Only what the install rules name goes in, and no test or benchmark has one.

# The package's version is the newest entry of its changelog; its upstream part must be the
# project's version, and the part after the dash is the Debian revision.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^orvanel \\(([^-]+)-([^)]+)\\) ")
    message(FATAL_ERROR "packaging/changelog does not start with 'orvanel (VERSION-REVISION)'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog's newest entry is ${CMAKE_MATCH_1}, "
                        "the project is ${PROJECT_VERSION}: add an entry")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})

# /usr/share/doc/orvanel: the changelog, and the copyright in Debian's machine-readable form,
# its licence text taken from LICENSE.
set(doc ${PROJECT_BINARY_DIR}/doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${doc}/changelog.Debian @ONLY)
compressed_copy(${doc}/changelog.Debian ${doc}/changelog.Debian.gz)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " ORVANEL_LICENSE_TEXT "${license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${doc}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${doc}/changelog.Debian.gz ${doc}/copyright DESTINATION share/doc/orvanel)

set(CPACK_PACKAGE_NAME orvanel)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find, configure and upgrade CAN-Ethernet bridges")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanel finds the CAN-Ethernet bridges on the local network, reads and
changes their settings, picks the bridge that this PC's other CAN software
uses, and upgrades a bridge's firmware through its Ethernet boot loader.
orvanelctl does the same from a terminal or a script. The package also holds
orvanel-bridge-sim, which plays bridges and their boot loader for trying the
programs in a network namespace.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANEL_CONTACT})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVANEL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The debug symbols stay out of the package.
set(CPACK_STRIP_FILES ON)
# setcap, for the right to ports 67 and 69 that the post-install step grants.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcap2-bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
