#!/usr/bin/env bash
# Renders the README's pictures into docs/screenshots/: the home screen with a demo vault (narrow and wide,
# light and dark), the add screen (light and dark), the Gate's error and locked states, the settings screen,
# the about page and the passphrase dialog. Run it whenever the look changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
cd "$root"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} \
  "${BUILD_DIR:-$root/build}/tools/screens/zendari-screens" docs/screenshots
ls docs/screenshots
