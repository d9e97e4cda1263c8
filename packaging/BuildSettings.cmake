# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# Settings every target must be created with, so included before the layers: the
# distribution's hardening flags, and the package an install() without a COMPONENT goes
# into.

# Anything installed without naming its package belongs to the main one (packaging/Packaging.cmake).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME pendrel)

# The hardening flags Debian builds its packages with, as dpkg-buildflags gives them with
# every hardening feature on: fortified libc calls, the strong stack protector, format
# checks, full RELRO and immediate binding (PIE is the compiler's default). Optimisation,
# debug information and path maps stay with the build type. The sanitizer and fuzz builds
# leave them out: their run-time libraries replace the same libc calls.
if(PENDREL_SANITIZE OR PENDREL_TSAN OR PENDREL_BUILD_FUZZ)
  set(_pendrel_hardening_default OFF)
else()
  set(_pendrel_hardening_default ON)
endif()
option(PENDREL_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)"
  ${_pendrel_hardening_default})

if(PENDREL_HARDENING)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _result)
      if(NOT _result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(_flags UNIX_COMMAND "${_flags}")
      list(FILTER _flags EXCLUDE REGEX "^-(g|O)|^-f(file|debug|macro)-prefix-map=")
      set(_pendrel_${kind} ${_flags})
    endforeach()
  else()
    # Not a Debian system: the same set by hand.
    set(_pendrel_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
    set(_pendrel_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(_pendrel_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  foreach(flag IN LISTS _pendrel_CPPFLAGS _pendrel_CXXFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      # The fortified calls need the optimiser; glibc warns (an error here) without it.
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${_pendrel_LDFLAGS})
  message(STATUS "Hardening: ${_pendrel_CPPFLAGS} ${_pendrel_CXXFLAGS} ${_pendrel_LDFLAGS}")
endif()
