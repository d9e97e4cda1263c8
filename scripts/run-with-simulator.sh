#!/usr/bin/env bash
# Starts the window against a simulated pedal, for trying the program without one:
# pendrel-pedal-sim serves a TEMPO BOX on a socket in the background, the window talks to
# it through PENDREL_MIDI_SOCKET. Builds first when build/ has no programs yet.
# Extra arguments go to the simulator (for example: --model 10003 --version 2.1.0).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/pendrel ] || [ ! -x build/pendrel-pedal-sim ]; then
    bash scripts/build.sh
fi
rundir=$(mktemp -d "${TMPDIR:-/tmp}/pendrel-sim.XXXXXX")
socket="$rundir/pedal.sock"
flash="${PENDREL_SIM_FLASH:-$HOME/.pendrel-sim.flash}"
model_args=(--model 10002 --version 1.2.3)
if [ "$#" -gt 0 ]; then model_args=("$@"); fi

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
