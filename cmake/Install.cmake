# Installs Ferrowick as a desktop program (the executable, its launcher, its
# icon in every size, its AppStream metadata, the Intel HEX file type and
# its manual page), packs it
# as a Debian package with `cpack -G DEB`, and checks an installation and
# the package in a test.
include(GNUInstallDirs)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH FERROWICK_SOURCE_ROOT)
set(FERROWICK_PACKAGING_DIR ${FERROWICK_SOURCE_ROOT}/packaging)

# The application id names the launcher, the icon and the metadata alike.
set(FERROWICK_APP_ID example.zandrel.Ferrowick)
set(FERROWICK_ICON_SIZES 16 32 48 64 128 256)

install(TARGETS ferrowick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${FERROWICK_PACKAGING_DIR}/${FERROWICK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${FERROWICK_PACKAGING_DIR}/${FERROWICK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The Intel HEX type the launcher takes, for the shared MIME database.
install(FILES ${FERROWICK_PACKAGING_DIR}/${FERROWICK_APP_ID}.mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${FERROWICK_APP_ID}.xml)
install(FILES ${FERROWICK_PACKAGING_DIR}/icons/scalable/${FERROWICK_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The PNG icons are drawn from the SVG once, by hand, and kept as files:
#   rsvg-convert -w N -h N icons/scalable/ID.svg -o icons/NxN/ID.png
foreach(size ${FERROWICK_ICON_SIZES})
  install(FILES ${FERROWICK_PACKAGING_DIR}/icons/${size}x${size}/${FERROWICK_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${FERROWICK_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ferrowick)

# The manual page and the package's changelog are installed compressed, as
# Debian has them: gzip -9n, best compression and no name or time stamp in
# the header, so that the same text always gives the same bytes. They are
# made with the program, so an installation after building only the
# ferrowick target finds them too.
find_program(FERROWICK_GZIP gzip REQUIRED)
set(FERROWICK_COMPRESSED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(FERROWICK_COMPRESSED)
foreach(text ferrowick.1 changelog)
  set(compressed ${FERROWICK_COMPRESSED_DIR}/${text}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${FERROWICK_COMPRESSED_DIR}
                     COMMAND ${FERROWICK_GZIP} -9n -c ${FERROWICK_PACKAGING_DIR}/${text} > ${compressed}
                     DEPENDS ${FERROWICK_PACKAGING_DIR}/${text}
                     COMMENT "Compressing ${text}"
                     VERBATIM)
  list(APPEND FERROWICK_COMPRESSED ${compressed})
endforeach()
add_custom_target(ferrowick_compressed_texts ALL DEPENDS ${FERROWICK_COMPRESSED})
add_dependencies(ferrowick ferrowick_compressed_texts)
install(FILES ${FERROWICK_COMPRESSED_DIR}/ferrowick.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The Debian changelog of a native package is changelog.gz; its newest
# entry is this version (the packaging test checks that).
install(FILES ${FERROWICK_COMPRESSED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ferrowick)

# The Debian package: ferrowick_<version>_<arch>.deb, installed under /usr.
set(FERROWICK_MAINTAINER "Zandrel <ferrowick@zandrel.example>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrowick)
set(CPACK_PACKAGE_VENDOR Zandrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${FERROWICK_MAINTAINER})
# The chips the package names are the chip table's (link/chiptable.cpp):
# each row's chip and the A and PA chips that share its signature, in the
# table's order; a change of the table configures the build anew.
# test_chiptable checks the list against the table itself.
set(FERROWICK_CHIP_TABLE ${FERROWICK_SOURCE_ROOT}/src/link/chiptable.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FERROWICK_CHIP_TABLE})
file(READ ${FERROWICK_CHIP_TABLE} chip_table)
string(REGEX MATCH "static const std::vector<Chip> rows{.*// clang-format on" chip_rows "${chip_table}")
string(REGEX MATCHALL "\"AT[0-9A-Za-z]+\"" FERROWICK_CHIPS "${chip_rows}")
string(REPLACE "\"" "" FERROWICK_CHIPS "${FERROWICK_CHIPS}")
if(NOT FERROWICK_CHIPS)
  message(FATAL_ERROR "No chip names found in the rows of ${FERROWICK_CHIP_TABLE}")
endif()
list(JOIN FERROWICK_CHIPS " " chip_words)
target_compile_definitions(test_chiptable PRIVATE FERROWICK_PACKAGE_CHIPS="${chip_words}")
set(chips ${FERROWICK_CHIPS})
list(POP_BACK chips last_chip)
list(JOIN chips ", " chip_list)
# The package's long description keeps its lines within 72 characters.
string(REPLACE " " ";" words "It programs the ${chip_list} and ${last_chip}.")
set(chip_lines "")
set(line "")
foreach(word IN LISTS words)
  string(LENGTH "${line} ${word}" length)
  if(line STREQUAL "")
    set(line "${word}")
  elseif(length GREATER 72)
    string(APPEND chip_lines "${line}\n")
    set(line "${word}")
  else()
    string(APPEND line " ${word}")
  endif()
endforeach()
string(APPEND chip_lines "${line}")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "in-system programmer for AVR microcontrollers on a serial-port adapter")
set(CPACK_PACKAGE_DESCRIPTION "\
Ferrowick programs Atmel AVR microcontrollers in-system, through a small
passive adapter on a serial port that only switches the port's
modem-control lines and its break state.
${chip_lines}

In one window it identifies the chip, erases it, reads its flash into a
hex grid, loads word-list, Intel HEX, S-record, ELF and raw binary files,
writes the image into the chip and verifies it; the EEPROM, the lock bits
and the fuse bits have windows of their own. The same work runs from the
command line without a display, also as avrdude's -U lines. A predefined
job can run by itself whenever the watched image file is written anew. A
simulated chip lets you try it without an adapter.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FERROWICK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the executable links (Qt, the C++
# runtime); without a platform plugin Qt opens no window, without Qt's own
# translations a German window gets English standard dialogs, and Liberation
# Sans stands in for the font the windows were laid out with. CPack would
# leave the libraries out, silently, when dpkg-shlibdeps is missing or
# answers nothing; the script run before the package is made refuses that.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${FERROWICK_PACKAGING_DIR}/check-dependencies.cmake)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/")
include(CPack)

# Installs into a temporary prefix and checks what lands there, then makes
# the Debian package in a temporary folder and checks it.
list(JOIN FERROWICK_ICON_SIZES " " FERROWICK_ICON_SIZES_TEXT)
add_test(NAME packaging_check
         COMMAND bash ${FERROWICK_SOURCE_ROOT}/tests/packaging_check.sh
                 ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} $<CONFIG>
                 ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_MANDIR}
                 ${PROJECT_VERSION} ${FERROWICK_APP_ID} "${FERROWICK_ICON_SIZES_TEXT}")
set_tests_properties(packaging_check PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
