# The German edition under a German locale in the guest: words, the local
# conventions and the local zone, also when it sets the clocks.
export LANG=de_DE.UTF-8 TZ=Europe/Berlin
run $KEP_DE
expect de_display "$out" "Dienstag, 3. Juli 2001  13:05:09"
run $KEP_DE -a
expect de_approximate "$out" "Es ist fünf nach eins."
LANG=de_DE.ISO-8859-1 run $KEP_DE -a
expect de_approximate_latin1 "$(echo "$out" | od -An -tx1 | tr -d ' \n')" "$(printf 'Es ist f\374nf nach eins.\n' | od -An -tx1 | tr -d ' \n')"
run $KEP_DE -q 14:00 24.12.2003
expect de_sets_local_time "$(date -u '+%Y-%m-%d %H:%M')/$rc" "2003-12-24 13:00/84"
run $KEP_DE -t
# The RTC followed the setting (it keeps UTC): shown in local time.
shown=$(echo "$out" | sed -n 's/^Mittwoch, 24\. Dezember 2003  \([0-9:]*\)$/\1/p')
if [ -n "$shown" ] && near "$(date -d "2003-12-24 $shown" +%s)" "$(rtc_epoch)" 1; then
    pass de_rtc_display
else
    fail de_rtc_display "$out (the RTC: $(rtc_text) UTC)"
fi
run $KEP -b
case $out in
    "14:00:0"[0-9]" 24.12.03") pass en_under_german_locale ;;
    *) fail en_under_german_locale "$out" ;;
esac
