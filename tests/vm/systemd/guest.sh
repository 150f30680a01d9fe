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
    case $log in *"$1: Deactivated successfully"*) return 0 ;; esac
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
    # The timer made up for no missed noon: the boot did.
    expect timer_waits "$(state kep.timer)" enabled/active
    expect timer_did_not_run_at_boot "$(journalctl -b -q -o cat -u kep.service)" ""

    # Removal stops the timer; a purge takes everything, temporaries too.
    dpkg -r kep >"$here/dpkg.log" 2>&1 || fail remove "$(cat "$here/dpkg.log")"
    expect remove_stops_timer "$(systemctl is-active kep.timer 2>/dev/null)" inactive
    : >/var/lib/kep/.kep.dat.kep-4242-Qx7ZbA
    dpkg -P kep >"$here/dpkg.log" 2>&1 || fail purge "$(cat "$here/dpkg.log")"
    [ -e /var/lib/kep ] && fail purge_removes_all "$(ls -A /var/lib/kep)" || pass purge_removes_all
    echo done >"$here/stage"
fi

sync
echo "=== EXIT CODE: 0"
printf '\000' | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
systemctl poweroff --force --force
