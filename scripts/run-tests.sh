#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Runs CTest in the given build folder, with a JACK dummy server for the real MIDI path.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)

jack_pid=
cleanup() { if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if command -v jackd >/dev/null 2>&1; then
    # A server of our own under a name of its own, so that parallel runs and any other
    # JACK server on the machine do not meet.
    server="pendrel-test-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$server" -d dummy >"${TMPDIR:-/tmp}/pendrel-jackd-$$.log" 2>&1 &
    jack_pid=$!
    export JACK_DEFAULT_SERVER="$server"
    # Wait until it answers (jack_lsp fails while the server is still starting).
    for _ in $(seq 1 50); do
        if ! kill -0 "$jack_pid" 2>/dev/null; then
            echo "jackd did not start; the JACK test will skip" >&2
            if [ -n "${PENDREL_REQUIRE_JACK:-}" ]; then
                cat "${TMPDIR:-/tmp}/pendrel-jackd-$$.log" >&2 || true
                exit 1
            fi
            cat "${TMPDIR:-/tmp}/pendrel-jackd-$$.log" >&2 || true
            jack_pid=
            break
        fi
        if command -v jack_lsp >/dev/null 2>&1; then
            jack_lsp >/dev/null 2>&1 && break
        else
            sleep 1 && break
        fi
        sleep 0.1
    done
elif [ -n "${PENDREL_REQUIRE_JACK:-}" ]; then
    echo "jackd is not installed (scripts/install-deps.sh installs jackd2)" >&2
    exit 1
fi
# Further arguments go to CTest (e.g. -R test_device_jack -V).
ctest --test-dir "$builddir" --output-on-failure -j "$jobs" "${@:2}"
