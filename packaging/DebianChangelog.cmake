# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# cmake -DIN=CHANGELOG.md -DOUT=changelog -DSOURCE=pendrel -DMAINTAINER="..." -P this file
#
# Writes CHANGELOG.md in the format of a Debian changelog, which is what a native package's
# /usr/share/doc/<package>/changelog.gz must hold: "## VERSION - YYYY-MM-DD" starts an
# entry, "- " an item, a line indented by two blanks continues it.
foreach(var IN ITEMS IN OUT SOURCE MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "DebianChangelog.cmake: ${var} not given")
  endif()
endforeach()

# The day of the week of a date (0 = Sunday), which the trailer line must name.
function(weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR dow "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(${out} ${dow} PARENT_SCOPE)
endfunction()

set(day_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

file(STRINGS "${IN}" lines ENCODING UTF-8)
set(text "")
set(trailer "")
set(entries 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    math(EXPR month "${CMAKE_MATCH_3}")
    math(EXPR day "${CMAKE_MATCH_4}")
    weekday(${year} ${month} ${day} dow)
    list(GET day_names ${dow} day_name)
    math(EXPR month_index "${month} - 1")
    list(GET month_names ${month_index} month_name)
    string(APPEND text "${trailer}${SOURCE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${day_name}, ${CMAKE_MATCH_4} ${month_name} ${year} 12:00:00 +0000\n\n")
    math(EXPR entries "${entries} + 1")
  elseif(entries GREATER 0 AND line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(entries GREATER 0 AND line MATCHES "^  ([^ ].*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(entries GREATER 0 AND NOT line STREQUAL "")
    message(FATAL_ERROR "${IN}: a line that is no version, item or continuation: ${line}")
  endif()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "${IN}: no version (## VERSION - YYYY-MM-DD)")
endif()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
file(WRITE "${OUT}" "${text}${trailer}")
