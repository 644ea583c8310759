#!/usr/bin/env bash
# The real ZendariAuth on a virtual display, driven with xdotool through its real dialogs: restore a backup
# made by zendari-cli from the Gate, export a new backup from the settings screen, start over without the
# accounts file, restore the exported backup, and find the same accounts in it again.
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

window() { # waits for a window with this exact name and prints its id
  local w=""
  for _ in $(seq 1 150); do
    w=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) && [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }
start() {
  "$program" & pid=$!
  win=$(window "Zendari Auth") || fail "no window appeared"
  sleep 1.5 # the Gate opens the accounts file
}
stop() {
  xdotool windowfocus --sync "$win"; xdotool key ctrl+q
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid || fail "exit status $?"
}
# The platform's file dialog: type the whole path into its name field and press Enter.
pick() {
  local d
  d=$(window "$1") || fail "no \"$1\" dialog"
  xdotool windowfocus --sync "$d"
  xdotool key ctrl+a; xdotool type --delay 5 "$2"; xdotool key Return
  sleep 0.5
}
# The passphrase dialog opens with its field focused; Enter does not submit, so Tab to "OK".
passphrase() {
  sleep 0.5
  xdotool windowfocus --sync "$win"
  xdotool type --delay 5 "$1"
  if [ $# -gt 1 ]; then xdotool key Tab; xdotool type --delay 5 "$2"; fi
  xdotool key Tab Tab space
}
# The restore's confirmation: its "Restore" button has the keyboard. The passphrase's key derivation comes
# first and takes longer in a sanitizer build, so Return is pressed until the accounts file has been replaced.
confirm_restore() {
  for _ in $(seq 1 60); do
    sleep 1
    if [ -s "$vault" ] && [ "$(cat "$vault")" != "{}" ]; then return 0; fi
    xdotool windowfocus --sync "$win"
    xdotool key Return
  done
  fail "the restore was never confirmed"
}
# The accounts a backup holds, as "issuer:label" lines, read by the command-line tool.
holds() { ZENDARI_PASSPHRASE="$2" "$CLI" backup-open "$1" | grep -o '"issuer":"[^"]*","label":"[^"]*"' | tr '\n' ' '; }

# A backup of two accounts, made by the command-line tool.
accounts="[$("$CLI" parse-link 'otpauth://totp/Shop:alice?secret=JBSWY3DPEHPK3PXP'),$("$CLI" parse-link 'otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ')]"
echo "$accounts" | ZENDARI_PASSPHRASE="restore me" "$CLI" backup-create > "$SCRATCH/first.zendariauth" ||
  fail "the command-line tool made no backup"
expected=$(holds "$SCRATCH/first.zendariauth" "restore me")

# An accounts file whose key is not in this keyring: the Gate offers "Restore from backup".
mkdir -p "$(dirname "$vault")"; echo '{}' > "$vault"
start
click 239 371
pick "Open backup" "$SCRATCH/first.zendariauth"
passphrase "restore me"
confirm_restore
sleep 3
# The accounts file it replaced is kept beside the new one.
[ "$(cat "$(dirname "$vault")"/vault\ replaced\ *.json)" = "{}" ] || fail "the replaced accounts file was not kept"

# Settings, "Export backup", a new passphrase twice, the save dialog.
click 432 27
click 240 620
passphrase "a new passphrase" "a new passphrase"
pick "Save as" "$SCRATCH/exported.zendariauth"
for _ in $(seq 1 50); do [ -s "$SCRATCH/exported.zendariauth" ] && break; sleep 0.1; done
[ -s "$SCRATCH/exported.zendariauth" ] || fail "no backup was saved"
[ "$(holds "$SCRATCH/exported.zendariauth" "a new passphrase")" = "$expected" ] || fail "the export differs"
stop

# Start over without the accounts file, and restore the exported backup.
rm -f "$vault"
start
click 239 371
pick "Open backup" "$SCRATCH/exported.zendariauth"
passphrase "a new passphrase"
confirm_restore
sleep 3
click 432 27
click 240 620
passphrase "once more please" "once more please"
pick "Save as" "$SCRATCH/again.zendariauth"
for _ in $(seq 1 50); do [ -s "$SCRATCH/again.zendariauth" ] && break; sleep 0.1; done
[ "$(holds "$SCRATCH/again.zendariauth" "once more please")" = "$expected" ] || fail "the accounts did not come back"
stop
echo "1 passed, 0 failed"
SCRIPT

dbus-run-session -- sh -c 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  xvfb-run -a -s "-screen 0 1280x900x24 -noreset" bash "$0" "$1"' "$scratch/run.sh" "$program" 2>&1 | grep -v "fd limit"
exit "${PIPESTATUS[0]}"
