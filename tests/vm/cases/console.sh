# -c on a pseudo-terminal: draws the running clock, stops on a key, and gives
# the terminal back as it found it.
for edition in en de; do
    if [ $edition = en ]; then kep=$KEP; else kep=$KEP_DE; fi
    run $VM_HELPERS/vm-pty $SCRATCH/c.out 2500 x $kep -c
    drawn=$(tr '\r' '\n' <$SCRATCH/c.out | grep -c '^ *11:05:[0-9][0-9]')
    # vm-case: c_draws_en c_draws_de c_stops_on_key_en c_stops_on_key_de
    # vm-case: c_restores_terminal_en c_restores_terminal_de
    if [ "$drawn" -ge 2 ]; then pass c_draws_$edition; else fail c_draws_$edition "$(cat -v $SCRATCH/c.out)"; fi
    expect c_stops_on_key_$edition "$(echo "$out" | head -n 1)" "exit 66"
    expect c_restores_terminal_$edition "$(echo "$out" | tail -n 1)" "terminal restored"
done
# With -q the clock's line is cleared when it ends; without, it stays. An
# ANSI terminal gets ESC [ K, a cursor position query and a move up.
run env TERM=xterm $VM_HELPERS/vm-pty $SCRATCH/c.out 1500 x $KEP -c -q
last=$(tr '\r' '\n' <$SCRATCH/c.out | grep -v '^$' | tail -n 1 | od -An -c | tr -d ' \n')
expect c_quiet_clears_line "$(echo "$out" | head -n 1)/$last" "exit 66/033[K033[6n033[1A\\n"
# A terminal without escape sequences (the guest's TERM=dumb) gets none and
# no query: spaces over the time, then carriage returns.
run $VM_HELPERS/vm-pty $SCRATCH/c.out 1500 x $KEP -c -q
escapes=$(od -An -tx1 -v $SCRATCH/c.out | grep -c ' 1b')
last=$(tr '\r' '\n' <$SCRATCH/c.out | grep -v '^$' | tail -n 1 | tr ' ' '_')
case "$(echo "$out" | head -n 1)/$escapes/$last" in
    "exit 66/0/________"*) pass c_quiet_plain_terminal ;;
    *) fail c_quiet_plain_terminal "$escapes escapes: $(od -An -c $SCRATCH/c.out | tr -s ' ')" ;;
esac
run $VM_HELPERS/vm-pty $SCRATCH/c.out 1500 x $KEP -c
last=$(tr '\r' '\n' <$SCRATCH/c.out | grep -v '^$' | tail -n 1)
case $last in
    *"11:05:"[0-9][0-9]) pass c_leaves_last_time ;;
    *) fail c_leaves_last_time "$(cat -v $SCRATCH/c.out)" ;;
esac
run $VM_HELPERS/vm-pty $SCRATCH/c.out 1500 q $KEP -c -f '$H:$0n:$0s'
expect c_custom_format_stops "$(echo "$out" | tr '\n' ' ')" "exit 66 terminal restored "

# Ended by a signal (Ctrl-C on the terminal, kill, hang-up), the running
# clock and the monitor's spinner still give the terminal back.
run $VM_HELPERS/vm-pty $SCRATCH/c.out 1500 "$(printf '\003')" $KEP -c
expect c_ctrl_c_restores_terminal "$(echo "$out" | tr '\n' ' ')" "exit 130 terminal restored "
# vm-case: c_sigterm_restores_terminal c_sighup_restores_terminal m_sigterm_restores_terminal
for signal in TERM HUP; do
    (sleep 1; kill -$signal $(pidof kep)) &
    run $VM_HELPERS/vm-pty $SCRATCH/c.out 3000 x $KEP -c
    wait
    case $out in
        "exit 1"[24][39]*"terminal restored") pass c_sig$(echo $signal | tr A-Z a-z)_restores_terminal ;;
        *) fail c_sig$(echo $signal | tr A-Z a-z)_restores_terminal "$out" ;;
    esac
done
(sleep 1; kill $(pidof kep)) &
run $VM_HELPERS/vm-pty $SCRATCH/c.out 3000 x $KEP -m
wait
expect m_sigterm_restores_terminal "$(echo "$out" | tr '\n' ' ')" "exit 143 terminal restored "
run $VM_HELPERS/vm-pty $SCRATCH/c.out 1000 x $KEP -m
expect m_key_aborts "$(grep -c 'Aborted\.' $SCRATCH/c.out)/$(echo "$out" | tr '\n' ' ')" \
    "1/exit 66 terminal restored "

# -c -t draws the RTC's seconds, found by polling closely until one begins
# and then resting until shortly before the next.
run $VM_HELPERS/vm-pty $SCRATCH/c.out 3500 x $KEP -c -t
seconds=$(tr '\r' '\n' <$SCRATCH/c.out | grep '^ *11:0[56]:[0-9][0-9]' | sort -u | wc -l)
if [ "$seconds" -ge 3 ] && [ "$(echo "$out" | head -n 1)" = "exit 66" ]; then
    pass c_rtc_draws_each_second
else
    fail c_rtc_draws_each_second "$seconds seconds, $out: $(cat -v $SCRATCH/c.out)"
fi

# A setting of the system clock while -c waits for its next second wakes it:
# the clock set back an hour shows at once (last here: the clock stays back).
(sleep 1; date -u -s "@$(($(sys_epoch) - 3600))" >/dev/null) &
run $VM_HELPERS/vm-pty $SCRATCH/c.out 2500 x $KEP -c
wait
if tr '\r' '\n' <$SCRATCH/c.out | grep -q '^ *10:05:[0-9][0-9]'; then
    pass c_follows_a_setting
else
    fail c_follows_a_setting "$(cat -v $SCRATCH/c.out)"
fi
