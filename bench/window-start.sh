#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# One-off measurements of the link in the real world, on the programs of a build folder:
#   - window start: from launching pendrel to its window being mapped (Xvfb), with no pedal,
#     with a simulated pedal, and with a pedal and an update server that never answers;
#   - unplug to failure: pendrel-cli import waiting on the pedal's write acknowledgement,
#     the simulator killed, until the CLI has failed.
# Usage: bench/window-start.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
runs=${2:-5}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A server that accepts and never answers.
python3 - "$work/port" <<'PY' &
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    c, _ = s.accept(); held.append(c)
PY
pids+=($!)
while [ ! -s "$work/port" ]; do sleep 0.05; done
silent="http://127.0.0.1:$(cat "$work/port")"

export DISPLAY=:$(( 90 + RANDOM % 100 ))
Xvfb "$DISPLAY" -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# Launch to mapped, in ms, for one run of pendrel with the given socket and server.
window_start() {
    local socket=$1 server=$2 home="$work/home-$RANDOM"
    mkdir -p "$home"
    printf '[Config]\nUpdateServerBaseUrl=%s\n' "$server" >"$home/Config.ini"
    local start; start=$(now_ms)
    PENDREL_HOME="$home" PENDREL_MIDI_SOCKET="$socket" QT_QPA_PLATFORM=xcb \
        QT_LOGGING_RULES='*.debug=false' "$build/pendrel" >/dev/null 2>&1 &
    local app=$!
    local id=""
    while :; do
        id=$(xwininfo -root -tree 2>/dev/null | grep -E '"(PendrelQT|Marvane V1\.8[^"]*)"' |
             awk '{print $1}' | head -n1 || true)
        if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"; then
            break
        fi
        if [ $(( $(now_ms) - start )) -gt 30000 ]; then echo "timeout"; kill $app; return; fi
        sleep 0.005
    done
    echo $(( $(now_ms) - start ))
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
}

report() {
    local label=$1; shift
    local all=()
    for _ in $(seq 1 "$runs"); do all+=("$("$@")"); done
    echo "$label: ${all[*]} ms"
}

sim_socket="$work/pedal.sock"
"$build/pendrel-pedal-sim" --model 10002 --clients 4 --socket "$sim_socket" 2>/dev/null &
pids+=($!)
while [ ! -S "$sim_socket" ]; do sleep 0.05; done

report "window start, no pedal" window_start "$work/nobody.sock" "$silent"
report "window start, a pedal" window_start "$sim_socket" "http://127.0.0.1:9"
report "window start, a pedal and a silent server" window_start "$sim_socket" "$silent"

# Unplug to failure.
unplug() {
    local socket="$work/unplug-$RANDOM.sock" log="$work/unplug-$RANDOM.log" home="$work/home-$RANDOM"
    mkdir -p "$home"
    "$build/pendrel-pedal-sim" --model 10003 --socket "$socket" --delay write=60000 \
        --verbose 2>"$log" &
    local sim=$!
    while [ ! -S "$socket" ]; do sleep 0.02; done
    PENDREL_HOME="$home" PENDREL_MIDI_SOCKET="$socket" "$build/pendrel-cli" import 1 \
        "$work/song.wav" >/dev/null 2>&1 &
    local cli=$!
    while ! grep -q "(write)" "$log"; do sleep 0.005; done
    local start; start=$(now_ms)
    kill -9 $sim
    wait $cli || true
    echo $(( $(now_ms) - start ))
    wait $sim 2>/dev/null || true
}
python3 - "$work/song.wav" <<'PY'
import struct, sys
frames = 186 * 100
data = bytes((i * 37) & 0xFF for i in range(frames * 3))
fmt = struct.pack("<HHIIHH", 1, 1, 46875, 46875 * 3, 3, 24)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
report "unplug to failure (CLI import)" unplug
