#!/usr/bin/env bash
# The month with real drift (scenario.sh), by hand: lived by kep and by
# "set the clock at each reference only", each in a guest of its own, side
# by side (about half an hour under TCG), then the figures and the plot.
#
#   tests/vm/month/run.sh [BUILD_DIR [OUT]]     (defaults: build, build/month)
#
# OUT/figures.md holds the table, OUT/month.svg the plot, OUT/<policy>/ the
# boots (share/results: the samples, the logs with kep's output).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
out=${2:-$build/month}
export KEP_HOST_CLOCK=readonly
mkdir -p "$out"
pids=()
for policy in kep refs; do
    mkdir -p "$out/$policy"
    {
        echo "# vm-rtc-base: 2027-03-01T07:00:00"
        # In the guest's virtual seconds: the month's time on (TCG, even beside KVM).
        echo "# vm-case-timeout: 3000000"
        echo "DRIFT_POLICY=$policy"
        cat "$here/scenario.sh"
    } >"$out/$policy/month.sh"
    KEP_VM_TIMEOUT=${KEP_VM_TIMEOUT:-3000} bash "$here/../boot.sh" "$out/$policy/boot" "$build" "$build/tests/vm/helpers" 2027-03-01T07:00:00 \
        "$out/$policy/month.sh" >"$out/$policy/boot.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for policy in kep refs; do
    cat "$out/$policy/boot.log"
    cp "$out/$policy/boot/share/results/month-$policy".* "$out/" 2>/dev/null || status=1
done
[ "$status" = 0 ] || { echo "a guest did not finish; see $out/*/boot.log" >&2; exit 1; }
bash "$here/report.sh" "$out"
