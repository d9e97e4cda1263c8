#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Peak memory (max RSS, /usr/bin/time) of every pendrel-cli verb on the largest song there is:
# 600 s on a simulated DUAL CYCLER (the most bytes a slot of any model holds), and of the
# window 4 s after its start on Xvfb, as it is and with the GL integration chosen by the
# environment (Qt 5: the software OpenGL stack it loads without QT_XCB_GL_INTEGRATION=none).
# Usage: bench/verb-memory.sh [BUILD_DIR] [MORE_BUILD_DIRS_FOR_THE_WINDOW...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

export PENDREL_HOME=$work/home PENDREL_MIDI_SOCKET=$work/sock QT_QPA_PLATFORM=offscreen
mkdir -p "$PENDREL_HOME"
"$build/pendrel-pedal-sim" --model 10006 --socket "$work/sock" >/dev/null 2>&1 &
pids+=($!)
while [ ! -S "$work/sock" ]; do sleep 0.05; done

# 600 s of 48 kHz 24-bit stereo noise: the import converts it to the pedal's rate.
python3 - "$work/song.wav" <<'PY'
import os, struct, sys
rate, channels, seconds = 48000, 2, 600
data = rate * channels * 3 * seconds
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 3, channels * 3, 24) +
            b"data" + struct.pack("<I", data))
    second = os.urandom(rate * channels * 3)
    for _ in range(seconds):
        f.write(second)
PY

verb() {
    local name=$1
    shift
    local status=0
    /usr/bin/time -f "%M %e" -o "$work/time" "$build/pendrel-cli" "$@" >/dev/null 2>&1 || status=$?
    read -r kib seconds <"$work/time"
    printf '%-20s %8.1f MiB %8.2f s  exit %d\n' "$name" "$(echo "$kib / 1024" | bc -l)" "$seconds" "$status"
}
verb import import 1 "$work/song.wav" --yes
verb list list
verb export export 1 "$work/out.wav"
verb "export --native" export 1 "$work/native.wav" --native
verb backup backup "$work/backup"
verb "second backup" backup "$work/backup" --yes
verb "backup --full" backup "$work/backup" --yes --full
verb verify verify "$work/backup"
verb "verify --quick" verify "$work/backup" --quick
verb delete delete 1 --yes
verb restore restore "$work/backup" --yes
verb delete delete 1 --yes
verb "restore --read-back" restore "$work/backup" --yes --read-back

# The window, on a display of its own.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
window() {
    local bin=$1
    shift
    local home
    home=$(mktemp -d -p "$work")
    env DISPLAY="$display" PENDREL_HOME="$home" QT_QPA_PLATFORM=xcb PENDREL_MIDI_SOCKET= \
        QT_LOGGING_RULES='*.debug=false' "$@" /usr/bin/time -f "%M" -o "$home/rss" \
        timeout -s TERM 4 "$bin" >/dev/null 2>&1 || true
    echo "$(tail -n1 "$home/rss") / 1024" | bc -l | xargs printf '%.1f MiB'
}
for dir in "$build" "$@"; do
    dir=$(realpath "$dir")
    printf 'window %-28s %s; QT_XCB_GL_INTEGRATION=glx: %s; =none: %s\n' "$(basename "$dir")" \
        "$(window "$dir/pendrel")" "$(window "$dir/pendrel" QT_XCB_GL_INTEGRATION=glx)" \
        "$(window "$dir/pendrel" QT_XCB_GL_INTEGRATION=none)"
done
