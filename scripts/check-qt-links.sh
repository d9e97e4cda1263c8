#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# scripts/check-qt-links.sh [builddir]: the programs of a build link the Qt they were
# configured for and no other (ldd, so libraries pulled in by libraries count too):
# pendrel its Widgets, pendrel-cli and pendrel-pedal-sim neither Widgets nor Gui nor Multimedia.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
qt=$(sed -n 's/^PENDREL_QT:STRING=//p' "$build/CMakeCache.txt")
[[ $qt == 5 || $qt == 6 ]] || { echo "check-qt-links: no PENDREL_QT in $build" >&2; exit 1; }
other=$((qt == 5 ? 6 : 5))
fail() {
    echo "check-qt-links: $*" >&2
    exit 1
}

for program in pendrel pendrel-cli pendrel-pedal-sim; do
    libs=$(ldd "$build/$program") || fail "ldd $build/$program failed"
    if grep -q "libQt${other}" <<<"$libs"; then
        fail "$build/$program links Qt $other: $(grep -o "libQt${other}[A-Za-z]*" <<<"$libs" | sort -u | tr '\n' ' ')"
    fi
    grep -q "libQt${qt}Core" <<<"$libs" || fail "$build/$program does not link libQt${qt}Core"
    if [[ $program == pendrel ]]; then
        grep -q "libQt${qt}Widgets" <<<"$libs" || fail "$build/pendrel does not link libQt${qt}Widgets"
    elif grep -Eq "libQt${qt}(Widgets|Gui|Multimedia)" <<<"$libs"; then
        fail "$build/$program links a window library: $(grep -Eo "libQt${qt}(Widgets|Gui|Multimedia)" <<<"$libs" | sort -u | tr '\n' ' ')"
    fi
done
echo "check-qt-links: the programs in $build link Qt $qt only; pendrel-cli and pendrel-pedal-sim no Widgets, Gui or Multimedia"
