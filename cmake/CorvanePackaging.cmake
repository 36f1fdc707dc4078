# What `cmake --install` puts where, and the Debian package built from the
# same rules (`cmake --build build --target package`, or `cpack -G DEB` in
# the build folder).
#
# Components:
#   runtime  the three programs in bin/, define.ecf in share/corvane-utility/,
#            desktop entry, icons, metainfo, manual pages, doc, dissector
#   folder   cfg/define.ecf beside the programs: a program folder of its own
#            (a plain `cmake --install`; not in the package)
#   capable  the copies in libexec/corvane-utility/ that the package's
#            postinst gives the network capabilities (package only)

set(CORVANE_RELEASE "2.10.05") # the version the About box shows
set(CORVANE_PACKAGE_REVISION "1")
set(CORVANE_PACKAGE_DIR "${CMAKE_BINARY_DIR}/packaging")
set(CORVANE_SHARE "share/corvane-utility")
set(CORVANE_DOC "share/doc/corvane-utility")

foreach(program corvane-utility corvane-cli corvane-ecf)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT runtime)
  endif()
endforeach()
foreach(program corvane-utility corvane-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION libexec/corvane-utility
      COMPONENT capable EXCLUDE_FROM_ALL)
  endif()
endforeach()

set(seed "${PROJECT_SOURCE_DIR}/cfg/define.ecf")
install(FILES "${seed}" DESTINATION "${CORVANE_SHARE}" COMPONENT runtime)
install(FILES "${seed}" DESTINATION bin/cfg COMPONENT folder)

set(src "${PROJECT_SOURCE_DIR}/packaging")
install(FILES "${src}/com.ostrel.CorvaneUtility.desktop" DESTINATION share/applications
  COMPONENT runtime)
install(FILES "${src}/com.ostrel.CorvaneUtility.metainfo.xml" DESTINATION share/metainfo
  COMPONENT runtime)
install(FILES "${src}/copyright" DESTINATION "${CORVANE_DOC}" COMPONENT runtime)

# Wireshark reads Lua plugins from lib/<multiarch>/wireshark/plugins.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(wireshark_plugins "lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins")
else()
  set(wireshark_plugins "lib/wireshark/plugins")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/tools/dissector/corvane.lua" DESTINATION "${wireshark_plugins}"
  COMPONENT runtime)

# Generated files: gzipped changelog and manual pages, the rendered icons.
set(generated)
set(gz "${CORVANE_PACKAGE_DIR}/changelog.Debian.gz")
add_custom_command(OUTPUT "${gz}"
  COMMAND ${CMAKE_COMMAND} -E copy "${src}/changelog" "${CORVANE_PACKAGE_DIR}/changelog.Debian"
  COMMAND gzip -9nf "${CORVANE_PACKAGE_DIR}/changelog.Debian"
  DEPENDS "${src}/changelog" VERBATIM)
list(APPEND generated "${gz}")
install(FILES "${gz}" DESTINATION "${CORVANE_DOC}" COMPONENT runtime)

set(man "${CORVANE_PACKAGE_DIR}/man")
add_custom_command(OUTPUT "${man}/corvane-utility.1.gz"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${man}"
  COMMAND ${CMAKE_COMMAND} -E copy "${src}/man/corvane-utility.1" "${man}/corvane-utility.1"
  COMMAND gzip -9nf "${man}/corvane-utility.1"
  DEPENDS "${src}/man/corvane-utility.1" VERBATIM)
list(APPEND generated "${man}/corvane-utility.1.gz")

# The command-line programs' pages come from their --help (help2man).
find_program(HELP2MAN help2man)
set(summary_corvane-cli "the Corvane Utility on the command line")
set(summary_corvane-ecf "read and write the settings file define.ecf")
foreach(program corvane-cli corvane-ecf)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(NOT HELP2MAN)
    message(STATUS "help2man not found: no manual page for ${program}")
    continue()
  endif()
  set(wrapper "${CORVANE_PACKAGE_DIR}/help-of-${program}.sh")
  file(READ "${src}/man/help_of.sh.in" template)
  string(REPLACE "@PROGRAM@" "$<TARGET_FILE:${program}>" template "${template}")
  file(GENERATE OUTPUT "${wrapper}" CONTENT "${template}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  string(TOUPPER "${program}" upper)
  add_custom_command(OUTPUT "${man}/${program}.1.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${man}"
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--version-string=${CORVANE_RELEASE}"
      "--name=${summary_${program}}" "--output=${man}/${program}.1" "${wrapper}"
    # help2man names the page after the wrapper it ran.
    COMMAND sed -i "s/help-of-${program}.sh/${program}/g; s/HELP-OF-${upper}.SH/${upper}/g"
      "${man}/${program}.1"
    COMMAND gzip -9nf "${man}/${program}.1"
    DEPENDS ${program} "${src}/man/help_of.sh.in" VERBATIM)
  list(APPEND generated "${man}/${program}.1.gz")
endforeach()
set(pages)
foreach(file IN LISTS generated)
  if(file MATCHES "\\.1\\.gz$")
    list(APPEND pages "${file}")
  endif()
endforeach()
install(FILES ${pages} DESTINATION share/man/man1 COMPONENT runtime)

# The icon is the skin's emblem, painted by the skin's own code.
if(TARGET corvane_gui)
  add_executable(corvane-icon "${src}/icon/corvane_icon.cpp")
  target_link_libraries(corvane-icon PRIVATE corvane_gui corvane_warnings)
  set(icons "${CORVANE_PACKAGE_DIR}/icons")
  add_custom_command(OUTPUT "${icons}/scalable/apps/corvane-utility.svg"
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:corvane-icon> "${icons}"
    DEPENDS corvane-icon VERBATIM)
  list(APPEND generated "${icons}/scalable/apps/corvane-utility.svg")
  install(DIRECTORY "${icons}/" DESTINATION share/icons/hicolor COMPONENT runtime)
endif()
add_custom_target(corvane-package-files ALL DEPENDS ${generated})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-utility)
set(CPACK_PACKAGE_VERSION "${CORVANE_RELEASE}")
set(CPACK_PACKAGE_VENDOR Ostrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage the Ethernet switches on the local network")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime capable)
set(CPACK_DEBIAN_PACKAGE_NAME corvane-utility)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CORVANE_PACKAGE_REVISION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Corvane Utility maintainers <corvane@ostrel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane Utility discovers the managed Ethernet switches on every local
adapter over their UDP management protocol and shows them in one table. It
configures them, changes their passwords, refreshes their DHCP leases,
upgrades their firmware over TFTP, watches a Monitor List for liveness and
receives traps. corvane-cli does the same without a window.
.
Members of the group corvane run it with CAP_NET_RAW (IGMP group reports)
and CAP_NET_ADMIN (static neighbour entries for upgrades).")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared libraries' dependencies are added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${src}/debian/postinst;${src}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
