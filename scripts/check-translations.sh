#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Fails when a translation is not complete: an entry of translations/pendrel_*.ts left
# unfinished or empty (plural forms included), an entry whose text has vanished from the
# sources, or a text in the sources that the .ts lacks (what lupdate would add). Refresh with
# `cmake --build build --target pendrel_lupdate`, then translate what it marked unfinished.
set -euo pipefail
cd "$(dirname "$0")/.."

lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate=$(command -v lupdate)
# The folders whose texts a user sees, as the pendrel_lupdate target has them.
dirs=(base device net audio library songs firmware pedal jobs ui cli)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for ts in translations/pendrel_*.ts; do
    # lupdate on a copy: a text the sources have and the file lacks comes in unfinished, an
    # entry the sources no longer have is marked vanished.
    cp "$ts" "$work/check.ts"
    "$lupdate" -silent -locations none -I . "${dirs[@]}" -ts "$work/check.ts" >"$work/lupdate.log" 2>&1 || {
        cat "$work/lupdate.log" >&2
        echo "$ts: lupdate failed" >&2
        exit 1
    }
    # With -silent lupdate speaks only of a text it cannot place (a tr() outside its class,
    # a context it cannot see): such a text would be looked up under the wrong name.
    if [ -s "$work/lupdate.log" ]; then
        cat "$work/lupdate.log" >&2
        status=1
    fi
    if ! python3 - "$ts" "$work/check.ts" <<'PY'
import re
import sys
import xml.etree.ElementTree as ET

# A translation keeps its source's placeholders: each %1..%99 and %n (any order), and the
# printf conversions of a format in the same order (they are filled by position).
ARG = re.compile(r"%L?(\d{1,2}|n)")
PRINTF = re.compile(r"%[-+#0]*(?:\d+|\*)?(?:\.\d+)?(?:hh|h|ll|l|q|L|z|j|t)?[diouxXeEfgGcsp]")


def placeholders(text):
    text = text.replace("%%", "")
    return sorted(set(ARG.findall(text))), PRINTF.findall(text)

committed, refreshed = sys.argv[1], sys.argv[2]
faults = []
for path, label in ((committed, "in the file"), (refreshed, "after lupdate")):
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            tr = message.find("translation")
            kind = tr.get("type") if tr is not None else "missing"
            forms = tr.findall("numerusform") if tr is not None else []
            empty = (not forms and not (tr is not None and (tr.text or "").strip())) or any(
                not (f.text or "").strip() for f in forms)
            if kind in ("unfinished", "vanished", "obsolete", "missing") or empty:
                faults.append("%s: %s [%s] %r" % (label, kind or "empty", name, source))
                continue
            want = placeholders(source)
            for text in [f.text or "" for f in forms] or [tr.text or ""]:
                if placeholders(text) != want:
                    faults.append("%s: placeholders differ [%s] %r -> %r" % (label, name, source, text))
for fault in dict.fromkeys(faults):
    print("%s: %s" % (committed, fault), file=sys.stderr)
sys.exit(1 if faults else 0)
PY
    then
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo "Translations are not complete (refresh with the pendrel_lupdate target)." >&2
    exit 1
fi
echo "Translations complete."
