#!/usr/bin/env bash
# Runs CTest in the given build folder, with a JACK dummy server for the real MIDI path.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

jack_pid=
cleanup() { [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null || true; }
trap cleanup EXIT
if command -v jackd >/dev/null 2>&1 && ! pgrep -x jackd >/dev/null 2>&1; then
    export JACK_NO_AUDIO_RESERVATION=1
    jackd -n pendrel-test -d dummy >/tmp/pendrel-jackd.log 2>&1 &
    jack_pid=$!
    export JACK_DEFAULT_SERVER=pendrel-test
    sleep 1
fi
ctest --test-dir "$builddir" --output-on-failure -j "$jobs"
