#!/usr/bin/env bash
# Builds and runs the benchmarks (Release build in build-bench/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$root/build-bench}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENDARI_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
for b in "$BUILD_DIR"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$(basename "$b")" in
    bench_startup)
      # A real window with a real keyring: on a virtual display, in a private D-Bus session.
      scratch=$(mktemp -d)
      mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
      HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" DBUS_SESSION_BUS_ADDRESS= \
        dbus-run-session -- sh -c 'echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
          xvfb-run -a -s "-screen 0 1280x900x24" "$0"' "$b" 2>&1 | grep -v "fd limit"
      rm -rf "$scratch"
      ;;
    *) "$b" "$@" ;;
  esac
done
# The browser extension's popup in Debian's Chromium, on a virtual display, against a stand-in bridge on the
# first bridge port.
(cd "$root/extension" && node build.mjs >/dev/null)
xvfb-run -a -s "-screen 0 1280x900x24" node "$root/bench/extension_popup.mjs"
