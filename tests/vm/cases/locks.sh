# The calibration file's lock as other users and other runs may meet it. In
# a folder like /tmp, a lock that another user made first and holds does not
# keep root's -d from root's own record: it is replaced. A lock replaced
# between a run's open and its flock is taken again, so that two runs never
# both hold one: here two -d at once make one correction, not two.
fault=$VM_HELPERS/libvm-fault.so
hold_rename=$VM_HELPERS/libvm-hold-rename.so

# A record whose -d now sets the clock back 15 seconds: -30 x 43215 / 86430.
calibrated_twelve_hours_ago() {
    _reference=$(($(sys_epoch) - 315532800 - 43215))  # seconds since 1980
    { le32 $_reference; le32 -30; le32 86430; } >"$KEP_DAT"
}

# wait_for FILE: up to 10 s for FILE to be there.
wait_for() {
    _w=0
    while [ ! -e "$1" ] && [ $_w -lt 100 ]; do
        sleep 0.1
        _w=$((_w + 1))
    done
}

# Another user's lock, held, in a sticky folder: root's -d still runs, at
# once, and the lock is root's afterwards.
chmod 755 $SCRATCH
shared=$SCRATCH/shared
mkdir $shared
chmod 1777 $shared
export KEP_DAT=$shared/kep.dat
calibrated_twelve_hours_ago
chmod 644 "$KEP_DAT"
$VM_HELPERS/vm-drop -u 1000 $VM_HELPERS/vm-hold-lock "$KEP_DAT.lock" /tmp/locks.held 30 &
holder=$!
wait_for /tmp/locks.held
before=$(sys_epoch) up_before=$(uptime_s)
run $KEP -d
took=$(($(uptime_s) - up_before))
kill $holder
wait 2>/dev/null
moved=$(($(sys_epoch) - before - took))
if [ "$rc" != 255 ] && [ $took -le 3 ] && near $moved -15 1; then
    pass planted_lock_replaced
else
    fail planted_lock_replaced "exit $rc, err '$err', took $took s, clock moved $moved s"
fi
expect planted_lock_now_roots "$(stat -c '%u %a' "$KEP_DAT.lock")/$(ls -a $shared | tr '\n' ' ')" \
    "0 600/. .. kep.dat kep.dat.lock "

# The user's own case still works: user 1000's record in the sticky folder,
# beside a lock that another user made (and does not hold), which user 1000
# may not replace there: it is used as it is.
rm -f $shared/*
export KEP_DAT=$shared/user.dat
$VM_HELPERS/vm-drop -u 65534 $VM_HELPERS/vm-hold-lock "$KEP_DAT.lock" /tmp/locks.held2 0
$VM_HELPERS/vm-drop -u 1000 $KEP -nq
rc_n=$?
run $VM_HELPERS/vm-drop -u 1000 $KEP -rr -q
expect user_beside_anothers_lock "$rc_n $rc '$err' $(stat -c %u "$KEP_DAT") $(stat -c %u "$KEP_DAT.lock")" \
    "$rc_n $rc '' 1000 65534"
# vm-case: user_beside_anothers_lock_ran
if [ "$rc_n" != 255 ] && [ "$rc" != 255 ]; then
    pass user_beside_anothers_lock_ran
else
    fail user_beside_anothers_lock_ran "exit $rc_n and $rc, err '$err'"
fi

# Two -d at once: the first opens the lock and is held before its flock;
# meanwhile the lock is replaced and a second -d takes the new one and holds
# it (its renames of the note and of the record held 3 s each) past the
# first's flock, which comes while the second's note is not yet in the
# file. The first must take the lock again and wait: one correction of 15 s,
# not two.
export KEP_DAT=$SCRATCH/kep.dat
calibrated_twelve_hours_ago
: >"$KEP_DAT.lock"
rm -f $SCRATCH/slow
before=$(sys_epoch) up_before=$(uptime_s)
env VM_SLOW=flock VM_SLOW_SECONDS=2 VM_SLOW_MARK=$SCRATCH/slow LD_PRELOAD=$fault \
    ASAN_OPTIONS=verify_asan_link_order=0 $KEP -d >$SCRATCH/first.out 2>&1 &
first=$!
wait_for $SCRATCH/slow
mv "$KEP_DAT.lock" "$KEP_DAT.lock.old"
env VM_HOLD_SECONDS=3 LD_PRELOAD=$hold_rename ASAN_OPTIONS=verify_asan_link_order=0 $KEP -d \
    >$SCRATCH/second.out 2>&1
second_rc=$?
wait $first
first_rc=$?
moved=$(($(sys_epoch) - before - ($(uptime_s) - up_before)))
if near $moved -15 1 && [ $first_rc != 255 ] && [ $second_rc != 255 ]; then
    pass two_runs_one_correction
else
    fail two_runs_one_correction "clock moved $moved s; exits $first_rc, $second_rc; first '$(cat $SCRATCH/first.out)'; second '$(cat $SCRATCH/second.out)'"
fi
