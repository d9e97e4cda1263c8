#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# scripts/check-debian-package.sh: builds the binary packages from debian/ as a distribution
# would (dpkg-buildpackage -us -uc -b, which runs the whole suite in its test step) on a
# copy of the tree without its build folders, and checks them: lintian without an error or
# a warning, debian/changelog made from CHANGELOG.md, libsndfile1 once in Depends, and
# pendrel-cli's manual page and completion as the build made them.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check-debian-package: $*" >&2
    exit 1
}

# The native package's changelog is CHANGELOG.md's.
cmake -DIN=CHANGELOG.md -DOUT="$scratch/changelog" -DSOURCE=pendrel \
    "-DMAINTAINER=$(sed -n 's/^Maintainer: //p' debian/control)" \
    -P packaging/DebianChangelog.cmake
cmp -s "$scratch/changelog" debian/changelog ||
    fail "debian/changelog is not CHANGELOG.md's; run: cmake -DIN=CHANGELOG.md" \
        "-DOUT=debian/changelog -DSOURCE=pendrel \"-DMAINTAINER=...\" -P packaging/DebianChangelog.cmake"

# The files git knows or would add, not the build folders.
copy=$scratch/pendrel
mkdir "$copy"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' path; do [[ -e $path || -L $path ]] && printf '%s\0' "$path"; done |
    tar --null -T - -cf - | tar -xf - -C "$copy"

jobs=$(nproc 2>/dev/null || echo 2)
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b) \
    >"$scratch/build.log" 2>&1 || { tail -n 80 "$scratch/build.log" >&2; fail "dpkg-buildpackage failed"; }
changes=$(ls "$scratch"/pendrel_*.changes)
lintian --fail-on error,warning --display-info "$changes"

main=$(ls "$scratch"/pendrel_*.deb)
depends=$(dpkg-deb -f "$main" Depends)
[[ $(grep -o 'libsndfile1 (>= 1.1)' <<<"$depends" | wc -l) -eq 1 &&
    $(grep -o 'libsndfile1 ' <<<"$depends" | wc -l) -eq 1 ]] ||
    fail "$main: Depends should name libsndfile1 (>= 1.1) once: $depends"
# debian/control's descriptions are packaging/*.description, as CPack's packages have them.
for package in pendrel pendrel-pedal-sim; do
    deb=$(ls "$scratch/${package}_"*.deb)
    want=$(sed -e '1!s/^$/./' -e '1!s/^/ /' "packaging/$package.description")
    [[ $(dpkg-deb -f "$deb" Description) == "$want" ]] ||
        fail "$deb: the description is not packaging/$package.description"
done
listing=$(dpkg-deb -c "$main")
for path in ./usr/share/bash-completion/completions/pendrel-cli ./usr/share/man/man1/pendrel-cli.1.gz \
    ./usr/share/doc/pendrel/copyright ./usr/share/doc/pendrel/changelog.gz; do
    grep -q " $path\$" <<<"$listing" || fail "$main lacks $path"
done
dpkg-deb --fsys-tarfile "$main" | tar -xOf - ./usr/share/bash-completion/completions/pendrel-cli |
    grep -q -- '--discard' || fail "$main: the completion is not the one made from the verbs"
echo "check-debian-package: $(basename "$changes") is clean"
