# Installation and packaging: `cmake --install <build> --prefix P` and
# `cpack -G DEB` in a build folder.
#
#   P/bin/asciidemo, asciidemo-fullscreen   launchers (packaging/launcher.sh.in)
#   P/bin/asciidemo-play, asciidemo-term,   the player, the terminal program,
#         asciidemo-record, asciidemo-serve   the recorder, the telnet server
#   P/libexec/asciidemo/                    the two SDL programs themselves
#   P/share/asciidemo/font8x8.ppm           the font sheet
#   P/share/man/man6/                       manual pages (gzip-compressed)
#   P/share/doc/asciidemo/copyright         licence terms
#   P/lib/systemd/system/                   the telnet server's systemd unit
#   P/include/asciidemo/<module>/<name>.h   public headers of the modules
#   P/lib/libasciidemo_modules.a            the module library
#   P/lib/cmake/asciidemo/                  CMake package: asciidemo::modules
#   P/lib/pkgconfig/asciidemo.pc            pkg-config file
#
# Every path a launcher, asciidemo.pc or the CMake package uses is relative
# to its own folder, so an installed tree may be moved or unpacked elsewhere.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ASCIIDEMO_DATA_DIR "${CMAKE_INSTALL_DATADIR}/asciidemo")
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
asciidemo_relative_path(ASCIIDEMO_DATA_FROM_BIN
  "${CMAKE_INSTALL_BINDIR}" "${ASCIIDEMO_DATA_DIR}")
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
# the recorder find the sheet at ../share/asciidemo beside themselves).
install(TARGETS asciidemo-play asciidemo-term asciidemo-record asciidemo-serve
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The telnet server's systemd unit (/usr/lib/systemd/system in the Debian
# package); it names the program without a folder, for systemd's search
# path.
install(FILES "${ASCIIDEMO_PACKAGING_DIR}/asciidemo-serve.service"
        DESTINATION "lib/systemd/system")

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

# ---- Debian package ------------------------------------------------------------

set(CPACK_PACKAGE_NAME asciidemo)
set(CPACK_PACKAGE_VENDOR "asciidemo maintainers")
set(CPACK_PACKAGE_CONTACT
    "asciidemo maintainers <maintainers@users.noreply.c-seed-3ebe1200.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time text-mode graphics demo over SDL 1.2")
set(CPACK_PACKAGE_DESCRIPTION
    "asciidemo composes, frame after frame, sliding checkerboards of \
characters, a circling block logo and a scroller of big block letters on an \
80 x 60 grid of character cells, and shows the grid through an 8 x 8 bitmap \
font in a 640 x 480 window or on the full screen; asciidemo-play plays the \
same frames at a steady rate in a window of any whole-number scale, \
asciidemo-term plays them live in a text terminal, asciidemo-serve \
streams them live over telnet to many viewers' terminals at once (with a \
systemd unit) and asciidemo-record writes them as an animated GIF or as \
PPM files. The package also holds the demo's C-style \
module library (images with PNM files, a text canvas, a bitmap font) with \
its headers, a CMake package and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
