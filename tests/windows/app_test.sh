#!/usr/bin/env bash
# The packed Windows program (build-windows.sh's dist folder: the real engine, application and plug-ins)
# under Wine on a virtual display, seen only as a user and the browser extension see it. One scratch Wine
# prefix and one X server serve the cases of a CTest run; the cases run in order, each on what the one
# before left in the prefix:
#   app_test.sh setup   SCRATCH DIST TOOLS   skips (77) without a packed program; else makes the prefix and
#                                            installs the program silently, as a user's installer run would
#   app_test.sh CASE    SCRATCH DIST TOOLS CLI NODE_DIR OUT
#   app_test.sh cleanup SCRATCH
# TOOLS holds cred_probe.exe and win_probe.exe (the test-engine build), CLI is the Linux zendari-cli, NODE_DIR
# the folder with the ws package, OUT where the screenshots are kept for a person to look at.
set -euo pipefail

command=$1
scratch=$2
dist=${3:-}
tools=${4:-}
cli=${5:-}
node_dir=${6:-}
out=${7:-}

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/wine_harness.sh"
wine_env "$scratch"

skip=77
title="Zendari Auth"
origin="chrome-extension://abcdefghijklmnopabcdefghijklmnop"
# A setup link as a website shows one; the program must give the codes zendari-cli gives for it.
link="otpauth://totp/Example%20Bank:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example%20Bank"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then exit 1; fi
  echo "ok: $command"
}

# The setup case skips without a packed program, and so does every case after it.
setup_exe() { ls "$dist"/ZendariAuth-*-setup.exe 2>/dev/null | head -n 1; }
if [ "$command" != cleanup ] && [ -z "$(setup_exe)" ]; then
  echo "No packed Windows program in $dist: run scripts/build-windows.sh first. Skipped."
  exit $skip
fi

user_dir() { wine_user_dir; }
installed() { echo "$(user_dir)/AppData/Local/Programs/Zendari Auth"; }
vault_dir() { echo "$(user_dir)/AppData/Roaming/Nimsey/Zendari Auth"; }
probe() { (cd "$tools" && wine win_probe.exe "$@" 2>/dev/null | tr -d '\r') || true; }
cred() { (cd "$tools" && wine cred_probe.exe "$1" 2>/dev/null | tr -d '\r') || true; }

# Starts the installed program in the background (its exit code lands in $scratch/exit), waits up to 60
# seconds for its window to show, and notes the bridge's port in $scratch/port.
pid=""
start() {
  wine_display
  rm -f "$scratch/exit"
  (
    cd "$(installed)"
    status=0
    timeout 300 wine ZendariAuth.exe </dev/null >"$scratch/program.log" 2>&1 || status=$?
    echo "$status" >"$scratch/exit"
  ) </dev/null >/dev/null 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if [[ "$(probe state "$title")" == visible=1* ]]; then
      # The bridge's port, as the extension finds it: the first of the range that answers.
      for _ in $(seq 20); do
        bridge - '{"id":0,"type":"ping"}' 2>/dev/null | sed -n 's/^port=//p' >"$scratch/port"
        [ -s "$scratch/port" ] && break
        sleep 0.5
      done
      return 0
    fi
    [ -f "$scratch/exit" ] && break
    sleep 0.1
  done
  fail "the window did not show in 90 seconds (program ended with $(cat "$scratch/exit" 2>/dev/null || echo nothing))"
  return 1
}

# Closes the window as its close button does and waits for the program to end; gives its exit code.
stop() {
  probe close "$title" >/dev/null
  for _ in $(seq 300); do
    [ -f "$scratch/exit" ] && break
    sleep 0.1
  done
  if [ ! -f "$scratch/exit" ]; then
    fail "the program did not end after its window was closed"
    kill "$pid" 2>/dev/null || true
    return
  fi
  wait "$pid" 2>/dev/null || true
  [ "$(cat "$scratch/exit")" = 0 ] || fail "closing the window ended the program with $(cat "$scratch/exit")"
}

# The X window of the program and a picture of it; positions below are in that picture's pixels.
x_window() { xdotool search --name "^$title\$" 2>/dev/null | head -n 1; }
shot() { # file
  local window
  window=$(x_window)
  [ -n "$window" ] && import -window "$window" "$1" 2>/dev/null
}
# Clicks the middle of a phrase written on the window; waits up to 15 seconds for it to appear.
click_text() { # phrase
  local window where geometry
  window=$(x_window)
  for _ in $(seq 30); do
    shot "$scratch/screen.png"
    if where=$("$here/screen_text.py" find "$scratch/screen.png" "$1"); then
      xdotool mousemove --window "$window" $where click 1
      return 0
    fi
    sleep 0.5
  done
  fail "'$1' never showed; the window shows: $("$here/screen_text.py" text "$scratch/screen.png" | tr '\n' '|')"
  return 1
}
# Clicks the switch at the end of the settings row titled PHRASE; waits up to 15 seconds for the row.
click_row_switch() { # phrase
  local window where x y width
  window=$(x_window)
  for _ in $(seq 30); do
    shot "$scratch/screen.png"
    if where=$("$here/screen_text.py" find "$scratch/screen.png" "$1"); then
      read -r x y <<<"$where"
      width=$(identify -format %w "$scratch/screen.png")
      # The switch is centred 69 pixels from the window's right edge, a little below the title's middle.
      xdotool mousemove --window "$window" $((width - 69)) $((y + 9)) click 1
      return 0
    fi
    sleep 0.5
  done
  fail "the row '$1' never showed; the window shows: $("$here/screen_text.py" text "$scratch/screen.png" | tr '\n' '|')"
  return 1
}
# Clicks the lowest filled button in the accent colour (a dialog's confirming button, the home screen's
# "Add account"); waits up to 15 seconds for one. Its caption, light on colour, is read poorly by OCR.
click_button() { # what, for the failure message
  local window where
  window=$(x_window)
  for _ in $(seq 30); do
    shot "$scratch/screen.png"
    where=$("$here/screen_text.py" buttons "$scratch/screen.png" | tail -n 1)
    if [ -n "$where" ]; then
      xdotool mousemove --window "$window" $where click 1
      return 0
    fi
    sleep 0.5
  done
  fail "no $1 button showed"
  return 1
}
# Waits up to 15 seconds for a line matching the extended regular expression; prints the first match.
wait_text() { # regex
  for _ in $(seq 30); do
    shot "$scratch/screen.png"
    if "$here/screen_text.py" text "$scratch/screen.png" >"$scratch/screen.txt" && grep -E -m 1 -- "$1" "$scratch/screen.txt"; then
      return 0
    fi
    sleep 0.5
  done
  return 1
}

bridge() { node "$node_dir/bridge_requests.mjs" "$origin" "$@"; }

# The codes zendari-cli gives for the link from FROM to TO (Unix seconds), one step either side.
cli_codes() { # from to
  local t
  for t in $(seq $(($1 - 30)) 30 $(($2 + 30))); do "$cli" code "$link" --at "$t" | cut -d' ' -f1; done
}

case_setup() {
  wine_setup
  local setup
  setup=$(setup_exe)
  timeout 180 wine "$setup" /S >/dev/null 2>&1 || fail "the installer ended with $?"
  [ -f "$(installed)/ZendariAuth.exe" ] || fail "ZendariAuth.exe is not in the user's programs folder"
  [ -f "$(installed)/data/app.so" ] || fail "data\\app.so is not installed"
}

# First start: the window shows complete content, the vault is made in the application-data folder with
# its key in Credential Manager, the bridge answers the extension, and a second start hands over.
case_first_start() {
  start || return 0
  # The window is shown only once the engine has drawn: its first picture already has the program's
  # content (many colours), not an empty frame.
  shot "$scratch/first.png"
  local colours
  colours=$(identify -format %k "$scratch/first.png" 2>/dev/null || echo 0)
  [ "$colours" -gt 16 ] || fail "the window showed without content ($colours colours)"

  for _ in $(seq 100); do [ -f "$(vault_dir)/vault.json" ] && break; sleep 0.1; done
  [ -f "$(vault_dir)/vault.json" ] || fail "no vault.json in the application-data folder"
  # The key: 32 random bytes in base64, in Credential Manager, read back through CredReadW.
  [ "$(cred vault_key_v1)" = "found=1 length=44" ] || fail "Credential Manager: '$(cred vault_key_v1)'"

  # The extension's first requests, from the Linux side over 127.0.0.1.
  local replies
  replies=$(bridge - '{"id":1,"type":"ping"}' '{"id":2,"type":"accounts"}') || fail "the bridge did not answer"
  echo "$replies" | grep -qx '{"id":1,"ok":true}' || fail "ping: $replies"
  echo "$replies" | grep -qx "{\"id\":2,\"error\":\"notPaired\",\"message\":\"This browser isn't paired with Zendari Auth.\"}" ||
    fail "accounts without a token: $replies"

  # A second start while this one runs: it ends with 0 and the first window comes forward, restored.
  probe minimize "$title" >/dev/null
  [[ "$(probe state "$title")" == *iconic=1* ]] || fail "the window did not minimise: $(probe state "$title")"
  local second=0
  (cd "$(installed)" && timeout 60 wine ZendariAuth.exe >/dev/null 2>&1) || second=$?
  [ "$second" -eq 0 ] || fail "the second start ended with $second"
  local state=""
  for _ in $(seq 50); do
    state=$(probe state "$title")
    [ "$state" = "visible=1 iconic=0 foreground=1" ] && break
    sleep 0.1
  done
  [ "$state" = "visible=1 iconic=0 foreground=1" ] || fail "after a second start the window is: $state"
  stop
}

# The keyboard and the browser: a setup link pasted into the add screen makes an account whose code shows;
# the extension pairs with the code read off the program's dialog and gets the code zendari-cli computes.
case_add_and_pair() {
  start || return 0
  click_button "Add account" || { stop; return 0; }
  click_text "Paste setup link" || { stop; return 0; }
  sleep 1
  # The keys go to the window with the X input focus; there is no window manager to give it.
  xdotool windowfocus "$(x_window)"
  xdotool type --delay 20 "$link"
  click_button "Next" || { stop; return 0; }
  wait_text "Add this account" >/dev/null || fail "no confirmation dialog"
  sleep 0.5
  click_button "Add" || { stop; return 0; }
  # The home screen shows the account and its live code.
  local from shown to
  from=$(date +%s)
  shown=$(wait_text '^[0-9]{3} ?[0-9]{3}$' | tr -d ' ') || fail "no code on the home screen"
  to=$(date +%s)
  # Not `| grep -q`: it stops reading at the first match, and with pipefail the writer's broken pipe fails
  # the whole test.
  local codes
  codes=$(cli_codes "$from" "$to")
  grep -qx "$shown" <<<"$codes" || fail "the home screen shows $shown, not zendari-cli's code"
  wait_text "Example Bank" >/dev/null || fail "the account's name is not shown"
  [ -n "$out" ] && cp "$scratch/screen.png" "$out/windows-app-home.png"

  # Pairing: the program shows a code in its dialog; the extension sends what the user read.
  local port replies code token account reply at expected now
  port=$(cat "$scratch/port")
  replies=$(bridge "$port" '{"id":1,"type":"pair"}') || fail "pair: no answer"
  [ "$replies" = '{"id":1,"pending":true}' ] || fail "pair: $replies"
  # The dialog lies over the home screen, whose code may show beside it: the pairing code is the group of
  # six digits that is not the account's code.
  code=""
  for _ in $(seq 30); do
    shot "$scratch/screen.png"
    now=$(date +%s)
    code=$("$here/screen_text.py" text "$scratch/screen.png" | grep -E '^[0-9]{3} ?[0-9]{3}$' | tr -d ' ' |
      grep -vxF -f <(cli_codes "$now" "$now") | head -n 1) || true
    [ -n "$code" ] && break
    sleep 0.5
  done
  [ -n "$code" ] || fail "no pairing code in the dialog"
  [ -n "$out" ] && cp "$scratch/screen.png" "$out/windows-app-pairing.png"
  replies=$(bridge "$port" "{\"id\":2,\"type\":\"pair\",\"code\":\"$code\"}")
  token=$(echo "$replies" | sed -n 's/^{"id":2,"token":"\([^"]*\)"}$/\1/p')
  [ -n "$token" ] || { fail "pairing with $code: $replies"; stop; return 0; }
  echo "$token" >"$scratch/token"
  replies=$(bridge "$port" "{\"id\":3,\"type\":\"accounts\",\"token\":\"$token\"}")
  account=$(echo "$replies" | sed -n 's/.*"id":"\([0-9a-f]\{32\}\)".*/\1/p')
  echo "$replies" | grep -q '"issuer":"Example Bank","label":"alice@example.com"' || fail "accounts: $replies"
  echo "$replies" >"$scratch/accounts"
  at=$(date +%s)
  reply=$(bridge "$port" "{\"id\":4,\"type\":\"code\",\"token\":\"$token\",\"accountId\":\"$account\"}")
  expected=$("$cli" code "$link" --at "$at" | cut -d' ' -f1)
  # A period either side too, should the request have crossed into the next one.
  codes=$(cli_codes "$at" "$at")
  echo "$reply" | grep -q "\"code\":\"$expected\"" ||
    grep -qx "$(echo "$reply" | sed -n 's/.*"code":"\([0-9]*\)".*/\1/p')" <<<"$codes" ||
    fail "code: $reply, zendari-cli gives $expected"
  stop
}

# Under Wine there is no Windows Hello: switching the lock on says why, and the program goes on answering.
case_no_hello() {
  start || return 0
  # The settings screen, opened as the paired extension opens it.
  bridge "$(cat "$scratch/port")" "{\"id\":5,\"type\":\"open\",\"screen\":\"settings\",\"token\":\"$(cat "$scratch/token" 2>/dev/null)\"}" \
    >/dev/null || fail "the bridge did not answer \"open\""
  wait_text "Settings" >/dev/null || fail "the settings screen did not open"
  click_row_switch "Lock the app" || { stop; return 0; }
  # "This device has no Windows Hello set up, so the app can't be locked. Set one up in your system settings
  # first." is a snack message that stays a few seconds, fewer than reading pictures one by one takes: they
  # are taken quickly for six seconds, then read. Only the window's foot, where snack messages show, is read,
  # as one block of text and enlarged: Wine draws the program's small type in a fallback font that OCR reads
  # poorly among the page's other words.
  local i text said="" size
  for i in $(seq 20); do
    shot "$scratch/snack-$i.png"
    sleep 0.3
  done
  for i in $(seq 20); do
    size=$(identify -format "%w %h" "$scratch/snack-$i.png" 2>/dev/null) || continue
    set -- $size
    text=$(convert "$scratch/snack-$i.png" -crop "${1}x120+0+$(($2 - 120))" +repage -resize 300% -colorspace gray \
      png:- 2>/dev/null | tesseract - - --psm 6 2>/dev/null || true)
    if grep -qE "(so the app can|be locked|system settings)" <<<"$text"; then
      said=$i
      break
    fi
  done
  if [ -n "$said" ]; then
    [ -n "$out" ] && cp "$scratch/snack-$said.png" "$out/windows-app-no-hello.png"
  else
    fail "the lock switch did not say why it can't lock"
  fi
  local replies
  replies=$(bridge "$(cat "$scratch/port")" '{"id":1,"type":"ping"}') || fail "the bridge stopped answering"
  [ "$replies" = '{"id":1,"ok":true}' ] || fail "ping after the lock switch: $replies"
  stop
}

# The lifecycle on Windows, with the real program and engine and an application library of the test's
# (lifecycle_app.cpp) that moves the clock: away for more than 30 seconds with the lock on, the pushed
# settings screen is closed and deleted from the host's message loop, its timer stops, and the lock shows.
case_lifecycle() {
  local library="$dist/../cmake/lifecycle-test/data/app.so" folder="$scratch/lifecycle" log="$scratch/lifecycle.log"
  [ -f "$library" ] || { fail "no $library: build-windows.sh builds it with the program"; return 0; }
  rm -rf "$folder" "$log"
  cp -r "$dist/ZendariAuth" "$folder"
  cp "$library" "$folder/data/app.so"
  wine_display
  local status=0
  (cd "$folder" && ZENDARI_TEST_LOG="$log" timeout 120 wine ZendariAuth.exe >/dev/null 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with $status"
  touch "$log"
  # Written on Windows: lines end in CR LF.
  sed -i 's/\r$//' "$log"
  for line in home=1 settingsShown=1 settingsTimerRunning=1 minimized=1 settingsDeleted=1 timerStopped=1 \
    locked=1; do
    grep -qx "$line" "$log" || fail "expected $line, the test library wrote: $(tr '\n' ' ' <"$log")"
  done
  # The verification prompt was asked for on return (and refused: the lock stays).
  grep -qx "verificationAsked=0" "$log" && fail "no verification was asked for on return"
  rm -rf "$folder"
}

# QR codes read from pictures by the installed program's QR reader module (zbar), through the program's own
# loader (qr_probe.exe, run from the program's folder): every picture of the tests and of the fuzz corpus
# reads as the Linux program (ZXing, through zendari-cli) reads it, text or message. And one that only
# this reader reads: a light code on a dark background.
case_qr_pictures() {
  local probe_exe="$dist/../cmake/qr-test/qr_probe.exe"
  [ -f "$probe_exe" ] || { fail "no $probe_exe: build-windows.sh builds it with the program"; return 0; }
  # The portable folder, which holds what the installer lays down (the installed copy is gone by now).
  local folder="$scratch/portable"
  rm -rf "$folder" && cp -r "$dist/ZendariAuth" "$folder"
  [ -f "$folder/data/qr_reader.dll" ] || fail "data\\qr_reader.dll is not in the program's folder"
  local pictures=() picture expected="" got
  for picture in "$root"/tests/data/*.png "$root"/tests/data/*.jpg "$root"/fuzz/corpus/qr_image/*; do
    pictures+=("$picture")
    # A picture without a code is a message on standard error and exit code 2.
    expected+="$(basename "$picture"): $("$cli" decode-qr "$picture" 2>&1 || true)"$'\n'
  done
  # ImageMagick's own convert (the first on the PATH may be a stand-in).
  local im=convert-im6.q16
  command -v "$im" >/dev/null || im=convert
  "$im" "$root/tests/data/screenshot-8bit.png" -negate "$scratch/inverted.png"
  pictures+=("$scratch/inverted.png")
  expected+="inverted.png: $(cat "$root/tests/data/screenshot-8bit.txt")"$'\n'
  # Wine's drive Z: is the Linux root.
  local windows_paths=() lines=() i
  for picture in "${pictures[@]}"; do windows_paths+=("Z:${picture//\//\\}"); done
  cp "$probe_exe" "$folder/"
  mapfile -t lines < <(cd "$folder" && timeout 240 wine qr_probe.exe "${windows_paths[@]}" 2>/dev/null |
    tr -d '\r')
  rm -rf "$folder"
  got=""
  for i in "${!pictures[@]}"; do got+="$(basename "${pictures[$i]}"): ${lines[$i]:-(nothing)}"$'\n'; done
  [ "$got" = "$expected" ] ||
    fail "the Windows reader differs from the Linux one:"$'\n'"$(diff <(printf '%s' "$expected") <(printf '%s' "$got"))"
}

# A later start opens the same accounts; uninstalling keeps the vault and its key.
case_restart_and_uninstall() {
  start || return 0
  local replies token
  token=$(cat "$scratch/token" 2>/dev/null || true)
  replies=$(bridge "$(cat "$scratch/port")" "{\"id\":3,\"type\":\"accounts\",\"token\":\"$token\"}")
  [ -n "$token" ] && [ "$replies" = "$(cat "$scratch/accounts")" ] ||
    fail "after a restart the accounts are: $replies"
  stop
  timeout 60 wine "$(installed)/Uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller ended with $?"
  for _ in $(seq 150); do [ ! -e "$(installed)/ZendariAuth.exe" ] && break; sleep 0.2; done
  [ ! -e "$(installed)/ZendariAuth.exe" ] || fail "the program is still installed"
  [ -f "$(vault_dir)/vault.json" ] || fail "uninstalling removed the vault"
  [ "$(cred vault_key_v1)" = "found=1 length=44" ] || fail "uninstalling removed the key: '$(cred vault_key_v1)'"
}

case "$command" in
setup) case_setup ;;
cleanup)
  wine_cleanup
  exit 0
  ;;
first_start | add_and_pair | no_hello | lifecycle | qr_pictures | restart_and_uninstall) "case_$command" ;;
*)
  echo "unknown case $command" >&2
  exit 2
  ;;
esac
finish
