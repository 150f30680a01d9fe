# vm-cpu-vendor: AuthenticAMD
# On an AMD processor the CMOS clock driver leaves the RTC's divider running
# while it writes, so no write moves the RTC's phase: it keeps ticking where
# its oscillator does. Written at the system clock's S.5 with the value S,
# the RTC reads the second nearest to the system clock's: within half a
# second, the best a write through the driver can reach there.
case "$(grep -m 1 vendor_id /proc/cpuinfo)" in
    *AuthenticAMD) pass guest_is_amd ;;
    *) fail guest_is_amd "$(grep -m 1 vendor_id /proc/cpuinfo)" ;;
esac
# vm-case: phase_kept_300 phase_kept_700
for ms in 300 700; do
    $VM_HELPERS/vm-clock ahead-of-rtc $ms
    $KEP -t "$(date +%H:%M:%S)" >/dev/null 2>&1
    lag=$($VM_HELPERS/vm-clock lag)
    echo "set $ms ms ahead of the RTC: then it leads by $lag ms"
    # The RTC ticks where it did: at .300 of the system clock's second
    # (a lead of 300 ms), or at .700 (the nearer second: -300 ms).
    expected=$ms
    [ $ms -gt 500 ] && expected=$((ms - 1000))
    expect_near phase_kept_$ms "$lag" $expected 20
done
