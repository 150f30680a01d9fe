# Where the boot's identity cannot be read (a /proc mounted subset=pid, as
# a service sandbox may have it), a step of the clock could not be noted
# against a kill: -d and a typed reference refuse it and change nothing;
# where it can be read, the same -d corrects. The guest keeps UTC.

export KEP_DAT=$SCRATCH/kep.dat

# A record whose -d now sets the clock back 15 seconds.
calibrated_twelve_hours_ago() {
    _reference=$(($(sys_epoch) - 315532800 - 43215))
    { le32 $_reference; le32 -30; le32 86430; } >"$KEP_DAT"
    cp "$KEP_DAT" "$SCRATCH/before.dat"
}

# hidden CMD...: runs CMD in a mount namespace of its own whose /proc shows
# the processes alone.
hidden() { unshare -m sh -c 'mount -t proc -o subset=pid proc /proc && exec "$@"' hidden "$@"; }

if ! hidden test ! -e /proc/sys/kernel/random/boot_id; then
    fail boot_identity_hidden "cannot mount /proc with subset=pid here"
else
    pass boot_identity_hidden
fi

# vm-case: hidden_d_refused hidden_d_changes_nothing hidden_r_refused readable_d_corrects
calibrated_twelve_hours_ago
before=$(sys_epoch)
run hidden $KEP -d
case "$rc/$err" in "255/kep: Unable to read this boot's identity /proc/sys/kernel/random/boot_id: "*"
Without it a step of the clock cut short could not be told from one made.
The clock was not changed.") pass hidden_d_refused ;;
*) fail hidden_d_refused "exit $rc, err '$err', out '$out'" ;; esac
if near "$(sys_epoch)" "$before" 1 && cmp -s "$KEP_DAT" "$SCRATCH/before.dat" &&
    [ -z "$(ls -a "$SCRATCH" | grep -v -e '^\.' -e '^kep\.dat$' -e '^kep\.dat\.lock$' -e '^before\.dat$')" ]; then
    pass hidden_d_changes_nothing
else
    fail hidden_d_changes_nothing "clock moved $(($(sys_epoch) - before)) s; record $(od -An -tx1 "$KEP_DAT"); $(ls -a "$SCRATCH")"
fi
run hidden $KEP -r "$(date -d "@$(($(sys_epoch) + 20))" +%H:%M:%S)"
if [ "$rc" = 255 ] && near "$(sys_epoch)" "$before" 2 && cmp -s "$KEP_DAT" "$SCRATCH/before.dat"; then
    pass hidden_r_refused
else
    fail hidden_r_refused "exit $rc, err '$err', clock moved $(($(sys_epoch) - before)) s"
fi
run $KEP -dq
expect_near readable_d_corrects "$(sys_epoch)" $((before - 15)) 2
