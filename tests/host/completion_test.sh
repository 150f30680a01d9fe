#!/usr/bin/env bash
# The bash completion as a user meets it: an interactive bash in a terminal
# of tmux's, with bash's own COMP_WORDBREAKS (which holds "="), the
# completion loaded, keys typed and the screen read back. Each case types a
# line and one or two TABs, then checks the line as it stands, or the list
# that two TABs show.
#   completion_test.sh COMPLETION_FILE
set -u
completion=$1
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed (scripts/setup.sh installs it)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kep-completion-XXXXXX")
socket=$work/tmux
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The screen, its trailing blanks and empty lines left out.
screen() { tmux_ capture-pane -p -t test | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
# Waits until the screen has stayed the same for a moment (5 s at most).
settle() {
    local last= now i
    for i in $(seq 50); do
        sleep 0.1
        now=$(screen)
        [ "$now" = "$last" ] && [ "$i" -gt 2 ] && return
        last=$now
    done
}
# A fresh screen with only the prompt (tried again while a loaded machine
# still shows something else).
fresh() {
    local i
    for i in 1 2 3 4 5; do
        tmux_ send-keys -t test C-c
        tmux_ send-keys -t test 'clear' Enter
        settle
        [ "$(screen)" = '$' ] && return
    done
}
# Waits until the line shows what was typed (2 s at most), so that no TAB
# overtakes the keys before it.
typed_in() {
    local i
    for i in $(seq 20); do
        [ "$(screen | tail -n 1)" = "\$ $1" ] && return
        sleep 0.1
    done
}

printf '%s\n' "PS1='$ '" "source '$completion'" "echo \"breaks: [\$COMP_WORDBREAKS]\"" >"$work/rc"
TERM=xterm tmux_ -f /dev/null new-session -d -s test -x 160 -y 30 "env -i TERM=xterm HOME=$work PATH=$PATH bash --noprofile --rcfile $work/rc -i"
settle
case $(screen) in
    *"breaks: ["*=*"]"*) ;;
    *) fail "bash's COMP_WORDBREAKS has no \"=\": $(screen)" ;;
esac

# typed|TABs|what the line (one TAB; ^ is the cursor) or the list (two) must be
while IFS='|' read -r typed tabs want; do
    fresh
    tmux_ send-keys -t test -l "$typed"
    typed_in "$typed"
    if [ "$tabs" = 1 ]; then tmux_ send-keys -t test Tab; else tmux_ send-keys -t test Tab Tab; fi
    settle
    if [ "$tabs" = 1 ]; then
        # The line up to the cursor, which "^" marks.
        line=$(screen | tail -n 1)
        column=$(tmux_ display-message -p -t test '#{cursor_x}')
        got="$(printf '%-*s' "$column" "$line" | cut -c "1-$column")^"
        [ "$got" = "\$ $want" ] || fail "\"$typed\" and TAB: \"$got\", want \"\$ $want\""
    else
        # The list sits between the typed line and the prompt redrawn.
        got=$(screen | sed '1d;$d' | tr -s ' \n' '  ' | sed 's/ $//')
        [ "$got" = "$want" ] || fail "\"$typed\" and TAB TAB: \"$got\", want \"$want\""
    fi
done <<'CASES'
kep 90m =|1|kep 90m =^
kep 90m =M|1|kep 90m =M ^
kep 90m =h|1|kep 90m =h ^
kep 1:30 =s|1|kep 1:30 =s ^
kep 90m =|2|? M d h m s w y
kep 90m =?|1|kep 90m =? ^
kep -eD|1|kep -eD ^
kep -e|2|-e? -eD -eM -eY -ed -eh -em -es -ew -ey
kep --v|1|kep --version ^
kep-de --h|1|kep-de --help ^
kep -t|2|-t -tt
kep 10:00|1|kep 10:00^
CASES

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
