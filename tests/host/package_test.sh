#!/usr/bin/env bash
# `make package` from this tree: the package builds, lintian finds no error
# and no warning, and it holds what an installation needs, unpacked here
# (installing it is packaging/test-installed.sh's, on a machine to spare):
# every edition stripped and working, the manual pages, the bash
# completion, the systemd units and the folder of the calibration file.
#   package_test.sh SOURCE_DIR WORK_DIR
set -u
export KEP_HOST_CLOCK=readonly
unset KEP_MACHINE KEP_DAT LC_ALL LANG
source=$1 work=$2
for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
JOBS=2 bash "$source/packaging/build-deb.sh" "$work" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    echo "FAIL: the package does not build (or lintian complains)"
    exit 1
}
deb=$(ls "$work"/kep_*.deb)
root=$work/unpacked
dpkg-deb -x "$deb" "$root"

programs=$(awk '!/^#/ && NF { print $1 }' "$source/src/format/lang/editions.txt")
for program in $programs; do
    for path in usr/bin/$program usr/share/man/man1/$program.1.gz usr/share/bash-completion/completions/$program; do
        [ -e "$root/$path" ] || fail "$path is not in the package"
    done
done
for path in lib/systemd/system/kep.service lib/systemd/system/kep.timer usr/share/doc/kep/copyright; do
    [ -e "$root/$path" ] || fail "$path is not in the package"
done
[ -d "$root/var/lib/kep" ] || fail "/var/lib/kep is not in the package"
for program in $programs; do
    readelf -S "$root/usr/bin/$program" | grep -q '\.debug_info' && fail "$program is not stripped"
    [ "$(stat -c %s "$root/usr/bin/$program")" -lt 500000 ] || fail "$program: $(stat -c %s "$root/usr/bin/$program") bytes"
    # (The exit code is the time of day.)
    out=$("$root/usr/bin/$program" -bb)
    [[ $out =~ ^[0-9]{14}$ ]] || fail "$program -bb: \"$out\""
done
grep -qa /var/lib/kep/kep.dat "$root/usr/bin/kep" || fail "kep does not name /var/lib/kep/kep.dat"
MANWIDTH=80 man -l "$root/usr/share/man/man1/kep.1.gz" 2>/dev/null | grep -q '^NAME' || fail "the manual page does not render"

# The service runs kep -d and counts every time-of-day exit code as success.
unit=$root/lib/systemd/system/kep.service
grep -qx 'ExecStart=/usr/bin/kep -d' "$unit" || fail "kep.service does not run kep -d"
codes=$(sed -n 's/^SuccessExitStatus=//p' "$unit")
[ "$codes" = "$(seq -s ' ' 1 143)" ] || fail "kep.service: SuccessExitStatus=$codes"

# The completion: option letters, -e letters, = units, for every name.
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kep; echo "${COMPREPLY[*]}"; complete -p' \
        - "$root/usr/share/bash-completion/completions/kep" "$@" 2>&1
}
while IFS='|' read -r words want; do
    # shellcheck disable=SC2086
    got=$(complete_words $words | head -n 1)
    [ "$got" = "$want" ] || fail "completing \"$words\": \"$got\", want \"$want\""
done <<'CASES'
kep -e|-eh -em -es -eD -ed -eM -ew -ey -eY -e?
kep -eD|-eD
kep 90m =|= =s =m =h =d =w =M =y =?
kep 90m =M|=M
kep -t|-t -tt
kep --v|--version
kep 10:00|
CASES
for program in $programs; do
    complete_words kep | grep -qx "complete -F _kep $program" || fail "$program has no completion"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
rm -rf "$work"
echo "all checks passed"
