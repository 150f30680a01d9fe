#!/usr/bin/env bash
# One case's verdict from its boot's results: check_case.sh OUT GROUP NAME.
# Exit 0 passed, 1 failed, 77 skipped (the guest could not boot here).
set -u
out=$1 group=$2 name=$3
state=$(cat "$out/status" 2>/dev/null || echo "broken: the boot did not run")
case $state in
    skipped*) echo "VM suite $state"; exit 77 ;;
    broken*) echo "$state"; exit 1 ;;
esac
results=$out/share/results/$group.txt
log=$out/share/results/$group.log
if grep -q "^fail $name\( \|$\)" "$results" 2>/dev/null; then
    grep "^fail $name\( \|$\)" "$results"
    echo "--- $log:"
    cat "$log"
    exit 1
fi
if grep -q "^pass $name$" "$results" 2>/dev/null; then
    sed -n "s/^note $name //p" "$results"
    exit 0
fi
echo "$name was never reported ($(tail -n 1 "$results" 2>/dev/null || echo 'no results'))"
echo "--- $log:"
cat "$log" 2>/dev/null
exit 1
