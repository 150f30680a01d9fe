# vm-case-timeout: 900
# A kill -9 anywhere in -d, then the next run: both clocks end right (the
# system clock stepped once, the RTC with it), the record without a note,
# and a restart finds nothing to settle. The guest keeps UTC; the clocks
# start equal, the RTC in phase with the system clock (vm-clock).
export KEP_DAT=$SCRATCH/kep.dat
vm_clock=$VM_HELPERS/vm-clock
vm_record=$VM_HELPERS/vm-record

# Hundredths since the guest started.
up_cs() { tr -d . </proc/uptime | cut -d' ' -f1; }

# vm-case: any_kill_both_clocks_right any_kill_no_note_left any_kill_next_d_correct
trials=0 bad_clock="" bad_note="" bad_next=""
while [ $trials -lt 50 ]; do
    trials=$((trials + 1))
    rm -f "$KEP_DAT"
    $vm_clock set "$(utc_epoch '2026-12-14 01:00:00')"
    hwclock -u -w
    # A record whose -d sets the clock back 15 seconds.
    _reference=$(($(sys_epoch) - 315532800 - 43215))
    { le32 $_reference; le32 -30; le32 86430; } >"$KEP_DAT"
    start=$(sys_epoch) start_up=$(up_cs)
    $KEP -dq </dev/null >/dev/null 2>&1 &
    pid=$!
    usleep $(shuf -i 0-1500000 -n 1)
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
    # The next run settles whatever the kill left, and corrects if the
    # step was not made.
    $KEP -dq </dev/null >/dev/null 2>&1
    want=$((start - 15 + ($(up_cs) - start_up + 50) / 100))
    sys=$(sys_epoch) rtc=$(rtc_epoch)
    if ! near "$sys" "$want" 1 || ! near "$rtc" "$sys" 1; then
        bad_clock="$bad_clock [trial $trials: clock $((sys - want)) s off, RTC $((rtc - sys)) s from it]"
    fi
    # No note: offset 24 holds the reference's complement, not the reference.
    if [ "$($vm_record -g "$KEP_DAT" 24)" = "$($vm_record -g "$KEP_DAT" 0)" ]; then
        bad_note="$bad_note [trial $trials]"
    fi
    # As after a restart (another boot's identity in a note, had one been
    # left): -d corrects nothing more and refuses nothing.
    out=$($KEP -d 2>&1)
    case "$out" in *"is correct - no adjustment made."*) ;; *) bad_next="$bad_next [trial $trials: $out]" ;; esac
done
if [ -z "$bad_clock" ]; then pass any_kill_both_clocks_right; else fail any_kill_both_clocks_right "$bad_clock"; fi
if [ -z "$bad_note" ]; then pass any_kill_no_note_left; else fail any_kill_no_note_left "$bad_note"; fi
if [ -z "$bad_next" ]; then pass any_kill_next_d_correct; else fail any_kill_next_d_correct "$bad_next"; fi
