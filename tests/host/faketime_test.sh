#!/usr/bin/env bash
# The host backend under faketime: kep shows the faked time, and the running
# clock and the monitor follow a fake clock that runs and jumps. faketime
# never intercepts a setting of the clock, so only reading paths run here.
. "$(dirname "$0")/lib.sh"
command -v faketime >/dev/null || skip_all "faketime is not installed"
preload=$(ls /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
[ -n "$preload" ] || skip_all "libfaketime.so.1 not found"

# Runs "env SETTINGS... COMMAND..." under libfaketime in a session of its
# own (no terminal), in the background, with standard output and error to
# $out_file and $err_file. Without a terminal the keys are the bytes of
# standard input, whose end ends the running clock: it is a FIFO that this
# script holds open until end_faked.
faked_in_background() {
    rm -f "$work/keys"
    mkfifo "$work/keys"
    exec 7<>"$work/keys"
    setsid -w bash -c 'echo $$ >"$1"; shift; exec "$@"' - "$work/faked.pid" \
        env LD_PRELOAD="$preload" "$@" >"$out_file" 2>"$err_file" <"$work/keys" &
    job=$!
}

# Waits up to SECONDS for the background run, then ends it with a signal;
# its exit code goes to $code. A run ended by a signal leaves libfaketime's
# shared memory behind, named for its process id: that is removed, so that
# no later faketime trips over it.
end_faked() {
    local waited=0 pid
    while [ ! -s "$work/faked.pid" ]; do sleep 0.05; done
    pid=$(cat "$work/faked.pid")
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$1" ]; do sleep 0.1; waited=$((waited + 1)); done
    kill "$pid" 2>/dev/null
    wait "$job"
    code=$?
    exec 7>&-
    rm -f "$work/faked.pid" "/dev/shm/faketime_shm_$pid" "/dev/shm/sem.faketime_sem_$pid"
}

# A frozen fake time: the displays, the calculator and the exit codes.
# (faketime's plain date argument is an offset from the real clock, which
# keeps running from the real fraction of a second; "-f" with an absolute
# stamp stands still.)
at() { faketime -f "${1/T/ }" "${@:2}"; }
T='2001-07-03 13:05:09'
check "concise"          "20010703130509"                  78 -- at "$T" "$kep" -bb
check "normal"           "13:05:09  Tuesday, 3 July, 2001" 78 -- at "$T" "$kep"
check "German brief"     "Di, 3.07.01 13:05:09"            78 -- at "$T" "$kep_de" -b
check "day of the year"  "3 July is the 184th day of 2001." 78 -- at "$T" "$kep" -y
check "week of the year" "27"                              78 -- at "$T" "$kep" -w -bb
check "approximate"      "The time is five past one."      78 -- at "$T" "$kep" -a
check "one hour on"      "14:05:09  Tuesday, 3 July, 2001" 78 -- at "$T" "$kep" 1h
while read -r when letter want; do
    check "-e$letter at $when" "" "$want" -- at "$when" "$kep" -q "-e$letter"
done <<'CASES'
2001-07-03T13:05:09 D 2
2001-07-03T13:05:09 M 7
2001-07-03T13:05:09 d 3
2001-07-03T13:05:09 s 9
2000-02-29T23:59:59 w 9
2000-02-29T23:59:59 Y 20
1999-12-31T23:59:59 Y 19
1999-12-31T23:59:59 y 99
1999-12-31T23:59:59 h 23
2000-12-31T00:00:00 w 53
CASES

# A running fake time that starts at a whole second: the clock redraws once
# a second, each second once, on the console (standard error when there is
# no terminal; setsid makes sure there is none). The run is ended by a
# signal, which leaves libfaketime's shared memory behind; it is named for
# the process id and removed here, so that no later faketime trips over it.
faked_in_background FAKETIME='@2001-07-03 13:05:08' "$kep" -c
sleep 2.6
end_faked 0
frames=$(tr '\r' '\n' <"$err_file" | sed '/^$/d' | paste -sd ' ')
case "$frames" in
    "13:05:08 13:05:09 13:05:10" | "13:05:08 13:05:09") ;;
    *) fail "running clock: frames \"$frames\"" ;;
esac
[ -s "$out_file" ] && fail "running clock: standard output: $(cat "$out_file")"

# The monitor sees another program set the clock: the fake time jumps two
# minutes ahead while kep -m waits (the monotonic clock does not jump, as
# with a real setting of the clock). A calibration started at 13:00:00 the
# day before takes the jump as its first reference.
echo '@2001-07-03 13:05:09' >"$work/fake"
record "$(epoch '2001-07-02 13:00:00')" 0 0 >"$work/kep.dat"
faked_in_background FAKETIME_TIMESTAMP_FILE="$work/fake" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
    "$kep" -m
sleep 1.6
echo '@2001-07-03 13:07:09' >"$work/fake.new" && mv "$work/fake.new" "$work/fake"
end_faked 100
printf '%s\n' "Waiting for update...  "$'\b'"Found." "" \
    "Calibration started 13:00:00 2/7/01." \
    "Calibration ended   13:07:09 3/7/01." \
    "System time was     13:05:10 3/7/01." "" \
    "Calibration period was 1 day, 7 minutes and 9 seconds," \
    "during which time the clock lost 1 minute and 59 seconds." "" \
    "The clock loses $(awk 'BEGIN { printf "%.2f", 119 * 86400 / (119 + 86710) }') seconds a day." >"$work/want"
cmp -s "$work/want" "$out_file" || { fail "monitor: standard output"; diff "$work/want" "$out_file"; }
[ "$code" = 78 ] || fail "monitor: exit code $code, want 78"
want_record="$(epoch '2001-07-03 13:07:09') 119 86710"
[ "$(record_fields "$work/kep.dat")" = "$want_record" ] ||
    fail "monitor: record $(record_fields "$work/kep.dat"), want $want_record"
# Standard error is no terminal (a journal, say): no spinner is drawn there.
[ -s "$err_file" ] && fail "monitor: the console shows \"$(cat -v "$err_file")\", not nothing"

# Summer time is no setting of the clock. Calibration counts in local
# standard time, so the day across the change in spring is 24 hours, not 25,
# and a start in summer is recorded an hour earlier than the clock shows,
# yet reported as the clock showed it. Both editions.
berlin() { TZ=Europe/Berlin at "$@"; }
# -v's lines of the clock model tell this machine's RTC and kernel frequency
# (the guest's cases check them): left out here.
CHECK_WITHOUT="^(While running|While the machine is off|There is no real-time clock|The kernel's frequency in force)"
if [ -e /usr/share/zoneinfo/Europe/Berlin ]; then
    rm -f "$work/kep.dat"
    check "start in winter" "Calibration started 12:00:00 28/3/26." 72 -- berlin '2026-03-28 12:00:00' "$kep" -n
    [ "$(record_fields "$work/kep.dat")" = "$(epoch '2026-03-28 12:00:00') 0 0" ] ||
        fail "start in winter: record $(record_fields "$work/kep.dat")"
    [ "$(record_zone "$work/kep.dat")" = 3600 ] ||
        fail "start in winter: the record names the zone $(record_zone "$work/kep.dat"), want 3600 (CET)"
    check "noon to noon across the spring change" \
        "$(printf '%s\n' 'Calibration started at 12:00:00 28/3/26' 'and has been in progress for 23 hours.')" 72 -- \
        berlin '2026-03-29 12:00:00' "$kep" -v
    check "a day across the spring change, in German" \
        "$(printf '%s\n' 'Calibration started at Sa, 28.03.26 12:00:00' 'and has been in progress for 1 Tag.')" 78 -- \
        berlin '2026-03-29 13:00:00' "$kep_de" -v
    check "start in summer, in German" "Calibration started Mi, 1.07.26 12:00:00." 72 -- \
        berlin '2026-07-01 12:00:00' "$kep_de" -n
    check "start in summer" \
        "$(printf '%s\n' 'Calibration started at 12:00:00 1/7/26' 'and has been in progress for 1 hour.')" 78 -- \
        berlin '2026-07-01 13:00:00' "$kep" -v
    [ "$(record_fields "$work/kep.dat")" = "$(epoch '2026-07-01 11:00:00') 0 0" ] ||
        fail "start in summer: record $(record_fields "$work/kep.dat"), want local standard time"
    [ "$(record_zone "$work/kep.dat")" = 3600 ] ||
        fail "start in summer: the record names the zone $(record_zone "$work/kep.dat"), want 3600 (CET, no summer time)"

    # The monitor runs across the change (the fake clock runs on from 01:59:58,
    # and local time leaps from 02:00 to 03:00): nothing is found.
    rm -f "$work/kep.dat"
    faked_in_background TZ=Europe/Berlin FAKETIME='@2026-03-29 01:59:58' "$kep" -m
    sleep 3.5
    end_faked 0
    [ "$(cat "$out_file")" = "Waiting for update...  " ] ||
        fail "monitor across the spring change: standard output \"$(cat -v "$out_file")\""
    [ -e "$work/kep.dat" ] && fail "monitor across the spring change: a calibration was started"
else
    echo "SKIPPED: no zoneinfo for Europe/Berlin"
fi

finish
