#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Fails when a translation is not complete: an entry of translations/pendrel_*.ts left
# unfinished or empty (plural forms included), an entry whose text has vanished from the
# sources, or a text in the sources that the .ts lacks (what lupdate would add). Refresh with
# `cmake --build build --target pendrel_lupdate`, then translate what it marked unfinished.
#
# Then it looks at what the built programs of BUILD_DIR (default build) show in German: the
# help of pendrel and pendrel-cli and of each verb, run with LANG=de_DE.UTF-8. A line that
# reads the same as in English, or an English source text of the .ts in it, is a text the
# German user would read in English (a text lupdate could not see, a translation not loaded).
#
#     scripts/check-translations.sh [--shown-only] [BUILD_DIR]
#
# --shown-only: only the programs' texts (the .ts files are not refreshed).
set -euo pipefail
cd "$(dirname "$0")/.."

shown_only=0
if [ "${1:-}" = "--shown-only" ]; then
    shown_only=1
    shift
fi
build=${1:-build}

lupdate=/usr/lib/qt5/bin/lupdate
[ -x "$lupdate" ] || lupdate=$(command -v lupdate)
# The folders whose texts a user sees, as the pendrel_lupdate target has them.
dirs=(base device net audio library songs firmware pedal jobs ui cli)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for ts in translations/pendrel_*.ts; do
    [ "$shown_only" -eq 0 ] || break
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

# What the programs show, in English and in German.
for program in pendrel pendrel-cli; do
    if [ ! -x "$build/$program" ]; then
        echo "$build/$program is missing: build first (or name the build folder)." >&2
        exit 1
    fi
done
show() { # LANGUAGE NAME ARGS...: the output of one help, into $work/LANGUAGE/NAME
    local language=$1 name=$2
    shift 2
    mkdir -p "$work/$language"
    local lang=C.UTF-8
    [ "$language" = en ] || lang=de_DE.UTF-8
    # No pedal, no display, no settings of the user's: a help needs none of them.
    env -u DISPLAY -u WAYLAND_DISPLAY LANG=$lang LANGUAGE=$language LC_ALL= \
        PENDREL_HOME="$work/home" PENDREL_MIDI_SOCKET="$work/no-pedal.sock" \
        "$@" >"$work/$language/$name" 2>&1 || true
}
for language in en de; do
    show "$language" pendrel "$build/pendrel" --help
    show "$language" pendrel-cli "$build/pendrel-cli" --help
done
verbs=$(sed -n '/^Verbs:/,/^$/p' "$work/en/pendrel-cli" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u)
if [ -z "$verbs" ]; then
    echo "$build/pendrel-cli --help lists no verbs" >&2
    exit 1
fi
for verb in $verbs; do
    for language in en de; do
        show "$language" "pendrel-cli-$verb" "$build/pendrel-cli" "$verb" --help
    done
done
if ! python3 - "$work" translations/pendrel_de.ts <<'PY'
import os
import re
import sys
import xml.etree.ElementTree as ET

work, ts = sys.argv[1], sys.argv[2]
# A line is prose when it holds at least three words of lower-case letters besides the
# options, placeholders and names (usage lines and option names read alike in both).
WORD = re.compile(r"(?<![\w./=-])[a-z][a-z']+(?![\w/=-])")


def prose(line):
    # Usage lines: what stands in brackets is options and their values.
    previous = None
    while previous != line:
        previous, line = line, re.sub(r"\[[^\[\]]*\]", " ", line)
    # Lists of names ("title, connected, error": JSON keys) are not prose either.
    line = re.sub(r"\b[a-z_0-9]+(?:, [a-z_0-9]+)+\b", " ", line)
    words = [w for w in WORD.findall(line) if not w.startswith("-")]
    return len(words) >= 3


def normal(text):
    return " ".join(text.split())


sources = []
for message in ET.parse(ts).getroot().iter("message"):
    source = normal(message.findtext("source") or "")
    tr = message.find("translation")
    forms = [f.text or "" for f in tr.findall("numerusform")] if tr is not None else []
    translation = normal(forms[0] if forms else (tr.text or "") if tr is not None else "")
    # Texts that read the same in both languages say nothing here.
    if prose(source) and translation != source:
        sources.append(source)

faults = []
for name in sorted(os.listdir(os.path.join(work, "de"))):
    with open(os.path.join(work, "en", name), encoding="utf-8", errors="replace") as f:
        english = f.read()
    with open(os.path.join(work, "de", name), encoding="utf-8", errors="replace") as f:
        german = f.read()
    shown = name.replace("pendrel-cli-", "pendrel-cli ") + " --help"
    if german == english:
        faults.append("%s: the German output is the English one" % shown)
        continue
    english_lines = {line.strip() for line in english.splitlines()}
    for line in german.splitlines():
        if line.strip() in english_lines and prose(line):
            faults.append("%s: shown in English: %r" % (shown, line.strip()))
    flat = normal(german)
    for source in sources:
        if source in flat:
            faults.append("%s: not translated: %r" % (shown, source))
for fault in dict.fromkeys(faults):
    print(fault, file=sys.stderr)
sys.exit(1 if faults else 0)
PY
then
    echo "The programs show English texts under LANG=de_DE.UTF-8 (see above)." >&2
    exit 1
fi
echo "Translations complete."
