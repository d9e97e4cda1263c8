#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# dpkg-shlibdeps for CPack, which runs it in a folder holding an empty debian/control: puts
# packaging/shlibs.local beside it first, so that the versions the program needs beyond what
# the libraries' symbols tell (libsndfile1 >= 1.1 reads MP3) replace those, as a Debian
# source package's debian/shlibs.local does. Each library is then named once in Depends.
set -eu
if [ -d debian ]; then
    cp "$(dirname "$0")/shlibs.local" debian/shlibs.local
fi
exec dpkg-shlibdeps "$@"
