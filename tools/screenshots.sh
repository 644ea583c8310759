#!/usr/bin/env bash
# Renders the README's pictures into docs/screenshots/: the home screen with a demo vault (narrow and wide,
# light and dark), the add screen (light and dark), the Gate's error and locked states, the settings screen,
# the about page, the passphrase dialog, the notice of changes that couldn't be saved and the question before
# a restore. Run it whenever the look changes. With --all, into a folder of your choice, it also renders
# pictures for looking the screens over (the notice in more palettes and screens, the question before the
# window closes, a setup link's confirmation): tools/screenshots.sh --all /tmp/screens
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
cd "$root"
out=docs/screenshots
extra=()
if [ "${1:-}" = --all ]; then
  out=${2:?"tools/screenshots.sh --all FOLDER"}
  extra=(--all)
fi
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} \
  "${BUILD_DIR:-$root/build}/tools/screens/zendari-screens" "$out" "${extra[@]}"
ls "$out"
