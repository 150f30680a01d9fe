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
run $VM_HELPERS/vm-pty $SCRATCH/c.out 1500 q $KEP -c -f '$H:$0n:$0s'
expect c_custom_format_stops "$(echo "$out" | tr '\n' ' ')" "exit 66 terminal restored "
