#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Starts the window against a simulated pedal, for trying the program without one:
# pendrel-pedal-sim serves a TEMPO BOX on a socket in the background, the window talks to
# it through PENDREL_MIDI_SOCKET. Installs and builds first when build/ has no programs yet.
# Extra arguments go to the simulator (for example: --model 10003 --firmware 2.1.0).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/pendrel ] || [ ! -x build/pendrel-pedal-sim ]; then
    # A fresh machine first needs the packages (as root, like the other two commands).
    if ! command -v cmake >/dev/null 2>&1 || ! pkg-config --exists rtmidi Qt5Widgets 2>/dev/null; then
        bash scripts/install-deps.sh
    fi
    bash scripts/build.sh
fi
rundir=$(mktemp -d "${TMPDIR:-/tmp}/pendrel-sim.XXXXXX")
socket="$rundir/pedal.sock"
model_args=(--model 10002 --firmware 1.2.3)
if [ "$#" -gt 0 ]; then model_args=("$@"); fi
model=unknown
for ((i = 0; i + 1 < ${#model_args[@]}; i++)); do
    [ "${model_args[i]}" = --model ] && model=${model_args[i + 1]}
done
# The simulated pedal keeps its flash (the songs put on it) in build/ between runs, one
# file per model.
flash="${PENDREL_SIM_FLASH:-$PWD/build/pedal-sim-$model.flash}"

./build/pendrel-pedal-sim "${model_args[@]}" --socket "$socket" --flash-file "$flash" &
sim_pid=$!
cleanup() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    rm -rf "$rundir"
}
trap cleanup EXIT
trap "exit 130" INT TERM
for _ in $(seq 50); do
    [ -S "$socket" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "pendrel-pedal-sim did not start" >&2; exit 1; }
    sleep 0.1
done
PENDREL_MIDI_SOCKET="$socket" ./build/pendrel
