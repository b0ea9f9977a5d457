# Installation: `cmake --install <build> --prefix P`, and the Debian packages
# (debian/, which installs through these rules with P = /usr, the programs
# in /usr/games and the sheet in /usr/share/games/asciidemo).
#
#   P/bin/asciidemo, asciidemo-fullscreen   launchers (packaging/launcher.sh.in)
#   P/bin/asciidemo-play, asciidemo-term,   the player, the terminal program,
#         asciidemo-record, asciidemo-serve   the recorder, the telnet server
#   P/libexec/asciidemo/                    the two SDL programs themselves
#   P/share/asciidemo/font8x8.ppm           the font sheet
#   P/share/man/man6/                       manual pages (gzip-compressed)
#   P/share/bash-completion/completions/    a completion file per program
#   P/share/doc/asciidemo/copyright         licence terms
#   P/share/doc/asciidemo/examples/         the telnet server as a user service
#   P/lib/systemd/system/                   the telnet server's systemd unit,
#                                           for P = /usr or /usr/local only
#   P/include/asciidemo/<module>/<name>.h   public headers of the modules
#   P/lib/libasciidemo_modules.a            the module library
#   P/lib/cmake/asciidemo/                  CMake package: asciidemo::modules
#   P/lib/pkgconfig/asciidemo.pc            pkg-config file
#
# Every path a launcher, asciidemo.pc or the CMake package uses is relative
# to its own folder, so an installed tree may be moved or unpacked elsewhere;
# the systemd units name the program by the path the installation gives it.
include(${PROJECT_SOURCE_DIR}/cmake/dirs.cmake)
include(CMakePackageConfigHelpers)

set(ASCIIDEMO_LIBEXEC_DIR "${CMAKE_INSTALL_LIBEXECDIR}/asciidemo")
set(ASCIIDEMO_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/asciidemo")
set(ASCIIDEMO_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/asciidemo")
set(ASCIIDEMO_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(ASCIIDEMO_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# Sets var to the path of folder `to` seen from folder `from`, both given
# relative to the installation prefix.
function(asciidemo_relative_path var from to)
  file(RELATIVE_PATH path "${CMAKE_INSTALL_PREFIX}/${from}"
       "${CMAKE_INSTALL_PREFIX}/${to}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# ---- Programs --------------------------------------------------------------

# The SDL programs read font8x8.ppm from their working directory: they are
# installed in libexec/asciidemo and started through launchers in bin that
# change to the sheet's folder first.
asciidemo_relative_path(ASCIIDEMO_LIBEXEC_FROM_BIN
  "${CMAKE_INSTALL_BINDIR}" "${ASCIIDEMO_LIBEXEC_DIR}")
foreach(program IN ITEMS asciidemo asciidemo-fullscreen)
  set(ASCIIDEMO_PROGRAM "${program}")
  configure_file("${ASCIIDEMO_PACKAGING_DIR}/launcher.sh.in"
                 "${PROJECT_BINARY_DIR}/launchers/${program}" @ONLY)
  install(PROGRAMS "${PROJECT_BINARY_DIR}/launchers/${program}"
          DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()
install(TARGETS asciidemo asciidemo-fullscreen
        RUNTIME DESTINATION "${ASCIIDEMO_LIBEXEC_DIR}")

# Our own programs need no working directory of their own (the player and
# the recorder find the sheet at ASCIIDEMO_DATA_FROM_BIN beside themselves,
# cmake/dirs.cmake).
install(TARGETS asciidemo-play asciidemo-term asciidemo-record asciidemo-serve
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The telnet server's systemd units, written at installation time with the
# program's path under the prefix of that installation (cmake/units.cmake):
# the system unit only where systemd reads system units, a user unit always
# as an example.
install(CODE "
  set(ASCIIDEMO_SERVE_FROM_PREFIX \"${CMAKE_INSTALL_BINDIR}/asciidemo-serve\")
  set(ASCIIDEMO_EXAMPLES_DIR \"${CMAKE_INSTALL_DOCDIR}/examples\")
  set(ASCIIDEMO_PACKAGING_DIR \"${ASCIIDEMO_PACKAGING_DIR}\")
  set(ASCIIDEMO_UNITS_BUILD_DIR \"${PROJECT_BINARY_DIR}/units\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/units.cmake\")
")

install(FILES "${PROJECT_SOURCE_DIR}/data/font8x8.ppm"
        DESTINATION "${ASCIIDEMO_DATA_DIR}")

# ---- Manual pages and licence ------------------------------------------------

# Compressed without name or date (gzip -n), so the bytes depend on the
# source alone; asciidemo-fullscreen's page is a link to asciidemo's.
set(ASCIIDEMO_MAN_PAGES asciidemo.6 asciidemo-play.6 asciidemo-term.6
    asciidemo-record.6 asciidemo-serve.6)
set(compressed "")
foreach(page IN LISTS ASCIIDEMO_MAN_PAGES)
  set(source "${PROJECT_SOURCE_DIR}/man/${page}")
  set(output "${PROJECT_BINARY_DIR}/man/${page}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND gzip -9 -n -c "${source}" > "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing manual page ${page}")
  list(APPEND compressed "${output}")
endforeach()
add_custom_target(asciidemo_man ALL DEPENDS ${compressed})
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/man")
file(CREATE_LINK asciidemo.6.gz
     "${PROJECT_BINARY_DIR}/man/asciidemo-fullscreen.6.gz" SYMBOLIC)
install(FILES ${compressed} "${PROJECT_BINARY_DIR}/man/asciidemo-fullscreen.6.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")

install(FILES "${ASCIIDEMO_PACKAGING_DIR}/copyright"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# ---- Bash completion -----------------------------------------------------------

# One file per program, named after it, where bash-completion loads it on
# first use: our programs' long options as their --help lists them, nothing
# for the two SDL programs, which take no arguments.
set(completions "")
foreach(program IN ITEMS asciidemo-play asciidemo-term asciidemo-record
                         asciidemo-serve)
  set(ASCIIDEMO_PROGRAM "${program}")
  configure_file("${ASCIIDEMO_PACKAGING_DIR}/bash-completion/options.in"
                 "${PROJECT_BINARY_DIR}/completions/${program}" @ONLY)
  list(APPEND completions "${PROJECT_BINARY_DIR}/completions/${program}")
endforeach()
foreach(program IN ITEMS asciidemo asciidemo-fullscreen)
  set(ASCIIDEMO_PROGRAM "${program}")
  configure_file("${ASCIIDEMO_PACKAGING_DIR}/bash-completion/no-arguments.in"
                 "${PROJECT_BINARY_DIR}/completions/${program}" @ONLY)
  list(APPEND completions "${PROJECT_BINARY_DIR}/completions/${program}")
endforeach()
install(FILES ${completions}
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# ---- The module library for other programs ---------------------------------

# One public header per module (scroll has two); internal headers beside the
# sources are not installed.
set(ASCIIDEMO_PUBLIC_HEADERS
  checker/checker.h
  font/font.h
  img/img.h
  scr/scr.h
  scroll/bigfont.h
  scroll/scroll.h
  sdldpy/sdldpy.h
  sdlkbd/sdlkbd.h
  seq/seq.h
  util/util.h
)
foreach(header IN LISTS ASCIIDEMO_PUBLIC_HEADERS)
  get_filename_component(module "${header}" DIRECTORY)
  install(FILES "${PROJECT_SOURCE_DIR}/src/${header}"
          DESTINATION "${ASCIIDEMO_INCLUDE_DIR}/${module}")
endforeach()

set_target_properties(asciidemo_modules PROPERTIES EXPORT_NAME modules)
install(TARGETS asciidemo_modules EXPORT asciidemoTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        INCLUDES DESTINATION "${ASCIIDEMO_INCLUDE_DIR}")
install(EXPORT asciidemoTargets NAMESPACE asciidemo::
        DESTINATION "${ASCIIDEMO_CMAKE_DIR}")
configure_package_config_file(
  "${ASCIIDEMO_PACKAGING_DIR}/asciidemoConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/asciidemoConfig.cmake"
  INSTALL_DESTINATION "${ASCIIDEMO_CMAKE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/package/asciidemoConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/asciidemoConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/asciidemoConfigVersion.cmake"
        DESTINATION "${ASCIIDEMO_CMAKE_DIR}")

file(RELATIVE_PATH ASCIIDEMO_PREFIX_FROM_PKGCONFIG
  "${CMAKE_INSTALL_PREFIX}/${ASCIIDEMO_PKGCONFIG_DIR}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" ASCIIDEMO_PREFIX_FROM_PKGCONFIG
       "${ASCIIDEMO_PREFIX_FROM_PKGCONFIG}")
configure_file("${ASCIIDEMO_PACKAGING_DIR}/asciidemo.pc.in"
               "${PROJECT_BINARY_DIR}/package/asciidemo.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/asciidemo.pc"
        DESTINATION "${ASCIIDEMO_PKGCONFIG_DIR}")
