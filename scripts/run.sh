#!/usr/bin/env bash
# Builds the program and starts it.
# - With no display, it runs on a virtual display (Xvfb) with a private keyring in its own D-Bus session,
#   saves a screenshot once the window has drawn, says where it is, and keeps running until Ctrl+C.
# - With a display but no Secret Service, it says so and starts a private keyring the same way.
# The private keyring, and the accounts file with it, live in .run-home/ so that they last between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
program="$build/bin/ZendariAuth"

has_secret_service() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}

if [ -n "${DISPLAY:-}" ] && has_secret_service; then
  exec "$program" "$@"
fi

if [ -n "${DISPLAY:-}" ]; then
  echo "No Secret Service on this session's D-Bus: starting a private keyring for Zendari Auth."
else
  echo "No display: starting Zendari Auth on a virtual display, with a private keyring."
fi
home="$root/.run-home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
shot="$root/zendari-screenshot.png"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" ZENDARI_PROGRAM="$program" ZENDARI_SHOT="$shot"
unset DBUS_SESSION_BUS_ADDRESS

inner='
  echo -n zendari-run | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$ZENDARI_PROGRAM" "$@" &
  pid=$!
  trap "kill $pid 2>/dev/null" INT TERM
  # The window appears only once its first frame is drawn.
  for _ in $(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Zendari Auth\"" && break
    sleep 0.1
  done
  if [ -z "${ZENDARI_HAD_DISPLAY:-}" ]; then
    sleep 0.5
    import -window root "$ZENDARI_SHOT" && echo "Screenshot of the window: $ZENDARI_SHOT"
    echo "Zendari Auth is running on the virtual display. Press Ctrl+C to stop it."
  fi
  wait $pid'

if [ -n "${DISPLAY:-}" ]; then
  export ZENDARI_HAD_DISPLAY=1
  exec dbus-run-session -- sh -c "$inner" sh "$@"
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" sh -c "$inner" sh "$@"
