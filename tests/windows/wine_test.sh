#!/usr/bin/env bash
# Runs the cross-built ZendariAuth.exe (with the test engine beside it) under Wine on a virtual display and
# checks what the test engine saw. One Wine prefix and one X server serve a whole CTest run:
#   wine_test.sh setup   SCRATCH           makes the prefix, starts Xvfb and a persistent wineserver
#   wine_test.sh CASE    SCRATCH BIN_DIR   runs one case (below) against BIN_DIR/ZendariAuth.exe
#   wine_test.sh cleanup SCRATCH           stops the wineserver and Xvfb, removes SCRATCH
set -euo pipefail

command=$1
scratch=$2
bin=${3:-}

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_harness.sh"
wine_env "$scratch"
unset ZENDARI_TEST_ENGINE

personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'

reg() { wine_reg "$@"; }

# Runs the program with the given arguments; the test engine's lines land in $log, the exit code in $status.
log="$scratch/engine.log"
status=0
run() {
  wine_display
  rm -f "$log"
  status=0
  (cd "$bin" && ZENDARI_TEST_LOG="$log" timeout 60 wine ZendariAuth.exe "$@" >/dev/null 2>&1) || status=$?
  touch "$log"
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect() {
  for line in "$@"; do
    grep -qFx -- "$line" "$log" || fail "expected the line '$line'"
  done
}
expect_none() {
  if grep -q -- "$1" "$log"; then fail "expected no line matching '$1', got: $(grep -- "$1" "$log" | tr '\n' ' ')"; fi
}
expect_status() {
  [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"
}
# The lines matching $1, in order, joined by spaces.
lines() { grep -- "$1" "$log" | tr '\n' ' ' | sed 's/ $//'; }

case_window_96dpi() {
  run héllo "a b" ""
  expect_status 0
  expect "window=10,10,480x720" "dpi=96" "title=Zendari Auth" "embedded=1" "childFills=1" \
    "visibleBeforeFrame=0" "showCallsBeforeFrame=0" "show=1" "visibleAfterFrame=1" \
    "minTrack=360x480" "shrunkTo=360x480" "childFillsAfterResize=1" \
    "afterDpiChange=100,120,700x1000" "claimedMessage=42" "fonts.reloaded=1" \
    "teardown.windowChannelReleased=1"
  # The engine project: data\ beside the program, and the arguments without the program path, in UTF-8.
  expect "project.library=data\\app.so"
  [ "$(lines '^argument=')" = "argument=68c3a96c6c6f argument=612062 argument=" ] ||
    fail "arguments: $(lines '^argument=')"
  [ "$(lines '^registrar=')" = "registrar=SecureStoragePlugin registrar=LocalAuthPlugin registrar=SharePlugin registrar=UrlLauncherPlugin" ] ||
    fail "plug-in order: $(lines '^registrar=')"
}

case_window_144dpi() {
  reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
  run
  reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f
  expect_status 0
  expect "dpi=144" "window=15,15,720x1080" "minTrack=540x720" "shrunkTo=540x720" "childFills=1" \
    "visibleBeforeFrame=0" "visibleAfterFrame=1"
}

case_channel() {
  run
  expect_status 0
  # Minimised, "focus" restores the window and answers null; other names, even "Focus", are not implemented.
  expect "iconicBeforeFocus=1" "focus=success:null" "iconicAfterFocus=0" "foreground=granted" "flashes=0" \
    "keyboardFocusOnView=1" \
    "method.Focus=notImplemented" "method.minimize=notImplemented"
  # Windows refuses the foreground switch: the window flashes, and the call still succeeds.
  ZENDARI_TEST_ENGINE=refuse-foreground run
  expect_status 0
  expect "foreground=refused" "flash.invert=1" "focus=success:null" "flashes=1"
}

case_title_bar() {
  # value read at creation -> DwmSetWindowAttribute(20, dark); the scenario then flips the value and sends
  # WM_DWMCOLORIZATIONCOLORCHANGED.
  local value expected
  for value in 0 1; do
    reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$value" /f
    run
    expected="dwm=20:$((1 - value)) dwm=20:$value"
    [ "$(lines '^dwm=')" = "$expected" ] || fail "AppsUseLightTheme=$value: '$(lines '^dwm=')', expected '$expected'"
    expect_status 0
  done
  # Without the value the title bar keeps the system's look: no call at all.
  reg delete "$personalize" /v AppsUseLightTheme /f
  run
  expect_none '^dwm='
  expect_status 0
}

case_engine_failure() {
  ZENDARI_TEST_ENGINE=fail run
  expect_status 1
  expect "engine=failed"
  expect_none '^show='
  # An engine that never draws a frame: the window is never shown; closing still ends normally.
  ZENDARI_TEST_ENGINE=no-frame run
  expect_status 0
  expect "visibleWithoutFrame=0"
  expect_none '^show='
}

case_resources() {
  run
  expect "version.file=0.1.0.1" "version.FileVersion=0.1.0+1" "version.ProductVersion=0.1.0+1" \
    "version.CompanyName=Nimsey" "version.FileDescription=Zendari Auth" "version.ProductName=Zendari Auth" \
    "version.InternalName=ZendariAuth" "version.OriginalFilename=ZendariAuth.exe" "icon.group101=1"
  local manifest
  manifest=$(grep '^manifest=' "$log" || true)
  for part in 'level="asInvoker"' 'uiAccess="false"' '>PerMonitorV2<' \
    'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'; do
    [[ "$manifest" == *"$part"* ]] || fail "manifest lacks $part"
  done
}

case_single_instance() {
  # The first copy minimises its window and waits; a second start must end at once with status 0, without
  # making an engine of its own, and the first comes back to the front.
  wine_display
  local first="$scratch/first.log" first_status=0
  rm -f "$first" "$log"
  (cd "$bin" && ZENDARI_TEST_LOG="$first" ZENDARI_TEST_ENGINE=wait-for-another-start \
    timeout 60 wine ZendariAuth.exe >/dev/null 2>&1) &
  local first_pid=$!
  for _ in $(seq 300); do
    grep -qFx "waiting=1" "$first" 2>/dev/null && break
    sleep 0.1
  done
  grep -qFx "waiting=1" "$first" 2>/dev/null || fail "the first copy never got to wait"
  run
  expect_status 0
  [ ! -s "$log" ] || fail "the second start made an engine: $(tr '\n' ' ' <"$log")"
  wait "$first_pid" || first_status=$?
  [ "$first_status" -eq 0 ] || fail "the first copy ended with $first_status"
  log=$first
  expect "restoredByAnotherStart=1" "foreground=granted"
}

case_local_auth() {
  # Wine has no Windows Hello: not available, not verified, and no crash.
  run
  expect_status 0
  expect "localAuth.isAvailable=success:false" "localAuth.verify=success:false" "closing=1"
}

case "$command" in
setup) wine_setup ;;
cleanup) wine_cleanup ;;
*)
  "case_$command"
  if [ "$failures" -ne 0 ]; then
    echo "--- test engine log"
    cat "$log"
    exit 1
  fi
  echo "ok: $command"
  ;;
esac
