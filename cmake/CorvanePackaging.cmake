# What `cmake --install` puts where. The Debian package is built from the
# same rules by dpkg-buildpackage (debian/rules installs the runtime
# component); debian/changelog is the one place its version lives.
#
# Components:
#   runtime  the three programs in bin/, the network helper in
#            libexec/corvane-utility/, define.ecf in share/corvane-utility/,
#            desktop entry, icons, metainfo, manual pages, bash completion,
#            dissector, monitoring/ (Prometheus rules, Grafana dashboard)
#   folder   cfg/define.ecf beside the programs: a program folder of its own
#            (a plain `cmake --install`; not in the package)

# The version of debian/changelog (upstream part), as project() read it.
set(CORVANE_RELEASE "${PROJECT_VERSION}")
set(CORVANE_PACKAGE_DIR "${CMAKE_BINARY_DIR}/packaging")
set(CORVANE_SHARE "share/corvane-utility")

foreach(program corvane-utility corvane-cli corvane-ecf)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT runtime)
  endif()
endforeach()
# The programs look for it beside themselves, then here.
install(TARGETS corvane-net-helper RUNTIME DESTINATION libexec/corvane-utility COMPONENT runtime)

set(seed "${PROJECT_SOURCE_DIR}/cfg/define.ecf")
install(FILES "${seed}" DESTINATION "${CORVANE_SHARE}" COMPONENT runtime)
install(FILES "${seed}" DESTINATION bin/cfg COMPONENT folder)

set(src "${PROJECT_SOURCE_DIR}/packaging")
install(FILES "${src}/com.ostrel.CorvaneUtility.desktop" DESTINATION share/applications
  COMPONENT runtime)
install(FILES "${src}/com.ostrel.CorvaneUtility.metainfo.xml" DESTINATION share/metainfo
  COMPONENT runtime)
install(FILES "${src}/bash-completion/corvane-cli"
  DESTINATION share/bash-completion/completions COMPONENT runtime)
# Prometheus rules with their promtool tests and a Grafana dashboard, for
# the operator to copy into place.
install(DIRECTORY "${src}/monitoring/" DESTINATION "${CORVANE_SHARE}/monitoring" COMPONENT runtime)

# Wireshark reads Lua plugins from lib/<multiarch>/wireshark/plugins.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(wireshark_plugins "lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins")
else()
  set(wireshark_plugins "lib/wireshark/plugins")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/tools/dissector/corvane.lua" DESTINATION "${wireshark_plugins}"
  COMPONENT runtime)

# Generated files: manual pages and the rendered icons. The pages stay
# uncompressed here; the package build compresses them (dh_compress).
set(generated)
set(man "${CORVANE_PACKAGE_DIR}/man")
add_custom_command(OUTPUT "${man}/corvane-utility.1"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${man}"
  COMMAND ${CMAKE_COMMAND} -E copy "${src}/man/corvane-utility.1" "${man}/corvane-utility.1"
  DEPENDS "${src}/man/corvane-utility.1" VERBATIM)
list(APPEND generated "${man}/corvane-utility.1")

# The command-line programs' pages come from their --help (help2man), each
# subcommand's help included, with the sections of packaging/man/*.h2m.
# help2man dates them from SOURCE_DATE_EPOCH when it is set, as in the
# package build, so two builds give the same pages.
find_program(HELP2MAN help2man)
find_package(Python3 COMPONENTS Interpreter)
set(summary_corvane-cli "the Corvane Utility on the command line")
set(summary_corvane-ecf "read and write the settings file define.ecf")
foreach(program corvane-cli corvane-ecf)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(NOT HELP2MAN OR NOT Python3_Interpreter_FOUND)
    message(STATUS "help2man or python3 not found: no manual page for ${program}")
    continue()
  endif()
  set(wrapper "${CORVANE_PACKAGE_DIR}/help-of-${program}.sh")
  file(READ "${src}/man/help_of.sh.in" template)
  string(REPLACE "@PROGRAM@" "$<TARGET_FILE:${program}>" template "${template}")
  file(GENERATE OUTPUT "${wrapper}" CONTENT "${template}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  set(include "${CORVANE_PACKAGE_DIR}/${program}.h2m")
  string(TOUPPER "${program}" upper)
  add_custom_command(OUTPUT "${man}/${program}.1"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${man}"
    COMMAND Python3::Interpreter "${src}/man/subcommand_help.py" "${wrapper}" ${program}
      "${src}/man/${program}.h2m" "${include}"
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr "--version-string=${CORVANE_RELEASE}"
      "--name=${summary_${program}}" "--include=${include}" "--output=${man}/${program}.1"
      "${wrapper}"
    # help2man names the page after the wrapper it ran.
    COMMAND sed -i "s/help-of-${program}.sh/${program}/g; s/HELP-OF-${upper}.SH/${upper}/g"
      "${man}/${program}.1"
    DEPENDS ${program} "${src}/man/help_of.sh.in" "${src}/man/subcommand_help.py"
      "${src}/man/${program}.h2m" VERBATIM)
  list(APPEND generated "${man}/${program}.1")
endforeach()
set(pages)
foreach(file IN LISTS generated)
  if(file MATCHES "\\.1$")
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
