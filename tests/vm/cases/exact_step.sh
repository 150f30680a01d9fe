# Exact steps of the host's system clock: -d moves it by exactly its
# whole-second correction, whatever its fraction, so that daily corrections
# do not add up an error; a put-back after a failure returns it to where it
# would have been; a typed reference sets it at the typed second's start.
# The RTC's wait for its moment is bounded by a clock nobody sets, whatever
# another program does to the system clock meanwhile. A step is measured as
# the change of the system clock against CLOCK_MONOTONIC (vm-clock offset,
# microseconds), which a program's start-up time does not enter.
export KEP_DAT=$SCRATCH/kep.dat
vm_clock=$VM_HELPERS/vm-clock
fault_library=$VM_HELPERS/libvm-fault.so
shim=$VM_HELPERS/libvm-rtc-shim.so
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# record AGO CORRECTION ELAPSED: a record whose reference lies AGO seconds
# back, with those totals (the guest keeps UTC: moments since 1980).
record() {
    rm -f "$KEP_DAT"
    { le32 $(($(sys_epoch) - 315532800 - $1)); le32 $2; le32 $3; } >"$KEP_DAT"
}
# The true time, in hundredths of the guest's uptime.
up_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }

# From every starting fraction, -d steps by its +10 s exactly (the record:
# 20 s lost a day, 12 hours ago).
# vm-case: step_keeps_fraction_05 step_keeps_fraction_15 step_keeps_fraction_25 step_keeps_fraction_35
# vm-case: step_keeps_fraction_45 step_keeps_fraction_55 step_keeps_fraction_65 step_keeps_fraction_75
# vm-case: step_keeps_fraction_85 step_keeps_fraction_95
for fraction in 05 15 25 35 45 55 65 75 85 95; do
    reset_clocks
    $vm_clock set "$(sys_epoch).$fraction"
    record 43200 20 86400
    before=$($vm_clock offset)
    run $KEP -dq
    moved=$(($($vm_clock offset) - before))
    echo "measured: from .$fraction, -d moved the clock by $moved us"
    if [ "$rc" != 255 ] && near $moved 10000000 20000; then
        pass step_keeps_fraction_$fraction
    else
        fail step_keeps_fraction_$fraction "exit $rc, err '$err', moved $moved us"
    fi
done

# Ten days of a clock gaining 10 s a day, each corrected by -d: the clock
# ends within 0.3 s of the true time.
reset_clocks
$vm_clock set "$(sys_epoch).37"
record 0 -10 86400
start=$($vm_clock offset)
failures=0
for day in 1 2 3 4 5 6 7 8 9 10; do
    $vm_clock step 86410
    run $KEP -dq
    [ "$rc" != 255 ] || failures=$((failures + 1))
done
off=$(($($vm_clock offset) - start - 864000000000))
echo "measured: after ten daily corrections the clock is $off us off"
if [ $failures = 0 ] && near $off 0 300000; then
    pass ten_daily_corrections
else
    fail ten_daily_corrections "$failures failed runs, the clock $off us off"
fi

# A put-back after a failure (the RTC refusing its write, or the record's
# rename failing after the clock was stepped) returns the clock to within
# 10 ms of where it would have been, as "The clock was not changed." says.
# vm-case: put_back_after_rtc_write put_back_after_rename
for fault in rtc_write rename; do
    reset_clocks
    $vm_clock set "$(sys_epoch).63"
    record 43200 20 86400
    before=$($vm_clock offset)
    if [ $fault = rtc_write ]; then
        VM_RTC_NO_SET=1 LD_PRELOAD=$shim run $KEP -d
    else
        VM_FAULT=rename@2 LD_PRELOAD=$fault_library run $KEP -d
    fi
    moved=$(($($vm_clock offset) - before))
    echo "measured: put back after a failed $fault, the clock moved by $moved us"
    case "$err" in *"The clock was not changed.") said=yes ;; *) said=no ;; esac
    if [ "$rc" = 255 ] && [ $said = yes ] && near $moved 0 10000; then
        pass put_back_after_$fault
    else
        fail put_back_after_$fault "exit $rc, err '$err', moved $moved us"
    fi
done

# A typed reference sets the clock so that it read the typed second's
# start (.00) at kep's reading: the last reading of the clock before the
# record's lock, which the preloaded library logs with CLOCK_MONOTONIC's.
reset_clocks
$vm_clock set "$(sys_epoch).41"
record 43200 0 0
typed=$(($(sys_epoch) + 5))
before=$($vm_clock offset)
VM_CLOCK_LOG=$SCRATCH/clock.log LD_PRELOAD=$fault_library run $KEP -q -r "$(date -u -d "@$typed" +%H:%M:%S)"
step=$(($($vm_clock offset) - before))
read_at=$(awk '$1 == "flock" { exit } $1 == "real" { r = $2 } END { print r }' $SCRATCH/clock.log)
echo "measured: a typed -r set the clock to read $((read_at + step - typed * 1000000)) us past the typed second at kep's reading"
# (within 20 ms: the reading's hundredth is taken to its middle, and a sanitizer build reads slower; a setting at .10 is 90 ms past)
if [ "$rc" != 255 ] && [ -n "$read_at" ] && near $((read_at + step)) $((typed * 1000000)) 20000; then
    pass typed_reference_at_second_start
else
    fail typed_reference_at_second_start "exit $rc, err '$err', the reading $(((read_at + step) - typed * 1000000)) us after the typed second"
fi

# Another program steps the clock back 30 s while -d waits for the RTC's
# moment: the wait notices it and writes the RTC in phase with the clock as
# it now reads, within about 2 s, and a SIGTERM then is held no longer.
# vm-case: step_back_in_wait_bounded step_back_in_wait_rtc_follows step_back_in_wait_term_not_held
reset_clocks
record 43200 20 86400
rm -f $SCRATCH/wait.log
began=$(up_cs)
VM_RTC_STEP_IN_WAIT=-30 VM_RTC_LOG=$SCRATCH/wait.log LD_PRELOAD=$shim run $KEP -dq
took=$(($(up_cs) - began))
echo "measured: stepped back 30 s in the RTC's wait, -d took $took cs"
if [ "$rc" != 255 ] && grep -q STEPPED $SCRATCH/wait.log && [ $took -le 300 ]; then
    pass step_back_in_wait_bounded
else
    fail step_back_in_wait_bounded "exit $rc, err '$err', took $took cs, log $(tr '\n' ' ' <$SCRATCH/wait.log)"
fi
expect_near step_back_in_wait_rtc_follows "$($vm_clock lag)" 0 50
reset_clocks
record 43200 20 86400
rm -f $SCRATCH/wait.log
VM_RTC_STEP_IN_WAIT=-30 VM_RTC_LOG=$SCRATCH/wait.log LD_PRELOAD=$shim $KEP -dq &
pid=$!
tries=0
while ! grep -q STEPPED $SCRATCH/wait.log 2>/dev/null && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
sent=$(up_cs)
kill -TERM $pid
wait $pid
ended=$(($(up_cs) - sent))
echo "measured: a SIGTERM in the RTC's wait ended -d after $ended cs"
expect_near step_back_in_wait_term_not_held $ended 0 200
