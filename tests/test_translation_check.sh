#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# tests/test_translation_check.sh SOURCE-DIR: scripts/check-translations.sh --shown-only
# against stand-ins for the built programs, each showing German but for one fault: a line
# left in English, an English text of the .ts wrapped otherwise, the English output whole.
# It must name each fault and pass the programs that show German throughout.
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Stand-ins for pendrel and pendrel-cli: English under LANGUAGE=en (as the check runs them
# for C.UTF-8), German otherwise, with the fault FAULT put in.
mkdir -p "$work/build"
cat >"$work/build/pendrel" <<'SH'
#!/usr/bin/env bash
if [ "$LANGUAGE" = en ]; then
    printf 'Usage: pendrel [options]\n\nThe window shows the songs of the pedal it finds.\n'
else
    printf 'Aufruf: pendrel [Optionen]\n\nDas Fenster zeigt die Songs des Pedals, das es findet.\n'
fi
SH
cat >"$work/build/pendrel-cli" <<'SH'
#!/usr/bin/env bash
english=0
[ "$LANGUAGE" = en ] || [ "$FAULT" = english ] && english=1
if [ "$1" = --help ]; then
    if [ $english = 1 ]; then
        printf 'Usage: pendrel-cli VERB\n\nVerbs:\n  delete SLOT [--yes]\n'
        printf '      Deletes song SLOT; asks for --yes first.\n'
        printf '  import SLOT FILE\n      Imports an audio file into song SLOT as it is told.\n'
    else
        printf 'Aufruf: pendrel-cli BEFEHL\n\nBefehle:\n  delete SLOT [--yes]\n'
        if [ "$FAULT" = source ]; then
            # The English text, wrapped otherwise than in English.
            printf '      Deletes song SLOT; asks for\n      --yes first.\n'
        else
            printf '      Löscht Song SLOT; verlangt vorher --yes.\n'
        fi
        if [ "$FAULT" = line ]; then
            printf '  import SLOT FILE\n      Imports an audio file into song SLOT as it is told.\n'
        else
            printf '  import SLOT FILE\n      Importiert eine Audiodatei in Song SLOT, wie gesagt.\n'
        fi
    fi
    exit 0
fi
if [ $english = 1 ]; then
    printf 'Usage: pendrel-cli %s SLOT\n\nOptions:\n  -h, --help   show this text\n' "$1"
else
    printf 'Aufruf: pendrel-cli %s SLOT\n\nOptionen:\n  -h, --help   diesen Text zeigen\n' "$1"
fi
SH
chmod +x "$work/build/pendrel" "$work/build/pendrel-cli"

# fault | what the check must name ("" for a pass)
while IFS='|' read -r fault expected; do
    out=$(FAULT=$fault bash "$src/scripts/check-translations.sh" --shown-only "$work/build" 2>&1)
    status=$?
    if [ -z "$expected" ]; then
        [ $status -eq 0 ] || fail "'$fault': the check failed on German throughout: $out"
        continue
    fi
    [ $status -ne 0 ] || fail "'$fault': the check passed: $out"
    grep -qF -- "$expected" <<<"$out" || fail "'$fault': the check does not say \"$expected\": $out"
done <<'CASES'
none|
line|pendrel-cli --help: shown in English: 'Imports an audio file into song SLOT as it is told.'
source|pendrel-cli --help: not translated: 'Deletes song SLOT; asks for --yes first.'
english|pendrel-cli --help: the German output is the English one
CASES

[ $failures -eq 0 ] && echo "PASS: the check names each text shown in English"
exit $((failures > 0))
