#!/usr/bin/env bash
# The browser extension in Debian's Chromium against the real ZendariAuth, on a virtual display, in its own
# D-Bus session with a fresh keyring and a scratch home (so the program starts from a first run): pair by
# reading the program's code off its dialog, add accounts from QR pictures and confirm them in the
# program, fill codes into a login page, attach a site, and unpair from the program's settings. The steps
# are in extension/e2e/extension.e2e.mjs.
set -euo pipefail
program=$1
cli=$2
driver=$(cd "$(dirname "$0")/../../extension/e2e" && pwd)/extension.e2e.mjs
. "$(dirname "$0")/scratch_home.sh"
export TMPDIR="$scratch"
# -noreset: the X server stays up between the program's and the browser's windows.
dbus-run-session -- sh -c 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  xvfb-run -a -s "-screen 0 1280x900x24 -noreset" node "$0" "$1" "$2"' "$driver" "$program" "$cli" 2>&1 |
  grep -v "fd limit"
exit "${PIPESTATUS[0]}"
