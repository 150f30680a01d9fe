#!/usr/bin/env bash
# The host backend against date(1) on the real clock: kep's concise display,
# day and week of the year, weekday and month names and exit codes agree
# with date taken in the same second (tried again when the second
# changed in between). Run in UTC and in zones with uneven offsets, where a
# wrong conversion to local time shows at once.
. "$(dirname "$0")/lib.sh"

# Everything kep says, and date's view of the same moment, one per line.
kep_view() {
    "$kep" -bb
    "$kep" -y -bb
    "$kep" -w -bb
    "$kep" -f '$D $M $d $m $Y'
    local letter
    for letter in h m s D d M w y Y; do
        "$kep" -q "-e$letter"
        echo "$letter=$?"
    done
}

date_view() {
    local j
    j=$(date -d "@$1" +%j)
    date -d "@$1" +%Y%m%d%H%M%S
    echo $((10#$j))
    echo $(((10#$j - 1) / 7 + 1))
    date -d "@$1" '+%A %B %-d %-m %Y'
    echo "h=$((10#$(date -d "@$1" +%H)))"
    echo "m=$((10#$(date -d "@$1" +%M)))"
    echo "s=$((10#$(date -d "@$1" +%S)))"
    echo "D=$(date -d "@$1" +%w)"
    echo "d=$(date -d "@$1" +%-d)"
    echo "M=$(date -d "@$1" +%-m)"
    echo "w=$(((10#$j - 1) / 7 + 1))"
    echo "y=$((10#$(date -d "@$1" +%y)))"
    echo "Y=$(date -d "@$1" +%C)"
}

for zone in UTC KEP-5:45 KEP+9:30 KEP-13:45; do
    export TZ=$zone
    agreed=
    for try in 1 2 3; do
        before=$(date +%s)
        kep_view >"$work/kep_view" 2>"$err_file"
        after=$(date +%s)
        [ "$before" = "$after" ] || continue
        date_view "$before" >"$work/date_view"
        agreed=$try
        break
    done
    if [ -z "$agreed" ]; then
        fail "$zone: the second changed during every try"
    elif ! cmp -s "$work/date_view" "$work/kep_view"; then
        fail "TZ=$zone: kep and date disagree"
        diff "$work/date_view" "$work/kep_view" | sed 's/^/  /'
    fi
    [ -s "$err_file" ] && fail "TZ=$zone: standard error: $(cat "$err_file")"
done

finish
