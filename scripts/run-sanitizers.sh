#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Builds the suite with AddressSanitizer + UndefinedBehaviorSanitizer and runs it, then
# runs the device tests once more under ThreadSanitizer (the receive ring and the
# detection flag are the state shared between threads).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:suppressions=$PWD/scripts/asan.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPENDREL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
# Tests that only count exchanges by the hundred thousand skip their largest cases here.
PENDREL_SANITIZED=1 bash scripts/run-tests.sh build-asan
unset ASAN_OPTIONS UBSAN_OPTIONS

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DPENDREL_TSAN=ON >/dev/null
# The tests labelled "threads" (device link, monitor, simulator) and the programs they start.
tsan_targets=$(ctest --test-dir build-tsan -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p' | tr '\n' ' ')
# shellcheck disable=SC2086
cmake --build build-tsan -j "$jobs" --target $tsan_targets pendrel-cli pendrel-pedal-sim
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
