#!/bin/bash
# Runs in the systemd guest as a service of its own, once per boot (the
# guest is booted twice over the same tree): the package installed with
# dpkg, the drift correction started by systemd under its hardened unit, the
# timer kept across reinstalls, the run at boot before time-set.target, the
# removal and the purge. Writes "pass NAME" or "fail NAME detail" lines to
# results, then powers the guest off with exit code 0.
#   guest.sh        (the folder holds kep.deb, stage and boot.conf)
set -u
here=/root/kep-test
. "$here/boot.conf"  # BOOT1_EPOCH, BOOT2_EPOCH
results=$here/results
stage=$(cat "$here/stage")
day=86400
pass() { echo "pass $1" >>"$results"; echo "PASS $1"; }
fail() { echo "fail $1 $(echo "$2" | tr '\n' ' ')" >>"$results"; echo "FAIL $1: $2"; }
expect() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got '$2', expected '$3'"; fi; }
near() { local d=$(($1 - $2)); [ ${d#-} -le "$3" ]; }
expect_near() { if near "$2" "$3" "$4"; then pass "$1"; else fail "$1" "got $2, expected $3 +/- $4"; fi; }
rtc_epoch() { cat /sys/class/rtc/rtc0/since_epoch; }
# state UNIT: "enabled/active" and the like.
state() { echo "$(systemctl is-enabled "$1" 2>/dev/null)/$(systemctl is-active "$1" 2>/dev/null)"; }
# ran_well UNIT: the unit's last run in this boot ended well (a one-shot
# service is unloaded once it has ended, so its journal tells).
ran_well() {
    local log
    log=$(journalctl -b -q -o cat -u "$1")
    case $log in *"Failed with result"* | *"Main process exited"*) return 1 ;; esac
    case $log in *"$1: Deactivated successfully"* | *"Finished $1 "*) return 0 ;; esac
    return 1
}
how_it_ran() { journalctl -b -q -o cat -u "$1"; }
# Seconds since boot, and since a mark taken with it.
uptime_s() { cut -d. -f1 /proc/uptime; }
# The seconds a unit's run of kep -d took off: its "Current time" less its
# "Expected time" (or "none").
gain_of() {
    local log expected current
    log=$(journalctl -b -q -o cat -u "$1")
    expected=$(echo "$log" | sed -n 's/^Expected time: *\([0-9:]*\) .*/\1/p' | tail -n 1)
    current=$(echo "$log" | sed -n 's/^Current  *time: *\([0-9:]*\) .*/\1/p' | tail -n 1)
    if [ -z "$expected" ] || [ -z "$current" ]; then echo none; return; fi
    echo $(($(date -u -d "$current" +%s) - $(date -u -d "$expected" +%s)))
}
record=/var/lib/kep/kep.dat

if [ "$stage" = 1 ]; then
    dpkg -i "$here/kep.deb" >"$here/dpkg.log" 2>&1 && pass install || fail install "$(cat "$here/dpkg.log")"
    expect install_leaves_timer_off "$(state kep.timer)" disabled/inactive
    expect install_leaves_boot_run_off "$(systemctl is-enabled kep-boot.service)" disabled
    out=$(systemd-analyze verify /lib/systemd/system/kep.service /lib/systemd/system/kep-boot.service \
        /lib/systemd/system/kep.timer 2>&1 | grep -v 'man kep(1)')
    expect units_verify "$out" ""

    # A calibration with a fast clock: 30 seconds a day.
    t0=$((BOOT1_EPOCH + 60))
    date -u -s "@$t0" >/dev/null
    kep -q -n
    date -u -s "@$((t0 + day + 30))" >/dev/null
    kep -q -r "$(date -u -d "@$((t0 + day))" +%H:%M:%S)"
    # A day later the service takes the next 30 seconds off, under its
    # sandbox: the record rewritten through a temporary, nothing left over.
    before=$(od -An -tx1 "$record")
    date -u -s "@$((t0 + 2 * day + 30))" >/dev/null
    mark=$(uptime_s)
    systemctl start kep.service && ran_well kep.service && pass service_succeeds ||
        fail service_succeeds "$(how_it_ran kep.service)"
    # 30 seconds behind the clock as it would have run on (kep's own
    # reading and setting take some of the guest's slow seconds).
    behind=$((t0 + 2 * day + 30 + $(uptime_s) - mark - $(date +%s)))
    expect_near service_corrects_clock "$behind" 30 5
    expect service_reports_gain "$(gain_of kep.service)" 30
    [ "$(od -An -tx1 "$record")" != "$before" ] && pass service_rewrites_record || fail service_rewrites_record "unchanged"
    expect service_leaves_no_temporary "$(ls -A /var/lib/kep | grep -v '^kep\.dat\(\.lock\)\?$')" ""

    # The same sandbox setting a time: the system clock (a time operand)
    # and the RTC (-t).
    mkdir -p /run/systemd/system
    probe='ExecStart=/usr/bin/kep -q 10:00:00\nExecStart=/usr/bin/kep -q -t 10:00:00'
    sed "s|^ExecStart=.*|$probe|" /lib/systemd/system/kep.service >/run/systemd/system/kep-probe.service
    # And one with ProtectClock=: the probe must see it fail.
    sed "s|^ExecStart=.*|$probe|; s|^\\[Service\\]|[Service]\\nProtectClock=yes|" \
        /lib/systemd/system/kep.service >/run/systemd/system/kep-probe-clockless.service
    systemctl daemon-reload
    mark=$(uptime_s)
    systemctl start kep-probe.service && ran_well kep-probe.service && pass sandbox_sets_time ||
        fail sandbox_sets_time "$(how_it_ran kep-probe.service)"
    # (-t sets the RTC's time of day on the RTC's own date.)
    ten=$(date -u -d "$(date -u +%F) 10:00:00" +%s)
    rtc_ten=$(date -u -d "$(cat /sys/class/rtc/rtc0/date) 10:00:00" +%s)
    # (At most the probe's own run time after 10:00:00.)
    elapsed=$(($(uptime_s) - mark))
    expect_near sandbox_sets_system_clock "$(date +%s)" "$((ten + elapsed / 2))" $((elapsed / 2 + 2))
    expect_near sandbox_sets_rtc "$(rtc_epoch)" "$((rtc_ten + elapsed / 2))" $((elapsed / 2 + 2))
    systemctl start kep-probe-clockless.service 2>/dev/null && fail probe_sees_protect_clock "succeeded" ||
        pass probe_sees_protect_clock
    rm /run/systemd/system/kep-probe*.service
    systemctl daemon-reload

    # The sandbox as systemd rates it here (1.5 and 1.6 before the boot's
    # identity was let through).
    for unit in kep.service kep-boot.service; do
        level=$(systemd-analyze security "$unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
        echo "note exposure $unit $level" >>"$results"
        limit=1.7
        [ "$unit" = kep-boot.service ] && limit=1.8
        if awk -v l="$level" -v m="$limit" 'BEGIN { exit !(l != "" && l <= m) }'; then pass "exposure_$unit"; else
            fail "exposure_$unit" "$level, above $limit"; fi
    done

    # The real kep.service killed while its step's record is being put in
    # place (the shim holds each rename of the record's temporary 5 s; a
    # drop-in for this test alone preloads it, and shows the boot's
    # identity as the sandbox does): the note of the step, which names the
    # boot, lets the next run see the step made, so the clock moves once,
    # by the day's 30 seconds. The record and the clock are put back
    # afterwards, so that what follows starts as before.
    cp -p "$record" "$here/record.before-kill"
    date -u -s "@$(($(date +%s) + day + 30))" >/dev/null
    base=$(($(date +%s) - $(uptime_s)))
    # (The clock's lead on where it would have run on, in seconds.)
    lead() { echo $(($(date +%s) - base - $(uptime_s))); }
    mkdir -p /run/systemd/system/kep.service.d
    cat >/run/systemd/system/kep.service.d/hold.conf <<'DROPIN'
[Service]
Environment=LD_PRELOAD=/usr/local/lib/kep-test/libvm-hold-rename.so VM_HOLD_SECONDS=5
ExecStartPre=/bin/cat /proc/sys/kernel/random/boot_id
DROPIN
    systemctl daemon-reload
    systemctl start --no-block kep.service
    killed=
    for _ in $(seq 120); do
        sleep 0.5
        holds=$(journalctl -b -q -o cat -u kep.service | grep -c 'vm-hold-rename: holding')
        # Killed in the first hold after the step (a run that notes its
        # step replaces the record once before it).
        if [ "$holds" -gt 0 ] && [ "$(lead)" -le -15 ]; then
            systemctl kill -s KILL kep.service
            killed=yes
            break
        fi
        systemctl is-active -q kep.service || [ "$(systemctl is-active kep.service)" = activating ] || break
    done
    for _ in $(seq 20); do
        case $(systemctl is-active kep.service) in activating | deactivating) sleep 0.5 ;; *) break ;; esac
    done
    seen_id=$(journalctl -b -q -o cat -u kep.service | grep -xE '[0-9a-f-]{36}' | tail -n 1)
    expect boot_id_under_unit "$seen_id" "$(cat /proc/sys/kernel/random/boot_id)"
    [ -n "$killed" ] && pass kill_mid_step || fail kill_mid_step "no hold after the step: $(how_it_ran kep.service)"
    echo "note kill_mid_step: record of $(stat -c %s "$record") bytes after the kill, clock lead $(lead) s" >>"$results"
    rm -r /run/systemd/system/kep.service.d
    systemctl daemon-reload
    systemctl reset-failed kep.service 2>/dev/null
    systemctl start kep.service || fail kill_then_run "$(how_it_ran kep.service)"
    expect_near kill_then_run_steps_once "$(lead)" -30 5
    expect kill_then_run_leaves_no_temporary "$(ls -A /var/lib/kep | grep -v '^kep\.dat\(\.lock\)\?$')" ""
    echo "note kill_then_run: $(journalctl -b -q -o cat -u kep.service | grep -v '^[0-9a-f-]\{36\}$' | tail -n 8 | tr '\n' '|')" >>"$results"
    rm -f /var/lib/kep/.kep.dat.kep-*
    cp -p "$here/record.before-kill" "$record"
    date -u -s "@$(($(date +%s) - day))" >/dev/null

    # Enabling the timer enables the run at boot; reinstalling keeps an
    # enabled timer running and a disabled one stopped.
    systemctl enable --now kep.timer 2>/dev/null
    expect enable_timer "$(state kep.timer)" enabled/active
    expect enable_timer_enables_boot_run "$(systemctl is-enabled kep-boot.service)" enabled
    dpkg -i "$here/kep.deb" >"$here/dpkg.log" 2>&1 || fail reinstall "$(cat "$here/dpkg.log")"
    expect reinstall_keeps_enabled_timer "$(state kep.timer)" enabled/active
    expect reinstall_keeps_boot_run "$(systemctl is-enabled kep-boot.service)" enabled
    systemctl disable --now kep.timer 2>/dev/null
    dpkg -i "$here/kep.deb" >"$here/dpkg.log" 2>&1 || fail reinstall "$(cat "$here/dpkg.log")"
    expect reinstall_keeps_disabled_timer "$(state kep.timer)" disabled/inactive
    expect reinstall_keeps_boot_run_off "$(systemctl is-enabled kep-boot.service)" disabled
    systemctl enable kep.timer 2>/dev/null

    # The installed programs against the virtual PC: the package's
    # autopkgtest.
    out=$(AUTOPKGTEST_TMP=$(mktemp -d) sh "$here/installed-programs" 2>&1) && pass autopkgtest ||
        fail autopkgtest "$(echo "$out" | grep -A8 FAIL)"

    # A time service for the next boot, installed into the guest's tree
    # (its postinst enables it), to see kep-boot.service ordered before it.
    if [ -f "$here/systemd-timesyncd.deb" ]; then
        dpkg -i "$here/systemd-timesyncd.deb" >"$here/dpkg.log" 2>&1 && pass timesyncd_installed ||
            fail timesyncd_installed "$(cat "$here/dpkg.log")"
    else
        fail timesyncd_installed "no systemd-timesyncd package (see boot.sh)"
    fi
    echo 2 >"$here/stage"
else
    # The boot started at BOOT2_EPOCH, days after the last correction: the
    # run at boot took the drift off before time-set.target.
    ran_well kep-boot.service && pass boot_run_succeeds || fail boot_run_succeeds "$(how_it_ran kep-boot.service)"
    gain=$(gain_of kep-boot.service)
    if [ "$gain" != none ] && [ "$gain" -ge 55 ] && [ "$gain" -le 100 ]; then
        pass boot_run_corrects
        expect_near boot_run_sets_clock "$(date +%s)" "$((BOOT2_EPOCH + $(uptime_s) - gain))" 3
    else
        fail boot_run_corrects "a gain of $gain: $(journalctl -q -o cat -u kep-boot.service)"
    fi
    # In the journal's order: kep-boot.service finished, then time-set.target
    # was reached.
    order=$(journalctl -b -q -o cat _PID=1 | grep -n -e 'Finished kep-boot.service' -e 'Reached target time-set.target' |
        sed 's/:.*Finished.*/ kep-boot/; s/:.*Reached.*/ time-set/' | sort -n | cut -d' ' -f2 | tr '\n' ' ')
    expect boot_run_before_time_set "$order" "kep-boot time-set "
    # And before sysinit.target (so before every ordinary service) and the
    # time service, with no ordering cycle and nothing failed. The order as
    # the journal has it, and the delay from the correction to
    # sysinit.target, go to the results as a note.
    expect timesyncd_runs "$(systemctl is-active systemd-timesyncd.service)" active
    events=$(journalctl -b -q -o short-monotonic _PID=1 | grep -e 'Finished kep-boot.service' \
        -e 'Starting systemd-timesyncd.service' -e 'Reached target sysinit.target' -e 'Reached target time-set.target' \
        -e 'Reached target basic.target' |
        sed 's/^\[ *\([0-9.]*\)\].*\(Finished\|Starting\|Reached target\) \([a-z-]*\)\..*/\1 \3/')
    echo "note boot order: $(echo "$events" | tr '\n' ',' | sed 's/,$//; s/,/, /g')" >>"$results"
    names=$(echo "$events" | cut -d' ' -f2 | tr '\n' ' ')
    expect boot_run_before_sysinit "$(echo "$names" | grep -o 'kep-boot.*sysinit' | cut -d' ' -f1)" kep-boot
    expect boot_run_before_timesyncd "$(echo "$names" | grep -o 'kep-boot.*systemd-timesyncd' | cut -d' ' -f1)" kep-boot
    finished=$(echo "$events" | sed -n 's/ kep-boot$//p') sysinit=$(echo "$events" | sed -n 's/ sysinit$//p')
    echo "note sysinit.target reached $(awk -v a="$finished" -v b="$sysinit" 'BEGIN { printf "%.3f", b - a }') s after kep-boot.service finished" >>"$results"
    expect no_ordering_cycle "$(journalctl -b -q -o cat | grep -i 'ordering cycle')" ""
    expect nothing_failed "$(systemctl --failed --plain --no-legend)" ""
    # The timer made up for no missed noon: the boot did.
    expect timer_waits "$(state kep.timer)" enabled/active
    expect timer_did_not_run_at_boot "$(journalctl -b -q -o cat -u kep.service)" ""

    # Removal stops the timer; installing again starts it again (still
    # enabled), and nothing else; a purge takes everything, temporaries too.
    dpkg -r kep >"$here/dpkg.log" 2>&1 || fail remove "$(cat "$here/dpkg.log")"
    expect remove_stops_timer "$(systemctl is-active kep.timer 2>/dev/null)" inactive
    runs=$(journalctl -b -q -o cat _PID=1 | grep -c -e 'Starting kep.service' -e 'Starting kep-boot.service')
    dpkg -i "$here/kep.deb" >"$here/dpkg.log" 2>&1 || fail install_again "$(cat "$here/dpkg.log")"
    expect install_again_starts_timer "$(state kep.timer)" enabled/active
    expect install_again_starts_no_service \
        "$(journalctl -b -q -o cat _PID=1 | grep -c -e 'Starting kep.service' -e 'Starting kep-boot.service')" "$runs"
    dpkg -r kep >"$here/dpkg.log" 2>&1 || fail remove "$(cat "$here/dpkg.log")"
    : >/var/lib/kep/.kep.dat.kep-4242-Qx7ZbA
    dpkg -P kep >"$here/dpkg.log" 2>&1 || fail purge "$(cat "$here/dpkg.log")"
    [ -e /var/lib/kep ] && fail purge_removes_all "$(ls -A /var/lib/kep)" || pass purge_removes_all

    # packaging/test-installed.sh, here where it may install as root.
    bash "$here/test-installed.sh" "$here/kep.deb" >"$here/test-installed.log" 2>&1 && pass test_installed ||
        fail test_installed "$(grep FAIL "$here/test-installed.log")"
    echo done >"$here/stage"
fi

sync
echo "=== EXIT CODE: 0"
printf '\000' | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
systemctl poweroff --force --force
