#!/bin/sh
# Composed letters typed into the real program on an X server of its own, as
# users of Spanish, Portuguese or French type them: dead keys and the compose
# key, with Qt's own compose input method (QT_IM_MODULE unset) in the C.UTF-8
# locale. Under X, Qt hands a composed letter to a widget only as an input
# method event: the editor must take it as typed text, as the program's Qt
# fields do. Each sequence goes into the editor and into the Find field; the
# field's text is pasted below, and the saved file must hold the letters
# composed in both. Once the editor's keys are typed as the window gets the
# focus while the program is busy (stopped), so that it reads them together.
#
# Usage: e2e_compose.sh <path of the vexa executable>
# The harness gives HOME and XDG_CONFIG_HOME of a throwaway sandbox.
# Exit status 77 tells CTest the test was skipped (no Xvfb, xdotool or
# setxkbmap).
set -u

VEXA=${1:?usage: e2e_compose.sh <vexa executable>}

. "$(dirname "$0")/e2e_lib.sh"
if ! command -v setxkbmap >/dev/null 2>&1; then
    echo "SKIP: setxkbmap is not installed (scripts/install-deps installs it)"
    exit 77
fi
e2e_under_xvfb "$@"

: "${XDG_CONFIG_HOME:?the harness sets XDG_CONFIG_HOME}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run <name> <file> <expected text> <keys into the editor> <keys into the
# Find field> [busy] -- <setxkbmap arguments...>
# The editor's keys end with the caret at the end of the file; the field's
# text is pasted on a line of its own below. With "busy" the program is
# stopped while its window gets the focus and the editor's keys are typed,
# as a program busy at that moment is: it then reads the focus and the keys
# at once, and must compose them all the same.
run() {
    name=$1 file=$work/$2 expected=$3 editor_keys=$4 field_keys=$5 busy=
    [ "$6" = busy ] && busy=1 && shift
    shift 6
    setxkbmap "$@" || fail "setxkbmap $*"
    : > "$file"
    # No session of the run before: the file named is the current editor.
    rm -rf "$XDG_CONFIG_HOME/vexa"
    env -u QT_IM_MODULE LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
        "$VEXA" "$file" > "$work/vexa.log" 2>&1 &
    pid=$!
    e2e_wait_for_window 180
    if [ -n "$busy" ]; then
        kill -STOP "$pid"
        timeout 60 xdotool windowfocus --sync "$win" 2>/dev/null
        focused=$?
        # shellcheck disable=SC2086 # the keys are words
        [ $focused -eq 0 ] && xdotool key --delay 30 $editor_keys
        kill -CONT "$pid"
        [ $focused -eq 0 ] || fail "the window did not get the keyboard focus in 60 s"
    else
        e2e_focus
        # shellcheck disable=SC2086
        xdotool key --delay 30 $editor_keys
    fi
    xdotool key ctrl+f
    e2e_wait_for_dialog '^Find\.\.\.$'
    # Whatever the field was given from the editor goes first.
    xdotool key ctrl+a BackSpace
    # shellcheck disable=SC2086
    xdotool key --delay 30 $field_keys
    xdotool key ctrl+a ctrl+c Escape
    e2e_wait_until 30 "the keyboard focus back in the main window" e2e_focus_on "$win"
    xdotool key Return ctrl+v ctrl+s
    e2e_wait_until 30 "$file holding the composed letters (it holds: $(cat "$file" 2>&1))" \
        e2e_file_holds "$file" "$expected"
    echo "ok ($name): $(tr '\n' ' ' < "$file")"
    e2e_quit
    wait "$pid"
}

# Dead acute then e, x, dead diaeresis then u; the compose key (Right Ctrl)
# with ' and e, with " and i; dead tilde then n.
us_line1='dead_acute e x dead_diaeresis u'
us_line2='Multi_key apostrophe e Multi_key quotedbl i dead_tilde n'
run "us intl, dead keys and compose" us.txt "$(printf 'éxü\néïñ\néxüéïñ')" \
    "$us_line1 Return $us_line2" "$us_line1 $us_line2" \
    -- -layout us -variant intl -option -option compose:rctrl
# Typed at once as the window gets the focus, the program busy: the first
# dead key, then the compose key.
run "us intl, typed while busy" busy.txt "$(printf 'éï\nñ')" \
    "dead_acute e Multi_key quotedbl i" "dead_tilde n" busy \
    -- -layout us -variant intl -option -option compose:rctrl
# The French layout's dead circumflex then e.
run "fr, dead circumflex" fr.txt "$(printf 'ê\nê')" \
    "dead_circumflex e" "dead_circumflex e" \
    -- -layout fr -option
exit 0
