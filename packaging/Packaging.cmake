# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# What `cmake --install` puts where, and `cpack -G DEB` in the build folder: two Debian
# packages, pendrel (the window and pendrel-cli) and pendrel-pedal-sim (the simulator).
# dpkg-shlibdeps (dpkg-dev) reads the libraries the programs link and writes Depends.
# scripts/check-package.sh builds and checks them (lintian, AppStream, desktop entry).
include(GNUInstallDirs)

set(PENDREL_DESKTOP_ID invalid.pendrel.Pendrel)
set(PENDREL_MAINTAINER "Pendrel maintainers <maintainers@pendrel.invalid>")
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_out ${PROJECT_BINARY_DIR}/packaging)

# pendrel-cli's manual page and bash completion: their templates with the verbs' entries
# filled in from the verbs' own declarations (pendrel-cli --dump-verbs), so that they list
# every option --help shows. The sanitizers' leak report would fail the build step.
set(_dump ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 PENDREL_HOME=${_out}/dump-home
    $<TARGET_FILE:pendrel-cli> --dump-verbs)
add_custom_command(OUTPUT ${_out}/pendrel-cli.1 ${_out}/pendrel-cli.bash-completion
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
  COMMAND ${_dump} man < ${_pkg}/man/pendrel-cli.1.in > ${_out}/pendrel-cli.1
  COMMAND ${_dump} bash < ${_pkg}/bash-completion/pendrel-cli.in
          > ${_out}/pendrel-cli.bash-completion
  DEPENDS pendrel-cli ${_pkg}/man/pendrel-cli.1.in ${_pkg}/bash-completion/pendrel-cli.in
  VERBATIM)
set(PENDREL_CLI_MANUAL ${_out}/pendrel-cli.1)
set(PENDREL_CLI_COMPLETION ${_out}/pendrel-cli.bash-completion)

# Manual pages and the changelog are installed compressed, without a time stamp in the
# gzip header so that two builds give the same package.
set(_generated ${PENDREL_CLI_COMPLETION})
foreach(page pendrel pendrel-cli pendrel-pedal-sim)
  if(page STREQUAL "pendrel-cli")
    set(source ${PENDREL_CLI_MANUAL})
  else()
    set(source ${_pkg}/man/${page}.1)
  endif()
  add_custom_command(OUTPUT ${_out}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND gzip -9n -c ${source} > ${_out}/${page}.1.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND _generated ${_out}/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${_out}/changelog
          -DSOURCE=pendrel "-DMAINTAINER=${PENDREL_MAINTAINER}"
          -P ${_pkg}/DebianChangelog.cmake
  COMMAND gzip -9n -f ${_out}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_pkg}/DebianChangelog.cmake
  VERBATIM)
list(APPEND _generated ${_out}/changelog.gz)
add_custom_target(pendrel-packaging-files ALL DEPENDS ${_generated})

# The package of the window and the command-line tool.
install(TARGETS pendrel pendrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT pendrel)
install(FILES ${_pkg}/${PENDREL_DESKTOP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT pendrel)
install(FILES ${_pkg}/${PENDREL_DESKTOP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT pendrel)
install(FILES ${_pkg}/pendrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT pendrel)
foreach(size 48 128 256)
  install(FILES ${_pkg}/icons/pendrel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME pendrel.png COMPONENT pendrel)
endforeach()
install(FILES ${_out}/pendrel.1.gz ${_out}/pendrel-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT pendrel)
install(FILES ${PENDREL_CLI_COMPLETION}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pendrel-cli
  COMPONENT pendrel)

# The simulator's package.
install(TARGETS pendrel-pedal-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT simulator)
install(FILES ${_out}/pendrel-pedal-sim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT simulator)
install(FILES ${_pkg}/bash-completion/pendrel-pedal-sim
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT simulator)

# Each package carries the licence and the changelog in its own documentation folder. A
# distribution's build (debian/rules) turns this off: its own tools put them there.
if(PENDREL_INSTALL_DOCS)
  foreach(pair pendrel:pendrel simulator:pendrel-pedal-sim)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${_pkg}/copyright ${_out}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME pendrel)
set(CPACK_PACKAGE_VENDOR "The Pendrel developers")
set(CPACK_PACKAGE_CONTACT "${PENDREL_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SOURCE pendrel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The descriptions are written as dpkg shows them: the summary, then the long text
# wrapped, an empty line between paragraphs. CPACK_PACKAGE_DESCRIPTION_SUMMARY stays
# unset: CPack would put it in front of each package's own summary.
file(READ ${_pkg}/pendrel.description CPACK_DEBIAN_PENDREL_DESCRIPTION)
file(READ ${_pkg}/pendrel-pedal-sim.description CPACK_DEBIAN_SIMULATOR_DESCRIPTION)
set(CPACK_DEBIAN_PENDREL_PACKAGE_NAME pendrel)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME pendrel-pedal-sim)
# libsndfile reads MP3 from 1.1 on; the version its symbols give dpkg-shlibdeps is older.
# packaging/shlibs.local says so to dpkg-shlibdeps, so that Depends names it once.
set(CPACK_PROJECT_CONFIG_FILE ${_pkg}/CPackProject.cmake)
set(CPACK_PENDREL_SHLIBDEPS ${_pkg}/cpack-shlibdeps.sh)
# Play needs Qt Multimedia's back-ends (Qt 6 ships them in the library itself); Qt's own
# texts (the dialogs' buttons) in the user's language come from Qt's translations.
if(PENDREL_QT STREQUAL "5")
  set(CPACK_DEBIAN_PENDREL_PACKAGE_RECOMMENDS "libqt5multimedia5-plugins, qttranslations5-l10n")
else()
  set(CPACK_DEBIAN_PENDREL_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PENDREL_PACKAGE_SUGGESTS pendrel-pedal-sim)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PENDREL_HOMEPAGE}")
set(CPACK_COMPONENT_PENDREL_DISPLAY_NAME "Pendrel")
set(CPACK_COMPONENT_SIMULATOR_DISPLAY_NAME "Pendrel pedal simulator")
include(CPack)
