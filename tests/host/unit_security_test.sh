#!/usr/bin/env bash
# The drift correction's systemd services, as systemd-analyze rates them
# offline (no running systemd needed): an exposure of 2.0 or less, and none
# of the settings that score well but would break the job. kep -d runs as
# root, sets the system clock and the RTC (CAP_SYS_TIME, /dev/rtc0) and
# rewrites its record (a temporary, fchown/fchmod, flock, rename).
#   unit_security_test.sh SOURCE_DIR
set -u
source=$1
command -v systemd-analyze >/dev/null || { echo "SKIPPED: systemd-analyze is not installed"; exit 77; }
systemd-analyze security --help 2>/dev/null | grep -q -- '--offline' ||
    { echo "SKIPPED: this systemd-analyze cannot rate a unit offline"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The system calls of a group such as @system-service, its inner groups
# expanded.
calls_of() {
    local name
    for name in $(systemd-analyze syscall-filter "$1" </dev/null | sed 1d | sed -n 's/^ *\([@a-z0-9_-]*\)$/\1/p'); do
        case $name in @*) calls_of "$name" ;; *) echo "$name" ;; esac
    done
}

# Whether the unit's SystemCallFilter= lines let NAME through. As systemd
# reads them: the first line decides what is not named (an allow list
# refuses it, a ~ list lets it through); each line then adds NAME to the
# allowed calls or takes it away, in order.
call_allowed() {
    local unit=$1 name=$2 line allowed= first=yes
    while read -r line; do
        local list=${line#SystemCallFilter=} deny=
        case $list in "~"*) deny=yes; list=${list#\~} ;; esac
        local item in=
        for item in $list; do
            case $item in @*) calls_of "$item" ;; *) echo "$item" ;; esac
        done | grep -qx "$name" && in=yes
        if [ -n "$first" ]; then
            allowed=$deny
            first=
        fi
        if [ -n "$in" ]; then
            if [ -n "$deny" ]; then allowed=; else allowed=yes; fi
        fi
    done < <(grep '^SystemCallFilter=' "$unit")
    [ -n "$first" ] || [ -n "$allowed" ]
}

for name in kep kep-boot; do
    unit=$source/debian/$name.service
    report=$(systemd-analyze security --offline=yes "$unit" 2>&1)
    level=$(echo "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    echo "$name.service: exposure $level"
    if [ -z "$level" ]; then
        fail "$name.service: no rating: $report"
        continue
    fi
    awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' || fail "$name.service: exposure $level, above 2.0"

    # What the job needs stays: each of these scores as not set.
    json=$(systemd-analyze security --offline=yes --json=short "$unit" | tr '}' '\n')
    for setting in ProtectClock= PrivateDevices= PrivateUsers= CapabilityBoundingSet=~CAP_SYS_TIME \
        SystemCallFilter=~@clock; do
        echo "$json" | grep -qF "\"set\":false,\"name\":\"$setting\"" ||
            fail "$name.service: $setting is set, and the job needs what it takes away"
    done
    grep -qx 'DeviceAllow=/dev/rtc0 rw' "$unit" || fail "$name.service: no read and write access to /dev/rtc0"
    grep -qx 'ReadWritePaths=/var/lib/kep' "$unit" || fail "$name.service: /var/lib/kep is not writable"
    # The note of a step names the boot (/proc/sys/kernel/random/boot_id):
    # /proc/sys stays visible, read-only.
    grep -q '^ProcSubset=pid' "$unit" && fail "$name.service: ProcSubset=pid hides the boot's identity"
    grep -qx 'ProtectKernelTunables=yes' "$unit" || fail "$name.service: /proc/sys is not kept read-only"
    # The calls that setting both clocks and rewriting the record make.
    for call in clock_settime adjtimex ioctl openat fchown fchmod flock rename fsync unlink readlink; do
        call_allowed "$unit" "$call" || fail "$name.service: the system call filter refuses $call"
    done
done

# The boot-time run and the daily one do the same job under the same rules
# (the boot unit stays active until shutdown, when it runs again).
service_section() { awk '/^\[/ { on = /^\[Service\]/ } on && NF && !/^(RemainAfterExit|ExecStop)=/' "$1"; }
diff <(service_section "$source/debian/kep.service") <(service_section "$source/debian/kep-boot.service") >/dev/null ||
    fail "kep.service and kep-boot.service differ in [Service]"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
