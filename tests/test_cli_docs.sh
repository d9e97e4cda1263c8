#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# tests/test_cli_docs.sh PENDREL-CLI SOURCE-DIR: the bash completion and the manual page of
# pendrel-cli know every verb `pendrel-cli --help` lists, and the completion offers what
# each place on the line takes. Skips (77) without bash-completion.
set -uo pipefail
cli=$1
src=$2
completion=$src/packaging/bash-completion/pendrel-cli
manual=$src/packaging/man/pendrel-cli.1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The verbs as --help lists them: the indented names under "Verbs:", up to the next heading.
verbs=$("$cli" --help | awk '/^Verbs:/ {on = 1; next} /^[A-Z]/ {on = 0}
    on && /^  [a-z]/ {print $1}' | sort -u)
[[ -n $verbs ]] || fail "no verbs read from pendrel-cli --help"

for verb in $verbs; do
    # A verb starts a tagged paragraph of the manual: .TP, then .B/.BR/.BI VERB.
    man_verb=${verb//-/\\-}
    grep -A1 '^\.TP' "$manual" | grep -Eq "^\.B[IR]? ${man_verb//\\/\\\\}( |$)" ||
        fail "the manual page has no entry for '$verb'"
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
expect_has 'pendrel-cli update --' '--ignore-model'
expect_has 'pendrel-cli --' '--version'
expect_has 'pendrel-cli --' '--port'

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS: the completion and the manual page know every verb ($(echo $verbs | wc -w))"
