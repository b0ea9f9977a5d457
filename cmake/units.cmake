# Run by `cmake --install` (see install.cmake, which sets the ASCIIDEMO_
# variables): the telnet server's systemd units, naming the program by its
# path under this installation's prefix, for systemd wants an absolute
# ExecStart= and its own search path has no /usr/games.
#
# The system unit goes to <prefix>/lib/systemd/system for the prefixes whose
# units systemd reads, /usr and /usr/local; elsewhere (a home prefix) there
# is nothing to register it with, and the user unit in the examples folder
# is the way to run the server (the README says how).
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")
set(ASCIIDEMO_SERVE "${prefix}/${ASCIIDEMO_SERVE_FROM_PREFIX}")
foreach(kind IN ITEMS system user)
  configure_file("${ASCIIDEMO_PACKAGING_DIR}/asciidemo-serve.${kind}.service.in"
                 "${ASCIIDEMO_UNITS_BUILD_DIR}/${kind}/asciidemo-serve.service"
                 @ONLY)
endforeach()
file(INSTALL "${ASCIIDEMO_UNITS_BUILD_DIR}/user/asciidemo-serve.service"
     DESTINATION "${prefix}/${ASCIIDEMO_EXAMPLES_DIR}")
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  file(INSTALL "${ASCIIDEMO_UNITS_BUILD_DIR}/system/asciidemo-serve.service"
       DESTINATION "${prefix}/lib/systemd/system")
else()
  message(STATUS "Not installing the system unit asciidemo-serve.service: "
          "systemd reads none under ${prefix}; a user unit is in "
          "${prefix}/${ASCIIDEMO_EXAMPLES_DIR}")
endif()
