#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
#
# scripts/add-license-headers.sh [--check]: puts the licence line and the copyright line
# at the top of every source file and script of the checkout that lacks them: C++ sources
# and headers (//), shell and Python scripts (#, after the #! line and a coding line),
# CMake files (#) and manual pages (.\"). Running it again changes nothing. Test data,
# fuzz seeds, pictures and other data files are left alone.
#
# With --check it changes nothing, lists every file lacking the lines and exits 1 when
# there is one (scripts/check-license-headers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

spdx='SPDX-License-Identifier: GPL-3.0-or-later'
copyright='Copyright (C) The Pendrel developers'
check=0
[[ ${1-} == --check ]] && check=1

# The files of the checkout: tracked and new ones alike, without what .gitignore leaves
# out (build folders); outside git every file below the build folders.
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . \( -name .git -o -type d -name 'build*' \) -prune -o -type f -printf '%P\0'
    fi
}

# The comment mark of a file, or nothing for a file that is left alone.
comment_of() {
    local file=$1
    case $file in
        *.sh | *.py) ;; # the scripts that make test data are sources too
        tests/data/* | fuzz/corpus/* | Resources/*) return ;;
    esac
    case $file in
        *.cpp | *.cc | *.cxx | *.h | *.hpp | *.h.in) echo '//' ;;
        *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) echo '#' ;;
        packaging/bash-completion/*) echo '#' ;;
        *.[1-8]) echo '.\"' ;;
        *)
            # Scripts without a name ending, such as .ci/run.
            if [[ $(head -c 2 "$file") == '#!' ]]; then echo '#'; fi
            ;;
    esac
}

has_header() {
    local head
    head=$(head -n 6 "$1")
    [[ $head == *"$spdx"* && $head == *"$copyright"* ]]
}

add_header() {
    local file=$1 mark=$2 keep=0 tmp
    # The #! line stays first, and a Python coding line second.
    if [[ $(head -c 2 "$file") == '#!' ]]; then
        keep=1
        if [[ $file == *.py ]] && sed -n 2p "$file" | grep -Eq '^#.*coding[:=]'; then
            keep=2
        fi
    fi
    tmp=$(mktemp "$file.XXXXXX")
    {
        if ((keep > 0)); then head -n "$keep" "$file"; fi
        printf '%s %s\n%s %s\n' "$mark" "$spdx" "$mark" "$copyright"
        tail -n +"$((keep + 1))" "$file"
    } >"$tmp"
    chmod --reference="$file" "$tmp"
    mv "$tmp" "$file"
}

missing=()
while IFS= read -r -d '' file; do
    [[ -f $file && ! -L $file ]] || continue
    mark=$(comment_of "$file")
    [[ -n $mark ]] || continue
    has_header "$file" && continue
    if ((check)); then
        missing+=("$file")
    else
        add_header "$file" "$mark"
        echo "added: $file"
    fi
done < <(list_files)

if ((check && ${#missing[@]})); then
    echo "These files lack the lines '$spdx' and '$copyright' at the top" >&2
    echo "(scripts/add-license-headers.sh adds them):" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
exit 0
