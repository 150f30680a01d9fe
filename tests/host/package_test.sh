#!/usr/bin/env bash
# `make package` from this tree: the package builds, lintian finds no error
# and no warning, and it holds what an installation needs, unpacked here
# (installing it is packaging/test-installed.sh's, on a machine to spare):
# every edition stripped and working, the manual pages, the bash
# completion, the systemd units and the folder of the calibration file;
# and what its maintainer scripts do on an installation, an upgrade, a
# removal and a purge.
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
for path in lib/systemd/system/kep.service lib/systemd/system/kep-boot.service lib/systemd/system/kep.timer \
    usr/share/doc/kep/copyright usr/share/doc/kep/virtual-pc.md.gz; do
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
# The autopkgtest, on the programs as unpacked (it keeps to the virtual PC;
# the systemd guest runs it on the installed ones).
grep -qx 'Tests: installed-programs' "$source/debian/tests/control" || fail "debian/tests/control names no test"
mkdir "$work/autopkgtest"
PATH=$root/usr/bin:$PATH AUTOPKGTEST_TMP=$work/autopkgtest sh "$source/debian/tests/installed-programs" \
    >"$work/autopkgtest.log" 2>&1 || fail "debian/tests/installed-programs: $(grep -A8 FAIL "$work/autopkgtest.log")"
# The package build ran the unit tests.
grep -q 'tests passed' "$work/package/log" || fail "the package build ran no test"
# The build flags win under noopt, and -Os comes after them otherwise
# (configured only, in a copy, as debian/rules configures).
for options in noopt ''; do
    copy=$work/configure-${options:-default}
    mkdir -p "$copy"
    tar -cf - -C "$source" --exclude='./build*' --exclude=./.git --exclude=./obj-\* . | tar -xf - -C "$copy"
    (cd "$copy" && DEB_BUILD_OPTIONS="$options nocheck" debian/rules override_dh_auto_configure >"$copy/log" 2>&1) ||
        { fail "debian/rules override_dh_auto_configure with \"$options\": $(tail -n 5 "$copy/log")"; continue; }
    flags=$(cat "$copy"/obj-*/CMakeFiles/kep_core.dir/flags.make 2>/dev/null | sed -n 's/^CXX_FLAGS = //p')
    last=$(echo "$flags" | grep -oE -- '-O[0-3s]' | tail -n 1)
    want=-Os
    [ "$options" = noopt ] && want=-O0
    [ "$last" = "$want" ] || fail "DEB_BUILD_OPTIONS=\"$options\": the last optimisation flag is \"$last\", not $want"
done
MANWIDTH=80 man -l "$root/usr/share/man/man1/kep.1.gz" 2>/dev/null | grep -q '^NAME' || fail "the manual page does not render"

# Both services run kep -d and count every time-of-day exit code as success.
for unit in "$root"/lib/systemd/system/kep.service "$root"/lib/systemd/system/kep-boot.service; do
    grep -qx 'ExecStart=/usr/bin/kep -d' "$unit" || fail "${unit##*/} does not run kep -d"
    codes=$(sed -n 's/^SuccessExitStatus=//p' "$unit")
    [ "$codes" = "$(seq -s ' ' 1 143)" ] || fail "${unit##*/}: SuccessExitStatus=$codes"
done
# The run at boot: before sysinit.target (so before every ordinary
# service), time-set.target and the time services, pulling none of them in;
# after the local file systems only, wanted by sysinit.target; the timer
# enables it and makes up for no missed noon (the boot does).
boot=$root/lib/systemd/system/kep-boot.service timer=$root/lib/systemd/system/kep.timer
for line in DefaultDependencies=no After=local-fs.target 'Before=sysinit.target time-set.target shutdown.target' \
    'Before=systemd-timesyncd.service chrony.service ntpsec.service' WantedBy=sysinit.target; do
    grep -qx "$line" "$boot" || fail "kep-boot.service has no $line"
done
grep -E '^(Wants|Requires|Requisite|BindsTo|PartOf|Upholds)=' "$boot" && fail "kep-boot.service pulls a unit in"
[ "$(grep -c '^After=' "$boot")" = 1 ] || fail "kep-boot.service is ordered after more than the local file systems"
grep -qx 'Also=kep-boot.service' "$timer" || fail "enabling kep.timer does not enable kep-boot.service"
grep -qx 'Persistent=false' "$timer" || fail "kep.timer: $(grep Persistent "$timer")"
grep -q '^OnBoot\|^OnStartup' "$timer" && fail "kep.timer runs at boot: that is kep-boot.service's"

# The maintainer scripts, run with the systemd helpers replaced by a log of
# their calls, as dpkg runs them on an installation, an upgrade (or a
# reinstall), a removal and a purge, with systemd running. UPGRADE and
# WAS_ENABLED tell deb-systemd-helper's stand-in whether the package was
# there before and whether the administrator had enabled the units.
scripts=$work/scripts fakes=$work/fakes
mkdir -p "$scripts" "$fakes" "$work/run-systemd"
dpkg-deb -e "$deb" "$scripts"
for script in preinst postinst prerm postrm; do
    [ -f "$scripts/$script" ] || continue
    sed -i "s|/run/systemd/system|$work/run-systemd|g; s|/run/kep\.|$work/run-kep.|g" "$scripts/$script"
done
for helper in deb-systemd-helper deb-systemd-invoke systemctl; do
    cat >"$fakes/$helper" <<FAKE
#!/bin/sh
echo "$helper \$*" >>"$work/calls"
case "$helper \$*" in
    *was-enabled* | *is-enabled*) [ -n "\$WAS_ENABLED" ] ;;
    *debian-installed*) [ -n "\$UPGRADE" ] ;;
esac
FAKE
    chmod +x "$fakes/$helper"
done
# dpkg_runs SCRIPT ARGS...; SCRIPT;ARGS...: the calls the scripts make, one a line.
dpkg_runs() {
    : >"$work/calls"
    local step
    for step in "$@"; do
        local script=${step%% *} args=
        [ "$step" = "$script" ] || args=${step#* }
        [ -f "$scripts/$script" ] || continue
        # shellcheck disable=SC2086
        PATH=$fakes:$PATH sh -e "$scripts/$script" $args || fail "$script $args failed"
    done
    cat "$work/calls"
}
install_calls=$(UPGRADE='' WAS_ENABLED='' dpkg_runs 'preinst install' 'postinst configure')
echo "$install_calls" | grep -E ' (enable|start|restart|try-restart) ' && fail "installing enables or starts a unit"
for enabled in yes ''; do
    upgrade_calls=$(UPGRADE=yes WAS_ENABLED=$enabled dpkg_runs 'prerm upgrade 1.0' 'preinst upgrade 1.0' 'postrm upgrade 1.0' \
        'postinst configure 1.0')
    echo "$upgrade_calls" | grep -E 'invoke (stop|start|restart) ' && fail "an upgrade stops or starts a unit"
    echo "$upgrade_calls" | grep -qE '^deb-systemd-invoke try-restart .*kep.timer' ||
        fail "an upgrade does not restart a running timer: $upgrade_calls"
    echo "$upgrade_calls" | grep -E "^deb-systemd-helper (enable|disable)" | grep -v "was-enabled" >"$work/enables"
    if [ -n "$enabled" ]; then
        grep -qx 'deb-systemd-helper enable kep.timer' "$work/enables" || fail "an upgrade drops the timer's enabling"
    else
        [ -s "$work/enables" ] && fail "an upgrade enables a disabled unit: $(cat "$work/enables")"
    fi
done
remove_calls=$(UPGRADE=yes WAS_ENABLED=yes dpkg_runs 'prerm remove' 'postrm remove')
echo "$remove_calls" | grep -qx 'deb-systemd-invoke stop kep.timer' || fail "removing the package leaves the timer running"
# Installed again after a removal (dpkg passes the last configured version
# to preinst install): the timer the removal stopped starts again if it was
# enabled, and nothing else starts.
for enabled in yes ''; do
    again_calls=$(UPGRADE=yes WAS_ENABLED=$enabled dpkg_runs 'preinst install 1.0' 'postinst configure 1.0')
    started=$(echo "$again_calls" | grep -E '^deb-systemd-invoke (start|restart) ')
    if [ -n "$enabled" ]; then
        [ "$started" = 'deb-systemd-invoke start kep.timer' ] ||
            fail "installing again after a removal starts \"$started\", not the enabled timer alone"
    else
        [ -z "$started" ] || fail "installing again after a removal starts a disabled unit: $started"
    fi
    [ -e "$work/run-kep.reinstall" ] && fail "installing again leaves its mark behind"
done

# A purge takes the record, its lock and the temporaries of a rewrite that
# was cut short, then the folder; a file somebody else put there stays.
for extra in '' notes.txt; do
    state=$work/state/var/lib/kep
    rm -rf "$work/state"
    mkdir -p "$state"
    : >"$state/kep.dat"
    : >"$state/kep.dat.lock"
    : >"$state/.kep.dat.kep-4242-Qx7ZbA"
    [ -z "$extra" ] || : >"$state/$extra"
    UPGRADE=yes WAS_ENABLED=yes DPKG_ROOT=$work/state dpkg_runs 'postrm purge' >/dev/null
    if [ -z "$extra" ]; then
        [ -e "$state" ] && fail "a purge leaves /var/lib/kep: $(ls -A "$state")"
    else
        [ "$(ls -A "$state" 2>/dev/null)" = "$extra" ] || fail "a purge beside $extra leaves: $(ls -A "$state" 2>/dev/null)"
    fi
done

# The completion: option letters, -e letters, = units, for every name
# (replies as bash asks for them; completion_test.sh types them in a
# terminal). After "=" they leave out the "=" that bash keeps.
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _kep; echo "${COMPREPLY[*]}"; complete -p' \
        - "$root/usr/share/bash-completion/completions/kep" "$@" 2>&1
}
while IFS='|' read -r words want; do
    # shellcheck disable=SC2086
    got=$(complete_words $words | head -n 1)
    [ "$got" = "$want" ] || fail "completing \"$words\": \"$got\", want \"$want\""
done <<'CASES'
kep -e|-eh -em -es -eD -ed -eM -ew -ey -eY -e?
kep -eD|-eD
kep 90m =|s m h d w M y ?
kep 90m =M|M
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
