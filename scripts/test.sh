#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under CTest. The tests that talk to the platform's
# secure storage get a private D-Bus session with an unlocked gnome-keyring, and scratch HOME and
# XDG_RUNTIME_DIR folders, so nothing of the user's own session is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"

scratch=$(mktemp -d /tmp/zendari-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS

cd "$build"
exec dbus-run-session -- sh -c '
  echo -n zendari-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  export ZENDARI_PRIVATE_KEYRING=1
  exec ctest --output-on-failure --timeout 300 "$@"' sh "$@"
