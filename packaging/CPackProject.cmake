# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# Read by cpack before it writes the packages (CPACK_PROJECT_CONFIG_FILE): dpkg-shlibdeps
# through packaging/cpack-shlibdeps.sh, which adds packaging/shlibs.local.
set(SHLIBDEPS_EXECUTABLE "${CPACK_PENDREL_SHLIBDEPS}" CACHE FILEPATH "dpkg-shlibdeps" FORCE)
