# -r with a typed time in the clock's own second: nothing is measured ("The
# current time is correct"), but the clock is still set to the typed time,
# the RTC with it (its setting seen in the RTC shim's log), -q too.
shim=$VM_HELPERS/libvm-rtc-shim.so
export KEP_DAT=$SCRATCH/kep.dat
run $KEP -nq

# reference_in_second ARGS...: -r ARGS with the clock's time of day, early
# in its second, until the clock's second was still the typed one when kep
# read it (a start may take part of a virtual second: then the record
# measured a second and is put back); the RTC's requests logged in $log.
reference_in_second() {
    _try=0
    while [ $_try -lt 5 ]; do
        cp $SCRATCH/before.dat "$KEP_DAT"
        rm -f $SCRATCH/rtc.log
        $VM_HELPERS/vm-clock set "$(($(sys_epoch) + 1)).02"
        env LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 VM_RTC_LOG=$SCRATCH/rtc.log \
            $KEP "$@" "$(date +%H:%M:%S)" >$SCRATCH/r.out 2>&1
        rc=$?
        out=$(cat $SCRATCH/r.out)
        log=$(cat $SCRATCH/rtc.log 2>/dev/null)
        # (The 12 bytes: the clock model beside them records every reference.)
        [ "$(head -c 12 "$KEP_DAT" | od -An -tx1)" = "$(head -c 12 $SCRATCH/before.dat | od -An -tx1)" ] && return 0
        _try=$((_try + 1))
    done
    return 1
}

cp "$KEP_DAT" $SCRATCH/before.dat
# vm-case: right_second_sets_clock_r right_second_sets_clock_qr
for args in "-r" "-qr"; do
    name=right_second_sets_clock_${args#-}
    if reference_in_second $args && [ $rc != 255 ] && echo "$log" | grep -q '^SET_TIME '; then
        case "$args/$out" in
            -r/*"The current time is correct - no reference made."* | -qr/) pass $name ;;
            *) fail $name "exit $rc, out '$out'" ;;
        esac
    else
        fail $name "exit $rc, out '$out', RTC log '$log'"
    fi
done
