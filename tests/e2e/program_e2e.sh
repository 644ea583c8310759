#!/usr/bin/env bash
# The real ZendariAuth on a virtual display: the window appears at its size with its minimum size, the
# accounts file is created, a second start hands over to it, no picture library is loaded before a picture is
# read, closing the window ends the program with status 0, it may write no core file, and a crashed copy
# doesn't keep the next start out.
# It starts its own D-Bus session with a fresh keyring and scratch home, so it begins from a first run.
set -euo pipefail
program=$1
node_dir=$(cd "$(dirname "$0")/../node" && pwd)
. "$(dirname "$0")/scratch_home.sh"
export NODE_DIR="$node_dir"

cat > "$scratch/run.sh" <<'EOF'
set -u
program=$1
fail() { echo "FAIL: $*"; kill $pid 2>/dev/null; exit 1; }
# Waits up to five seconds for our window to be raised and focused or, where the X server refuses the focus
# change, marked urgent.
came_forward() {
  for _ in $(seq 1 50); do
    if [ "$(xdotool getwindowfocus)" = "$win" ] || xprop -id "$win" WM_HINTS | grep -qi urgen; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# The local addresses of the bridge ports listening before the program starts.
ports_before=$(awk '$4 == "0A" && $2 ~ /:A40[0-9]$/ { print $2 }' /proc/net/tcp | tr '\n' ' ')
"$program" & pid=$!
win=""
for _ in $(seq 1 150); do
  win=$(xdotool search --name "^Zendari Auth$" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window appeared"
info=$(xwininfo -id "$win")
echo "$info" | grep -q "Width: 480" || fail "width: $info"
echo "$info" | grep -q "Height: 720" || fail "height: $info"
xprop -id "$win" WM_NORMAL_HINTS | grep -q "program specified minimum size: 360 by 480" ||
  fail "minimum size: $(xprop -id "$win" WM_NORMAL_HINTS)"
vault="$HOME/.local/share/Nimsey/Zendari Auth/vault.json"
for _ in $(seq 1 100); do [ -f "$vault" ] && break; sleep 0.1; done
[ -f "$vault" ] || fail "the accounts file was not created"
# Secrets stay out of core files: the program (and so the helper it started, which says so itself) may
# write none.
grep -Eq "^Max core file size +0 +0 " /proc/$pid/limits || fail "core files: $(grep core /proc/$pid/limits)"
# The key went through the secure-storage helper: the Secret Service libraries stay out of this process.
# The program makes itself undumpable, so only root may read its memory map and its open files: as another
# user the checks that need them are said to be skipped.
inspectable=1
cat /proc/$pid/maps >/dev/null 2>&1 || {
  inspectable=0
  echo "not checked as user $(id -un): which libraries are loaded (its ports are those that open after it starts)"
}
if [ $inspectable = 1 ]; then
  grep -E "libsecret|libqt6keychain|libgio" /proc/$pid/maps && fail "the keychain libraries are loaded"
fi

# The bridge ports (41984-41993, hex A400-A409) this process listens on: other copies of the program on this
# machine (another test run, say) have theirs.
bridge_ports() {
  local inodes
  inodes=$(ls -l /proc/$1/fd 2>/dev/null | grep -o 'socket:\[[0-9]*\]' | tr -dc '0-9\n' | tr '\n' ' ')
  # Without the right to see its sockets, the bridge ports that were not listening before it started are
  # taken as the program's.
  awk -v inodes=" $inodes " -v all=$((1 - inspectable)) -v before=" $ports_before " '$4 == "0A" &&
      $2 ~ /:A40[0-9]$/ && (all ? !index(before, " " $2 " ") : index(inodes, " " $10 " ")) {
    split($2, a, ":"); print 41984 + index("0123456789", substr(a[2], 4, 1)) - 1 }' /proc/net/tcp
}
for _ in $(seq 1 50); do [ -n "$(bridge_ports $pid)" ] && break; sleep 0.1; done
# The browser asks to pair: the app asks the host over "zendari/window" to bring the window forward.
xmessage -geometry +600+100 "another window" & other=$!
xm=""
for _ in $(seq 1 50); do
  xm=$(xdotool search --name "^xmessage$" 2>/dev/null | head -1) && [ -n "$xm" ] && break
  sleep 0.1
done
xdotool windowfocus --sync "$xm"
[ "$(xdotool getwindowfocus)" = "$xm" ] || fail "could not focus another window"
reply=$(node "$NODE_DIR/bridge_requests.mjs" "chrome-extension://abcdefghijklmnopabcdefghijklmnop" \
  "$(bridge_ports $pid)" '{"id":1,"type":"pair"}') ||
  fail "the bridge did not answer"
[ "$reply" = '{"id":1,"pending":true}' ] || fail "pair reply: $reply"
# Raised and focused, or, where the X server refuses the focus change, marked urgent: both prove that
# "focus" travelled over the channel and the host acted on it.
came_forward || fail "the window was not brought forward: $(xprop -id "$win" WM_HINTS)"
kill $other 2>/dev/null

# A second start while this one runs: it hands over and ends with status 0, and the running window comes
# forward. The second never opened the accounts (the file is untouched) nor a window.
port=$(bridge_ports $pid)
[ "$(echo "$port" | wc -w)" = 1 ] || fail "the bridge should hold one port, holds: $port"
xdotool windowfocus --sync "$win" # attention given: the urgency of the pairing request is cleared
xmessage -geometry +600+100 "another window" & other=$!
xm=""
for _ in $(seq 1 50); do
  xm=$(xdotool search --name "^xmessage$" 2>/dev/null | head -1) && [ -n "$xm" ] && break
  sleep 0.1
done
xdotool windowfocus --sync "$xm"
before=$(stat -c %Y.%s "$vault")
timeout 20 "$program"; second=$?
[ $second -eq 0 ] || fail "the second start ended with status $second"
kill -0 $pid 2>/dev/null || fail "the first copy ended"
came_forward || fail "the second start did not bring the window forward"
[ "$(xdotool search --name "^Zendari Auth$" | wc -l)" = 1 ] || fail "a second window appeared"
[ "$(stat -c %Y.%s "$vault")" = "$before" ] || fail "the accounts file changed"
[ "$(bridge_ports $pid)" = "$port" ] || fail "the bridge's port changed: $(bridge_ports $pid)"
kill $other 2>/dev/null
# Pictures are decoded only when the user reads one: nothing of the image-format plug-ins or of the QR
# reader is in the running program before that.
if [ $inspectable = 1 ]; then
  loaded=$(grep -oE '[^ ]*(/imageformats/|libZXing|qr_reader)[^ ]*$' /proc/$pid/maps | sort -u | tr '\n' ' ')
  [ -z "$loaded" ] || fail "loaded before any picture was read: $loaded"
fi
# No window manager runs here to deliver a click on the close button, so use the quit key.
xdotool windowfocus --sync "$win"
xdotool key ctrl+q
for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "the program did not end when its window closed"
wait $pid; status=$?
[ $status -eq 0 ] || fail "exit status $status"

# A copy that crashed leaves its socket behind: the next start still opens its window at once.
"$program" & pid=$!
win=""
for _ in $(seq 1 150); do
  win=$(xdotool search --name "^Zendari Auth$" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window appeared"
kill -KILL $pid; wait $pid 2>/dev/null
ls "$XDG_RUNTIME_DIR"/zendari-auth-*.socket >/dev/null 2>&1 || fail "the crashed copy left no socket to test with"
for _ in $(seq 1 50); do xdotool search --name "^Zendari Auth$" >/dev/null 2>&1 || break; sleep 0.1; done
"$program" & pid=$!
win=""
for _ in $(seq 1 50); do
  win=$(xdotool search --name "^Zendari Auth$" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window appeared after a crash"
kill $pid; wait $pid 2>/dev/null
echo "1 passed, 0 failed"
EOF

# -noreset: an X server left without clients resets itself and refuses new ones meanwhile, which a start
# right after the last window closed would meet.
dbus-run-session -- sh -c 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  xvfb-run -a -s "-screen 0 1280x900x24 -noreset" bash "$0" "$1"' "$scratch/run.sh" "$program" 2>&1 | grep -v "fd limit"
exit "${PIPESTATUS[0]}"
