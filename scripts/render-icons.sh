#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# Renders the program's icon, packaging/pendrel.svg, into the PNG sizes the package
# installs to hicolor and the window uses (packaging/icons/pendrel-SIZE.png). Run it after
# changing the SVG; the PNGs are committed, so a build does not need rsvg-convert
# (librsvg2-bin).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
for size in 48 128 256; do
    rsvg-convert -w "$size" -h "$size" "$root/packaging/pendrel.svg" \
        -o "$root/packaging/icons/pendrel-$size.png"
done
