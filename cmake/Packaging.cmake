# The manual page, the package's documents and the Debian package itself.
#
# `scripts/vexlor.sh package` builds the programs, the icon files and `vexlor_docs`, then runs
# CPack's DEB generator on this build folder: build/vexlor_<version>_<arch>.deb, installed under
# /usr by the same install rules as `cmake --install`.

# vexlor(1), with links for the two program names a user may look it up by, and the changelog,
# both compressed as Debian wants them (gzip -9, no name or time stamp inside).
set(VEXLOR_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
configure_file(${CMAKE_SOURCE_DIR}/packaging/vexlor.1.in ${VEXLOR_DOCS_DIR}/vexlor.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${VEXLOR_DOCS_DIR}/changelog COPYONLY)
add_custom_command(OUTPUT ${VEXLOR_DOCS_DIR}/vexlor.1.gz ${VEXLOR_DOCS_DIR}/changelog.gz
  COMMAND gzip -9nkf ${VEXLOR_DOCS_DIR}/vexlor.1 ${VEXLOR_DOCS_DIR}/changelog
  DEPENDS ${VEXLOR_DOCS_DIR}/vexlor.1 ${VEXLOR_DOCS_DIR}/changelog VERBATIM)
add_custom_target(vexlor_docs ALL DEPENDS ${VEXLOR_DOCS_DIR}/vexlor.1.gz ${VEXLOR_DOCS_DIR}/changelog.gz)
foreach(name Vexlor VexlorApp)
  file(CREATE_LINK vexlor.1.gz ${VEXLOR_DOCS_DIR}/${name}.1.gz SYMBOLIC)
endforeach()

install(FILES ${VEXLOR_DOCS_DIR}/vexlor.1.gz ${VEXLOR_DOCS_DIR}/Vexlor.1.gz ${VEXLOR_DOCS_DIR}/VexlorApp.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's name, not the project's: dpkg and lintian look for the documents there.
install(FILES packaging/copyright ${VEXLOR_DOCS_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vexlor)
# The package's answers to lintian, in the package only: `cmake --install` leaves them out.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vexlor
  COMPONENT deb EXCLUDE_FROM_ALL)

# The package. Its maintainer is the signature of the changelog's newest entry, so it is written
# once; the package test checks that entry's version against the project's.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog VEXLOR_CHANGELOG_SIGNATURE REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" VEXLOR_PACKAGE_MAINTAINER "${VEXLOR_CHANGELOG_SIGNATURE}")

set(CPACK_GENERATOR DEB)
# Everything `cmake --install` installs, and the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Vexlor;ALL;/" "${CMAKE_BINARY_DIR};Vexlor;deb;/")
set(CPACK_PACKAGE_NAME vexlor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The DEB generator runs the install rules with DESTDIR set to its staging folder and this prefix,
# so the menu entry's Exec line names /usr/bin/Vexlor, not the staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEXLOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "system monitor for the desktop tray and the command line")
# CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vexlor shows CPU per core, memory and memory pressure, disk, network, Wi-Fi,
GPU, battery, temperatures, fans and power, and the apps behind them, from a
tray item, a quick panel and a main window. The same readings are on the
command line (Vexlor --cli) and to AI assistants through an MCP server
(Vexlor --mcp), neither of which needs a display. HeltorWidgets shows battery,
storage and system-info widgets on the desktop.")
# Libraries the programs link: found in the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries loaded by name while the programs run, which dpkg-shlibdeps cannot see:
#   libsystemd.so.0  libsystemd0  Depends: the journal, and the system and session buses (UPower,
#                                 logind, BlueZ, notifications)
#   libxcb.so.1      libxcb1      Depends: the tray, windows and widgets on X11
#   libcurl.so.4     libcurl4     Recommends: only the public-address lookup and the assistant
#   libpulse.so.0    libpulse0    Recommends: only the Sound tab
# Without a recommended one, that one feature is unavailable (and logged so) and the rest runs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0, libxcb1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4, libpulse0")
include(CPack)
