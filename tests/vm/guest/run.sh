# The guest's test runner (busybox sh, as root): puts the host's libraries,
# locales and zones in place, then runs each case file of this boot on its
# own, each starting from the boot's start time with fresh copies of both
# editions (so no calibration file is shared) and a fresh scratch folder.
share=/host
. $share/boot.conf   # BASE_EPOCH, CASE_TIMEOUT

# Everything the cases use is copied into the guest's memory first, and
# their results are kept there until each file ends: while the guest waits
# for the share, its virtual time runs on (the more so on a busy host),
# which would put seconds between two commands of a case.
cp -a $share/sysroot/. /
mkdir -p /usr/lib/locale /opt/helpers /opt/cases /tmp/results
cp $share/locale/locale-archive /usr/lib/locale/
cp -a $share/helpers/. /opt/helpers/
cp $share/cases/*.sh /opt/cases/
cp $share/guest/lib.sh /opt/lib.sh
cp $share/guest/drift.sh $share/guest/drift-figures.awk /opt/
cp -a $share/units /opt/units
mkdir -p /root /etc
cat >/etc/passwd <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
user:x:1000:1000:user:/tmp:/bin/sh
nobody:x:65534:65534:nobody:/nonexistent:/bin/sh
PASSWD
cat >/etc/group <<'GROUP'
root:x:0:
user:x:1000:
nogroup:x:65534:
GROUP

status=0
for case_file in /opt/cases/*.sh; do
    group=${case_file##*/}
    group=${group%.sh}
    results=/tmp/results/$group.txt
    folder=/opt/kep/$group
    scratch=/tmp/scratch/$group
    mkdir -p $folder $scratch
    cp $share/bin/* $folder/
    rm -f /etc/adjtime /etc/localtime
    # Both clocks back to the start time (the RTC keeps UTC).
    date -u -s "@$BASE_EPOCH" >/dev/null && hwclock -u -w
    echo "begin" >$results
    # A case that lives through hours of the guest's virtual time says so.
    timeout=$(sed -n 's/^# vm-case-timeout: *\([0-9]*\).*/\1/p' $case_file | head -n 1)
    (
        cd $scratch &&
        exec env -i PATH=/bin:/sbin:/usr/bin:/usr/sbin HOME=/root TERM=dumb \
            KEP=$folder/kep KEP_DE=$folder/kep-de SCRATCH=$scratch VM_HELPERS=/opt/helpers \
            VM_RESULTS=$results VM_GROUP=$group VM_BASE_EPOCH=$BASE_EPOCH \
            timeout ${timeout:-$CASE_TIMEOUT} sh -c '. /opt/lib.sh && . "$1"' sh $case_file
    ) >/tmp/results/$group.log 2>&1 </dev/null
    code=$?
    echo "end $code" >>$results
    cp $results /tmp/results/$group.log $share/results/
    echo "=== $group: exit $code, $(grep -c '^pass ' $results) passed, $(grep -c '^fail ' $results) failed"
    [ $code = 0 ] || status=1
done
sync
exit $status
