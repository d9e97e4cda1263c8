#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Runs each fuzz target for the given number of seconds on a copy of its seed corpus.
#   fuzz/run-fuzz.sh BUILD_FUZZ_DIR SECONDS [TARGET...]
# Findings are written to BUILD_FUZZ_DIR/findings/TARGET/; keep each fixed one in
# fuzz/corpus/TARGET/ as a regression case.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bindir=${1:?build folder of the fuzz targets}
seconds=${2:-60}
shift 2 || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$here"/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
export QT_QPA_PLATFORM=offscreen
status=0
for t in "${targets[@]}"; do
    work="$bindir/corpus-work/$t"
    findings="$bindir/findings/$t"
    mkdir -p "$work" "$findings"
    [ -d "$here/corpus/$t" ] && cp -n "$here/corpus/$t"/* "$work"/ 2>/dev/null || true
    echo "== $t for ${seconds}s"
    if ! "$bindir/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -artifact_prefix="$findings/" -print_final_stats=1 "$work" 2>"$bindir/$t.log"; then
        status=1
        echo "   finding: see $findings and $bindir/$t.log"
    fi
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec)" "$bindir/$t.log" | sed 's/^/   /' || true
done
exit $status
