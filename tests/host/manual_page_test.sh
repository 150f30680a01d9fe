#!/usr/bin/env bash
# The manual page renders without a warning (groff -ww, and mandoc's lint
# when mandoc is there), and it describes every option letter of the usage
# text and every code of the format help that the program itself shows.
#   manual_page_test.sh PAGE KEP
set -u
page=$1 kep=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
linted=

if command -v groff >/dev/null; then
    warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "groff: $warnings"
    linted=yes
fi
if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -Wall "$page" 2>&1)
    [ -z "$warnings" ] || fail "mandoc: $warnings"
    linted=yes
fi
[ -n "$linted" ] || { echo "SKIPPED: neither groff nor mandoc is installed"; exit 77; }

# The tags of the page's items: the lines that follow ".TP".
tags=$(awk 'previous ~ /^\.TP/ { print } { previous = $0 }' "$page")
# A tag ".B \-x", ".BR \-x ..." or ".BI \-x ..." names the item.
documented() { echo "$tags" | grep -qE "^\.B[RI]? $1( |\$)"; }

usage=$(KEP_HOST_CLOCK=readonly "$kep" -? | grep '^kep \[')
letters=$(echo "$usage" | sed -n 's/^kep \[-\([a-z]*\)\].*/\1/p')
[ -n "$letters" ] || fail "no option letters in the usage line \"$usage\""
for letter in $(echo "$letters" | fold -w1) f e; do
    documented "\\\\-$letter" || fail "option -$letter is not described"
done
for option in bb tt rr fl; do
    echo "$tags" | grep -qE "^\.B[RI]? .*\\\\-$option( |\$|\")" || fail "option -$option is not described"
done

codes=$(KEP_HOST_CLOCK=readonly "$kep" -f? | grep -oE '\$[0-9]?[A-Za-z$]' | sort -u)
[ -n "$codes" ] || fail "no codes in the format help"
for code in $codes; do
    documented "$(echo "$code" | sed 's/\$/\\$/g')" || fail "format code $code is not described"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
