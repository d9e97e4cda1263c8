# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Included from the top CMakeLists.txt, in its folder, so that the generated resource can be
# a source of pendrel_base, which is made there.
#
# Each translations/pendrel_LANG.ts is built to pendrel_LANG.qm by lrelease at build time and
# compiled into the core as the resource folder ":/translations" (base/Translations.cpp loads
# it for the system locale, in the window and in pendrel-cli alike). The target
# pendrel_lupdate refreshes the .ts files from the sources; scripts/check-translations.sh
# fails while one of them has an unfinished or vanished entry.
find_package(Qt${PENDREL_QT}LinguistTools REQUIRED)
set(PENDREL_LRELEASE Qt${PENDREL_QT}::lrelease)
set(PENDREL_LUPDATE Qt${PENDREL_QT}::lupdate)
set(PENDREL_RCC Qt${PENDREL_QT}::rcc)

file(GLOB PENDREL_TS_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/pendrel_*.ts)
set(pendrel_qm_dir ${CMAKE_BINARY_DIR}/translations)
set(pendrel_qm_files)
set(pendrel_qrc_body "<RCC>\n  <qresource prefix=\"/translations\">\n")
foreach(ts ${PENDREL_TS_FILES})
  get_filename_component(name ${ts} NAME_WE)
  set(qm ${pendrel_qm_dir}/${name}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${PENDREL_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts}
    COMMENT "Building ${name}.qm"
    VERBATIM)
  list(APPEND pendrel_qm_files ${qm})
  string(APPEND pendrel_qrc_body "    <file>${name}.qm</file>\n")
endforeach()
string(APPEND pendrel_qrc_body "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${pendrel_qm_dir}/pendrel_translations.qrc CONTENT "${pendrel_qrc_body}")

set(pendrel_qrc_cpp ${pendrel_qm_dir}/qrc_pendrel_translations.cpp)
add_custom_command(OUTPUT ${pendrel_qrc_cpp}
  COMMAND ${PENDREL_RCC} -name pendrel_translations
          ${pendrel_qm_dir}/pendrel_translations.qrc -o ${pendrel_qrc_cpp}
  DEPENDS ${pendrel_qm_dir}/pendrel_translations.qrc ${pendrel_qm_files}
  VERBATIM)
set_source_files_properties(${pendrel_qrc_cpp} PROPERTIES SKIP_AUTOGEN ON)
target_sources(pendrel_base PRIVATE ${pendrel_qrc_cpp})

# The folders whose texts a user sees; the simulator, the tests and the benchmarks are for
# developers and stay in English.
set(PENDREL_TRANSLATED_DIRS base device net audio library songs firmware pedal jobs ui cli)
add_custom_target(pendrel_lupdate
  COMMAND ${PENDREL_LUPDATE} -silent -locations none -no-obsolete -I ${PROJECT_SOURCE_DIR}
          ${PENDREL_TRANSLATED_DIRS}
          -ts ${PENDREL_TS_FILES}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Refreshing the translation sources"
  VERBATIM)
