#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# tests/test_user_folders.sh BUILD-DIR: with PENDREL_HOME unset, the three programs, copied
# out of the build tree as an installed program is, write only into the user's XDG folders:
# nothing into the folder they were started from, the home folder itself, the temporary
# folder, the runtime folder, the lock folder or their own folder. Once with the XDG
# variables pointing at folders of their own, once unset (the defaults below HOME). A
# settings file an older version left in the data folder is moved to the settings folder
# once, and never over one that is there.
set -uo pipefail
build=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Every path below $root with its size, the scratch files of this script left out.
listing() { (cd "$root" && find . -path ./out -prune -o -printf '%p %s\n' | sort); }

# run CASE: the programs' runs in a fresh tree; prints the paths that are new afterwards.
run() {
    local with_xdg=$1
    rm -rf "${root:?}"/*
    mkdir -p "$root"/{home,cwd,tmp,bin,lock,out} "$root"/xdg-{config,state,data,cache}
    mkdir -m 700 "$root/runtime"
    cp "$build"/pendrel "$build"/pendrel-cli "$build"/pendrel-pedal-sim "$root/bin/"
    local -a env=(env -u PENDREL_HOME -u PENDREL_MIDI_API -u PENDREL_PORT -u XDG_CONFIG_HOME
        -u XDG_STATE_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME
        HOME="$root/home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/runtime"
        PENDREL_LOCK_DIR="$root/lock" QT_QPA_PLATFORM=offscreen)
    if ((with_xdg)); then
        env+=(XDG_CONFIG_HOME="$root/xdg-config" XDG_STATE_HOME="$root/xdg-state"
            XDG_DATA_HOME="$root/xdg-data" XDG_CACHE_HOME="$root/xdg-cache")
    fi
    listing >"$root/out/before"
    local socket=$root/runtime/pedal.sock
    (
        cd "$root/cwd" || exit 1
        "${env[@]}" "$root/bin/pendrel-cli" --help >/dev/null
        "${env[@]}" "$root/bin/pendrel-pedal-sim" --model 10002 --socket "$socket" \
            >"$root/out/sim.log" 2>&1 &
        local sim=$!
        for _ in $(seq 100); do [[ -S $socket ]] && break; sleep 0.05; done
        "${env[@]}" PENDREL_MIDI_SOCKET="$socket" "$root/bin/pendrel-cli" list \
            >"$root/out/list.log" 2>&1 || echo "pendrel-cli list failed" >"$root/out/failed"
        "${env[@]}" PENDREL_MIDI_SOCKET="$socket" "$root/bin/pendrel" >"$root/out/window.log" 2>&1 &
        local window=$!
        # Quit once it handles SIGTERM (bit 15 of the caught signals): it closes as Quit does.
        for _ in $(seq 200); do
            local caught
            caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$window/status" 2>/dev/null)
            [[ -n $caught ]] && (((0x$caught >> 14) & 1)) && break
            sleep 0.05
        done
        kill -TERM "$window"
        wait "$window" || echo "pendrel ended with $?" >>"$root/out/failed"
        kill -TERM "$sim"
        wait "$sim"
    )
    listing >"$root/out/after"
    comm -13 "$root/out/before" "$root/out/after" | cut -d' ' -f1
    # Changed or removed: a path of the first listing that is not in the second as it was.
    comm -23 "$root/out/before" "$root/out/after" | cut -d' ' -f1 | sed 's/^/changed: /'
}

for case in "1:./xdg-config ./xdg-state ./xdg-data ./xdg-cache" \
    "0:./home/.config ./home/.local/state ./home/.local/share ./home/.cache"; do
    with_xdg=${case%%:*}
    allowed=${case#*:}
    new=$(run "$with_xdg")
    [[ -e $root/out/failed ]] && fail "case $with_xdg: $(cat "$root/out/failed")"
    [[ -n $(grep -v '^changed: ' <<<"$new") ]] || fail "case $with_xdg: the programs wrote nothing"
    while IFS= read -r path; do
        [[ -n $path ]] || continue
        ok=0
        for dir in $allowed; do
            [[ $path == "$dir" || $path == "$dir"/* ]] && ok=1
        done
        # The folders that hold the allowed ones.
        [[ $path == ./home/.local ]] && ((with_xdg == 0)) && ok=1
        ((ok)) || fail "case $with_xdg: written outside the user's folders: $path"
    done <<<"$new"
    grep -qx "${allowed%% *}/Pendrel/Config.ini" <<<"$new" ||
        fail "case $with_xdg: no settings file in ${allowed%% *}/Pendrel"
done

# An older version's settings file in the data folder moves to the settings folder once;
# one already there is left as it is, and so is the old one then.
mkdir -p "$root/migrate"
for case in "moved:" "kept:WavSaveDir=/new/"; do
    name=${case%%:*}
    existing=${case#*:}
    dir=$(mktemp -d -p "$root/migrate")
    mkdir -p "$dir"/{home,cwd,bin,config/Pendrel,data/Pendrel,state}
    cp "$build/pendrel-cli" "$dir/bin/"
    printf '[Config]\nWavSaveDir=/old/\n' >"$dir/data/Pendrel/Config.ini"
    [[ -n $existing ]] && printf '[Config]\n%s\n' "$existing" >"$dir/config/Pendrel/Config.ini"
    (cd "$dir/cwd" && env -u PENDREL_HOME HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" \
        XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir" \
        PENDREL_LOCK_DIR="$dir" PENDREL_MIDI_SOCKET="$dir/none.sock" \
        "$dir/bin/pendrel-cli" trash >/dev/null 2>&1)
    if [[ $name == moved ]]; then
        grep -qx 'WavSaveDir=/old/' "$dir/config/Pendrel/Config.ini" 2>/dev/null ||
            fail "$name: the old settings file did not arrive in the settings folder"
        [[ ! -e $dir/data/Pendrel/Config.ini ]] || fail "$name: the old settings file is still there"
    else
        grep -qx 'WavSaveDir=/new/' "$dir/config/Pendrel/Config.ini" ||
            fail "$name: the settings file there was overwritten"
        grep -qx 'WavSaveDir=/old/' "$dir/data/Pendrel/Config.ini" 2>/dev/null ||
            fail "$name: the old settings file is gone though it was not moved"
    fi
done

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS: the programs write only into the user's folders"
