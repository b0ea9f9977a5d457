# Where an installation puts the programs and their data, relative to the
# prefix, and the data folder as the programs see it from their own folder.
# Included by each folder that needs them (GNUInstallDirs sets some in the
# including scope only). The Debian package installs as a game (debian/rules):
#   -DCMAKE_INSTALL_BINDIR=games -DASCIIDEMO_DATA_DIR=share/games/asciidemo
include(GNUInstallDirs)

set(ASCIIDEMO_DATA_DIR "${CMAKE_INSTALL_DATADIR}/asciidemo" CACHE STRING
    "Folder of the font sheet, relative to the installation prefix")

# The data folder seen from the programs' folder (../share/asciidemo unless
# changed), which the launchers and the font sheet's lookup use.
file(RELATIVE_PATH ASCIIDEMO_DATA_FROM_BIN
     "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${ASCIIDEMO_DATA_DIR}")
