#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# scripts/check-package.sh [builddir]: builds the Debian packages from a built tree
# (cpack -G DEB) and checks them as a distribution would: lintian without an error or a
# warning, the AppStream metadata, the desktop entry without a hint, the manual pages
# without a groff warning, the description as written, the hardening of every program,
# and that installing and purging the packages (into a scratch root) leaves nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
main=$build/pendrel_${version}_${arch}.deb
sim=$build/pendrel-pedal-sim_${version}_${arch}.deb
[[ -f $main && -f $sim ]] || fail "cpack did not write $main and $sim"

for deb in "$main" "$sim"; do
    dpkg-deb -I "$deb"
    dpkg-deb -c "$deb"
done

# Overrides, if ever needed, go into the package with a comment saying why.
lintian --fail-on error,warning --display-info "$main" "$sim"

# The description as written in packaging/*.description, no list separators.
for deb in "$main" "$sim"; do
    if dpkg-deb -f "$deb" Description | grep -q ';'; then
        fail "$deb: the description holds a ';'"
    fi
done
depends=$(dpkg-deb -f "$main" Depends)
grep -qF 'libsndfile1 (>= 1.1)' <<<"$depends" ||
    fail "$main does not depend on libsndfile1 (>= 1.1)"
[[ $(grep -o 'libsndfile1 ' <<<"$depends" | wc -l) -eq 1 ]] ||
    fail "$main names libsndfile1 more than once in Depends: $depends"
# Play needs Qt Multimedia's back-ends (in the Qt 6 library itself), the dialogs Qt's texts.
recommends=$(dpkg-deb -f "$main" Recommends)
if grep -q 'libqt5core5a' <<<"$depends"; then
    wanted='libqt5multimedia5-plugins qttranslations5-l10n'
else
    wanted='qt6-translations-l10n'
fi
for package in $wanted; do
    grep -qw "$package" <<<"$recommends" || fail "$main does not recommend $package"
done

# What each package must hold.
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
contents "$main" >"$scratch/main.list"
contents "$sim" >"$scratch/sim.list"
for path in /usr/bin/pendrel /usr/bin/pendrel-cli \
    /usr/share/man/man1/pendrel.1.gz /usr/share/man/man1/pendrel-cli.1.gz \
    /usr/share/bash-completion/completions/pendrel-cli \
    /usr/share/applications/invalid.pendrel.Pendrel.desktop \
    /usr/share/metainfo/invalid.pendrel.Pendrel.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/pendrel.svg \
    /usr/share/icons/hicolor/48x48/apps/pendrel.png \
    /usr/share/icons/hicolor/128x128/apps/pendrel.png \
    /usr/share/icons/hicolor/256x256/apps/pendrel.png \
    /usr/share/doc/pendrel/copyright /usr/share/doc/pendrel/changelog.gz; do
    grep -qxF "$path" "$scratch/main.list" || fail "pendrel lacks $path"
done
for path in /usr/bin/pendrel-pedal-sim /usr/share/man/man1/pendrel-pedal-sim.1.gz \
    /usr/share/bash-completion/completions/pendrel-pedal-sim \
    /usr/share/doc/pendrel-pedal-sim/copyright /usr/share/doc/pendrel-pedal-sim/changelog.gz; do
    grep -qxF "$path" "$scratch/sim.list" || fail "pendrel-pedal-sim lacks $path"
done
if grep -qxF /usr/bin/pendrel-pedal-sim "$scratch/main.list"; then
    fail "the simulator is in the pendrel package"
fi

# The desktop files, checked where they are installed from.
appstreamcli validate --no-net packaging/invalid.pendrel.Pendrel.metainfo.xml
hints=$(desktop-file-validate packaging/invalid.pendrel.Pendrel.desktop 2>&1) ||
    fail "desktop-file-validate: $hints"
[[ -z $hints ]] || fail "desktop-file-validate: $hints"
grep -q "<release version=\"$version\"" packaging/invalid.pendrel.Pendrel.metainfo.xml ||
    fail "the metainfo file has no release $version"
grep -q "^## $version - " CHANGELOG.md || fail "CHANGELOG.md has no entry for $version"

# The manual pages as man formats them, every groff warning an error; pendrel-cli's as the
# build made it from its template.
for source in packaging/man/pendrel.1 "$build/packaging/pendrel-cli.1" \
    packaging/man/pendrel-pedal-sim.1; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$source" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$source: $warnings"
    grep -q "^\.TH .* \"Pendrel $version\"" "$source" ||
        fail "$source does not say Pendrel $version in its .TH line"
done

mkdir "$scratch/unpacked"
dpkg-deb -x "$main" "$scratch/unpacked"
dpkg-deb -x "$sim" "$scratch/unpacked"
# AppStream as installed: the metainfo file with the desktop entry and icon it names.
appstreamcli validate-tree --no-net "$scratch/unpacked"

# The programs as packaged: position-independent, full RELRO, immediate binding, the
# stack protector and fortified libc calls.
for program in pendrel pendrel-cli pendrel-pedal-sim; do
    binary=$scratch/unpacked/usr/bin/$program
    headers=$(readelf -W -h -l -d "$binary")
    symbols=$(readelf -W --dyn-syms "$binary")
    grep -q 'Type: *DYN' <<<"$headers" || fail "$program is not position-independent"
    grep -q 'GNU_RELRO' <<<"$headers" || fail "$program has no RELRO segment"
    grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$headers" || fail "$program is not bound at once"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
    grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified function"
done

# Install, remove and purge into a scratch dpkg root: the files the packages list are
# there after the install, and after the purge nothing is left but dpkg's own files.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
    # Dependencies are the host's business here; the scratch root holds no libraries.
    dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless "$@" \
        >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg $*"; }
}
listing() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
listing >"$scratch/before"
dpkg_root -i "$main" "$sim"
for path in $(grep -v '/$' "$scratch/main.list" "$scratch/sim.list" | cut -d: -f2); do
    [[ -e $root$path ]] || fail "$path is not installed"
done
dpkg_root -r pendrel pendrel-pedal-sim
dpkg_root --purge pendrel pendrel-pedal-sim
listing >"$scratch/after"
if ! diff -u "$scratch/before" "$scratch/after"; then
    fail "removing and purging the packages left files behind"
fi
echo "check-package: $main and $sim are clean"
