#!/usr/bin/env bash
# The real ZendariAuth on a virtual display: Ctrl+Alt+Z pressed with xdotool while another program has the
# keyboard opens the quick-copy box; typing and Enter put the chosen account's code on the clipboard (read
# with xclip, checked against zendari-cli), and Escape closes the box without copying. (Keys another X
# client holds are test_global_shortcut_x11's.)
set -euo pipefail
program=$1
cli=$2
. "$(dirname "$0")/scratch_home.sh"
export CLI="$cli" SCRATCH="$scratch"

cat > "$scratch/run.sh" <<'SCRIPT'
set -u
program=$1
fail() { echo "FAIL: $*"; [ -n "${pid:-}" ] && kill $pid 2>/dev/null; exit 1; }
vault="$HOME/.local/share/Nimsey/Zendari Auth/vault.json"
window() { # waits for a shown window with this exact name and prints its id
  local w=""
  for _ in $(seq 1 150); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
has_keyboard() { for _ in $(seq 1 50); do [ "$(xdotool getwindowfocus)" = "$1" ] && return 0; sleep 0.1; done; return 1; }
gone() { for _ in $(seq 1 50); do xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0; sleep 0.1; done; return 1; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }
passphrase() {
  sleep 0.5
  xdotool windowfocus --sync "$win"
  xdotool type --delay 5 "$1"
  xdotool key Tab Tab space
}
# The code of a link now, or of the moment just before (a step may turn between copy and check).
codes() { "$CLI" code "$1" | cut -d' ' -f1; "$CLI" code "$1" --at $(( $(date +%s) - 2 )) | cut -d' ' -f1; }

bank='otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ'
shop='otpauth://totp/Shop:alice?secret=JBSWY3DPEHPK3PXP'
accounts="[$("$CLI" parse-link "$shop"),$("$CLI" parse-link "$bank")]"
echo "$accounts" | ZENDARI_PASSPHRASE="restore me" "$CLI" backup-create > "$SCRATCH/first.zendariauth" ||
  fail "the command-line tool made no backup"

# Two accounts, restored from a backup through the Gate's "Restore from backup".
mkdir -p "$(dirname "$vault")"; echo '{}' > "$vault"
"$program" & pid=$!
win=$(window "Zendari Auth") || fail "no window appeared"
sleep 1.5
click 239 371
d=$(window "Open backup") || fail "no file dialog"
xdotool windowfocus --sync "$d"; xdotool key ctrl+a; xdotool type --delay 5 "$SCRATCH/first.zendariauth"; xdotool key Return
passphrase "restore me"
for _ in $(seq 1 60); do
  sleep 1
  if [ -s "$vault" ] && [ "$(cat "$vault")" != "{}" ]; then break; fi
  xdotool windowfocus --sync "$win"; xdotool key Return
done
[ "$(cat "$vault")" != "{}" ] || fail "the restore was never confirmed"
sleep 2

# Another program has the keyboard; the keys open the box over it.
xmessage -geometry +700+100 "another program" & other=$!
xm=$(window "xmessage") || fail "no other window"
xdotool windowfocus --sync "$xm"
echo -n "something else" | xclip -selection clipboard
xdotool key ctrl+alt+z
box=$(window "Quick copy") || fail "the keys opened no box"
has_keyboard "$box" || fail "the box didn't get the keyboard"
[ -n "${SHOT:-}" ] && import-im6.q16 -window root "$SHOT"
xdotool type --delay 20 "bank"
sleep 0.3
xdotool key Return
gone "Quick copy" || fail "Enter left the box open"
copied=""
for _ in $(seq 1 30); do copied=$(xclip -o -selection clipboard 2>/dev/null); [ "$copied" != "something else" ] && break; sleep 0.1; done
codes "$bank" | grep -qx "$copied" || fail "copied \"$copied\", not Bank's code ($(codes "$bank" | tr '\n' ' '))"

# Escape closes the box and copies nothing.
echo -n "keep me" | xclip -selection clipboard
xdotool key ctrl+alt+z
box=$(window "Quick copy") || fail "the keys opened no box the second time"
has_keyboard "$box" || fail "the box didn't get the keyboard the second time"
xdotool key Escape
gone "Quick copy" || fail "Escape left the box open"
sleep 0.3
[ "$(xclip -o -selection clipboard)" = "keep me" ] || fail "Escape copied something"
kill $other 2>/dev/null
kill $pid; wait $pid 2>/dev/null

echo "1 passed, 0 failed"
SCRIPT

dbus-run-session -- sh -c 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  xvfb-run -a -s "-screen 0 1280x900x24 -noreset" bash "$0" "$1"' "$scratch/run.sh" "$program" 2>&1 | grep -v "fd limit"
exit "${PIPESTATUS[0]}"
