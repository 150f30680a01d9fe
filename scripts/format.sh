#!/usr/bin/env bash
# Lays out the C and C++ sources in the one style of .clang-format, with
# Debian 12's clang-format 14 (a later one may lay out differently).
#   scripts/format.sh                   reformats every folder below in place
#   scripts/format.sh FOLDER...         only these (e.g. src)
#   scripts/format.sh --check [FOLDER...]
#       changes nothing: names each line that would change and fails (the
#       test suite's check); without folders, the checked ones below. Exit
#       code 77 (skipped) when clang-format-14 is missing; scripts/setup.sh
#       installs it.
set -u
cd "$(dirname "$0")/.."

# What is formatted: every .c, .cpp and .h file under these folders. The
# one list for the reformat and for the check.
folders=(src tests)
# Folders left out of the check until their reformat has run (`scripts/format.sh
# src`): their code was laid out by hand before the style was chosen. Empty
# once every folder is reformatted.
not_yet_reformatted=()

check=
if [ "${1:-}" = --check ]; then
    check=yes
    shift
fi
named=("$@")

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    echo "format: $formatter is not installed (scripts/setup.sh installs it): nothing checked or changed"
    exit 77
fi

sources() { find "$@" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort; }

if [ -z "$check" ]; then
    [ ${#named[@]} -gt 0 ] || named=("${folders[@]}")
    mapfile -t files < <(sources "${named[@]}")
    [ ${#files[@]} -eq 0 ] || "$formatter" -i --style=file "${files[@]}"
    echo "format: ${#files[@]} files laid out (${named[*]})"
    exit 0
fi

checked=("${named[@]}")
if [ ${#checked[@]} -eq 0 ]; then
    for f in "${folders[@]}"; do
        case " ${not_yet_reformatted[*]} " in
            *" $f "*) echo "format: $f/ not checked until it is reformatted (scripts/format.sh $f)" ;;
            *) checked+=("$f") ;;
        esac
    done
fi
mapfile -t files < <(sources "${checked[@]}")
if [ ${#files[@]} -eq 0 ]; then
    echo "format: no files under ${checked[*]}"
    exit 0
fi
# (At most three places a file.)
if ! "$formatter" --dry-run --Werror --ferror-limit=3 --style=file "${files[@]}"; then
    echo "format: the files above differ from .clang-format's layout; scripts/format.sh ${checked[*]} lays them out"
    exit 1
fi
echo "format: ${#files[@]} files under ${checked[*]} as .clang-format lays them out"
