#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# tests/test_cli_docs.sh PENDREL-CLI PENDREL-PEDAL-SIM BUILD-DIR SOURCE-DIR: the manual page
# and the bash completion of pendrel-cli, as the build made them, know every verb
# `pendrel-cli --help` lists and every option each verb's -h lists, the manual's entry of a
# verb begins with the verb's usage, whole, and the completion offers what each place on the
# line takes; the simulator's manual and completion know each of its options. Skips (77)
# without bash-completion.
set -uo pipefail
cli=$1
sim=$2
build=$3
src=$4
completion=$build/packaging/pendrel-cli.bash-completion
manual=$build/packaging/pendrel-cli.1
sim_completion=$src/packaging/bash-completion/pendrel-pedal-sim
sim_manual=$src/packaging/man/pendrel-pedal-sim.1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The verbs as --help lists them: the indented names under "Verbs:", up to the next heading.
verbs=$("$cli" --help | awk '/^Verbs:/ {on = 1; next} /^[A-Z]/ {on = 0}
    on && /^  [a-z]/ {print $1}' | sort -u)
[[ -n $verbs ]] || fail "no verbs read from pendrel-cli --help"

# The options a help text lists: "  --name", "  --name VALUE", "  -V, --version".
help_options() {
    grep -oE '^  (-[A-Za-z], )?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+' | grep -vx -- '--help'
}
# A manual page as man shows it, wide enough that no tag is broken, dashes as typed.
rendered() {
    LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL=240n -rHY=0 "$1" 2>/dev/null | col -b |
        sed -e 's/\xe2\x88\x92/-/g' -e 's/\xe2\x80\x90/-/g' -e 's/  */ /g'
}
page=$(rendered "$manual")
[[ -n $page ]] || fail "the manual page $manual cannot be read"

# A verb's entry as shown: from its first usage line to the next verb's or section.
manual_entry() {
    awk -v verb="$1" '/^[A-Z]/ {on = 0} $1 == verb && /^ [a-z]/ {on = 1; print; next}
        on && /^ [a-z]/ && $1 != verb {on = 0} on {print}' <<<"$page"
}

for verb in $verbs; do
    entry=$(manual_entry "$verb")
    if [[ -z $entry ]]; then
        fail "the manual page has no entry for '$verb'"
        continue
    fi
    # Each form of the usage is a tag line of its own, not run into the text.
    while IFS= read -r usage; do
        [[ -n $usage ]] || continue
        grep -qxF " $usage" <<<"$entry" ||
            fail "the manual's entry of '$verb' does not begin with its usage '$usage'"
    done < <("$cli" "$verb" -h | sed -n '1,/^$/p' | sed -E 's/^(Usage:)? *pendrel-cli //; /^$/d' |
        sed 's/  */ /g')
    for option in $("$cli" "$verb" -h | help_options); do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$entry" ||
            fail "the manual's entry of '$verb' lacks its option $option"
    done
done
for option in $("$cli" --help | sed -n '/^Options/,/^$/p' | help_options); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$page" ||
        fail "the manual page lacks the option $option"
done

completions=/usr/share/bash-completion/bash_completion
if [[ ! -r $completions ]]; then
    echo "SKIP: bash-completion is not installed"
    exit 77
fi
# shellcheck disable=SC1090
source "$completions"
# shellcheck disable=SC1090
source "$completion"
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir backups
touch song.wav

# complete LINE: what a tab press at the end of LINE offers, sorted, one line.
complete_line() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _pendrel_cli pendrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

offered=$(complete_line 'pendrel-cli ')
for verb in $verbs; do
    [[ " $offered " == *" $verb "* ]] || fail "the completion does not offer the verb '$verb'"
done

# Every option of a verb's -h is offered after the verb, or after one of the words the
# completion offers there (trash restore, trash export).
for verb in $verbs; do
    options=" $(complete_line "pendrel-cli $verb --") "
    for word in $(complete_line "pendrel-cli $verb "); do
        [[ -e $word ]] || options+=" $(complete_line "pendrel-cli $verb $word --") "
    done
    for option in $("$cli" "$verb" -h | help_options); do
        [[ $options == *" $option "* ]] ||
            fail "the completion does not offer $option after '$verb'"
    done
done
global=$(complete_line 'pendrel-cli --')
for option in $("$cli" --help | sed -n '/^Options/,/^$/p' | help_options); do
    [[ " $global " == *" $option "* ]] || fail "the completion does not offer $option"
done

# The simulator's options, in its manual page and its completion.
# shellcheck disable=SC1090
source "$sim_completion"
sim_page=$(rendered "$sim_manual")
sim_offered=$(
    line='pendrel-pedal-sim --'
    read -r -a COMP_WORDS <<<"$line"
    COMP_CWORD=1 COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
    _pendrel_pedal_sim pendrel-pedal-sim -- pendrel-pedal-sim
    printf '%s\n' "${COMPREPLY[@]}" | tr '\n' ' '
)
for option in $("$sim" --help | help_options); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$sim_page" ||
        fail "the simulator's manual page lacks $option"
    [[ " $sim_offered " == *" $option "* ]] || fail "the simulator's completion lacks $option"
done

expect() {
    local line=$1 want=$2 got
    got=$(complete_line "$line")
    [[ $got == "$want" ]] || fail "'$line': offered '$got', expected '$want'"
}
expect_has() {
    local line=$1 want=$2 got
    got=$(complete_line "$line")
    [[ " $got " == *" $want "* ]] || fail "'$line': offered '$got', lacking '$want'"
}
expect 'pendrel-cli ex' 'export'
expect 'pendrel-cli --quiet im' 'import'
expect 'pendrel-cli --port pedal1 li' 'list'
expect 'pendrel-cli export 1 song.wav --quality ' 'high standard'
expect 'pendrel-cli export 1 song.wav --quality=' 'high standard'
expect 'pendrel-cli import 1 so' 'song.wav'
expect 'pendrel-cli import so' ''
expect 'pendrel-cli backup ' 'backups'
expect 'pendrel-cli trash ' 'export restore'
expect 'pendrel-cli trash export 20261221-115432-002 so' 'song.wav'
expect 'pendrel-cli restore backups --ex' '--exact'
expect_has 'pendrel-cli import 2 song.wav --' '--yes'
expect_has 'pendrel-cli import 2 song.wav --' '--quality'
expect_has 'pendrel-cli export 1 song.wav --' '--native'
expect_has 'pendrel-cli list --' '--json'
expect_has 'pendrel-cli ports --' '--json'
expect_has 'pendrel-cli repair --' '--discard'
expect 'pendrel-cli trash export 20261221-115432-002 song.wav --y' '--yes'
expect 'pendrel-cli trash restore 20261221-115432-002 2 --n' '--no-safety-copy'
expect_has 'pendrel-cli update --' '--ignore-model'
expect_has 'pendrel-cli --' '--version'
expect_has 'pendrel-cli --' '--port'

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS: the completions and the manual pages know every verb and option ($(echo $verbs | wc -w) verbs)"
