#!/usr/bin/env bash
# --help and --version as a Linux program answers them: on standard output,
# exit code 0, in both editions; the version the same as the build's and the
# package's. Any other unknown option still shows the usage with 255.
#   long_options_test.sh KEP KEP_DE VERSION CHANGELOG
. "$(dirname "$0")/lib.sh"
version=$3 changelog=$4

for program in "$kep" "$kep_de"; do
    name=${program##*/}
    run "$program" --help
    [ "$code" = 0 ] || fail "$name --help: exit code $code"
    [ -s "$err_file" ] && fail "$name --help: standard error: $(cat "$err_file")"
    grep -q '^kep \[-aywbctsknrmdvq\]' "$out_file" || fail "$name --help: no usage line"
    check "$name --version" "kep $version
License: MIT <https://opensource.org/license/mit>. There is NO WARRANTY." 0 -- "$program" --version
    run "$program" --bogus
    [ "$code" = 255 ] || fail "$name --bogus: exit code $code, want 255"
    grep -q '^kep \[-aywbctsknrmdvq\]' "$out_file" || fail "$name --bogus: no usage"
done
grep -q "^kep ($version\\(-[0-9]*\\)\\?) " "$changelog" || fail "debian/changelog's version is not $version: $(head -n 1 "$changelog")"

finish
