#!/usr/bin/env bash
# The host backend's country conventions follow the locale: the date order
# and separators and the 12/24-hour clock from LC_TIME, the thousands and
# decimal marks from LC_NUMERIC, LC_ALL over both and LANG under both. The
# time is faked and frozen so that every line is known.
. "$(dirname "$0")/lib.sh"
command -v faketime >/dev/null || skip_all "faketime is not installed"
for l in en_US.UTF-8 de_DE.UTF-8 ja_JP.UTF-8; do
    locale -a | grep -qix "$(echo "$l" | sed 's/UTF-8/utf8/')" || skip_all "locale $l is not generated"
done

T='2001-07-03 13:05:09'
# Environment assignments (or "-"), the edition, the arguments, the line.
while IFS='|' read -r env edition args want; do
    program=$kep
    [ "$edition" = de ] && program=$kep_de
    # shellcheck disable=SC2086
    check "$env $edition $args" "$want" 78 -- env $( [ "$env" != - ] && echo $env ) faketime -f "$T" "$program" $args
done <<'CASES'
LC_ALL=en_US.UTF-8|en|-b|1:05:09 7/3/01
LC_ALL=en_US.UTF-8|en|-f $T|1:05 pm
LC_ALL=en_US.UTF-8|en|1000h =h|1,000 hours
LC_ALL=de_DE.UTF-8|en|-b|13:05:09 3.7.01
LC_ALL=de_DE.UTF-8|en|1000h =h|1.000 hours
LC_ALL=ja_JP.UTF-8|en|-b|13:05:09 01/7/3
LC_ALL=ja_JP.UTF-8|en|-f $0B|2001/07/03
LC_ALL=ja_JP.UTF-8|en|1000h =h|1,000 hours
LC_TIME=de_DE.UTF-8 LC_NUMERIC=en_US.UTF-8|en|-b|13:05:09 3.7.01
LC_TIME=de_DE.UTF-8 LC_NUMERIC=en_US.UTF-8|en|1000h =h|1,000 hours
LC_TIME=en_US.UTF-8 LC_NUMERIC=de_DE.UTF-8|en|1000h =h|1.000 hours
LANG=de_DE.UTF-8|en|-b|13:05:09 3.7.01
LANG=de_DE.UTF-8 LC_TIME=en_US.UTF-8|en|-b|1:05:09 7/3/01
LC_ALL=C LANG=de_DE.UTF-8|en|-b|13:05:09 3/7/01
-|en|-b|13:05:09 3/7/01
-|de|-b|Di, 3.07.01 13:05:09
LC_ALL=en_US.UTF-8|de|-b|Di, 7/03/01 1:05:09
LC_ALL=de_DE.UTF-8|de|-a|Es ist fünf nach eins.
CASES

# The decimal mark of the calibration view's rate line: a clock that gains
# 30 seconds a day, last referenced a day ago.
record "$(epoch '2001-07-02 13:05:09')" -30 86430 >"$work/kep.dat"
for pair in C:. en_US.UTF-8:. de_DE.UTF-8:, ja_JP.UTF-8:.; do
    l=${pair%:*} mark=${pair#*:}
    run env LC_ALL="$l" faketime -f "$T" "$kep" -v
    line=$(sed -n 4p "$out_file")
    [ "$line" = "The clock gains 30${mark}00 seconds a day." ] || fail "$l: rate line \"$line\""
done

finish
