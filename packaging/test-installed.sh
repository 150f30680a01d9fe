#!/usr/bin/env bash
# Installs the package on this machine, tries it, removes it and purges it:
# for a machine or chroot to spare (as root), never one whose clock matters
# more than a test; nothing here sets a clock (KEP_HOST_CLOCK=readonly).
# The systemd guest's package case runs it on every run (tests/vm/systemd).
#   test-installed.sh BUILD/kep_<version>_<arch>.deb
set -u
export KEP_HOST_CLOCK=readonly
unset KEP_MACHINE KEP_DAT
deb=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $*"; }

[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 2; }
dpkg-query -W kep >/dev/null 2>&1 && { echo "kep is installed already: not touching it" >&2; exit 2; }

step "dpkg -i $deb"
dpkg -i "$deb" || fail "dpkg -i"
# Every edition the package holds.
programs=$(dpkg -L kep | sed -n 's|^/usr/bin/||p')
for program in $programs; do [ -x "/usr/bin/$program" ] || fail "/usr/bin/$program is missing"; done
[ -d /var/lib/kep ] || fail "/var/lib/kep is missing"

step "kep -bb, kep-de -a, kep --version"
out=$(cd / && kep -bb); echo "$out (exit code $?)"
[[ $out =~ ^[0-9]{14}$ ]] || fail "kep -bb: \"$out\""
kep-de -a
kep --version || fail "kep --version"

step "the installed kep keeps its calibration in /var/lib/kep"
(cd /tmp && kep -q -n) 2>/tmp/kep-err
[ -s /tmp/kep-err ] && fail "kep -q -n: $(cat /tmp/kep-err)"
# The 12-byte record every build reads, its guarded extension and the clock
# model's block: 256 bytes.
[ "$(stat -c %s /var/lib/kep/kep.dat 2>/dev/null)" = 256 ] || fail "no 256-byte record with its extension in /var/lib/kep/kep.dat"
kep -v | head -n 1
[ -e /usr/bin/kep.dat ] && fail "a calibration file beside the program"

step "man kep"
for program in $programs; do
    [ -e "/usr/share/man/man1/$program.1.gz" ] || fail "/usr/share/man/man1/$program.1.gz is missing"
done
if command -v man >/dev/null; then
    MANWIDTH=80 man kep 2>/dev/null | sed -n '1,6p'
    for program in $programs; do
        MANWIDTH=80 man "$program" 2>/dev/null | grep -q '^NAME' || fail "man $program"
    done
    MANWIDTH=80 man kep 2>/dev/null | grep -q 'cron' || fail "man kep has no cron example"
else
    echo "(man is not installed: only the pages' presence checked)"
fi

step "bash completion (as an interactive shell loads it)"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    got=$(bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader kep-de;
        COMP_WORDS=(kep-de -e); COMP_CWORD=1; $(complete -p kep-de | sed "s/.*-F \([^ ]*\) .*/\1/"); echo "${COMPREPLY[*]}"')
    echo "kep-de -e<TAB>: $got"
    [ "$got" = "-eh -em -es -eD -ed -eM -ew -ey -eY -e?" ] || fail "completion of -e: \"$got\""
else
    echo "(bash-completion is not installed: skipped)"
fi

step "systemd units"
ls -l /lib/systemd/system/kep.service /lib/systemd/system/kep-boot.service /lib/systemd/system/kep.timer || fail "units"
if command -v systemd-analyze >/dev/null; then
    # (Without man, verify says that it cannot show man:kep(1).)
    said=$(systemd-analyze verify /lib/systemd/system/kep.service /lib/systemd/system/kep.timer \
        /lib/systemd/system/kep-boot.service 2>&1 | grep -v 'man kep(1)')
    [ -z "$said" ] || fail "systemd-analyze verify: $said"
fi

step "dpkg -r kep (the calibration stays)"
dpkg -r kep || fail "dpkg -r"
[ -e /usr/bin/kep ] && fail "/usr/bin/kep is still there"
[ -e /var/lib/kep/kep.dat ] || fail "the calibration went with the package"

step "dpkg -P kep (with a temporary of a rewrite cut short)"
: >/var/lib/kep/.kep.dat.kep-4242-Qx7ZbA
dpkg -P kep || fail "dpkg -P"
[ -e /var/lib/kep ] && fail "/var/lib/kep is still there: $(ls -A /var/lib/kep)"
dpkg-query -W kep >/dev/null 2>&1 && fail "dpkg still knows kep"
rm -f /tmp/kep-err

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
