#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the benchmarks need. Idempotent: when all
# of them are present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config
  # libraries
  qt6-base-dev qt6-base-private-dev qt6-websockets-dev qt6-svg-dev qt6-image-formats-plugins
  qtkeychain-qt6-dev qcoro-qt6-dev libzxing-dev nlohmann-json3-dev libssl-dev libxcb1-dev
  # tests and the run command: a private D-Bus session with a keyring, an X server for real windows,
  # X tools to look at them and read their clipboard, and ImageMagick's import for screenshots
  dbus dbus-x11 gnome-keyring xvfb xauth x11-utils xdotool xclip imagemagick
  # the app lock on Linux: polkit, whose daemon a test also starts on a private system bus
  polkitd
  # the browser extension's end-to-end test and benchmark: Debian's Chromium, and OCR to read the pairing
  # code off the program's window as a user reads it
  chromium tesseract-ocr
  # benchmarks
  libbenchmark-dev
  # the Debian package (scripts/package-linux.sh) and its test: dpkg-shlibdeps, lintian, the desktop entry's
  # and AppStream data's validators, man to render the manual pages, xdg-open to open a link through them
  dpkg-dev lintian desktop-file-utils appstream man-db xdg-utils
  # the Windows program, cross-built with mingw-w64 and tested under Wine (64-bit only: no i386 needed)
  # (fonts-wine: the fonts Windows programs expect, such as Tahoma; without them Wine draws in a serif)
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine
  # its SDK is built from Debian's source packages (dpkg-source, of dpkg-dev above), its installer with NSIS
  nsis
  # the fuzz build: clang with libFuzzer and the sanitizer runtimes, and the symbolizer for readable reports
  clang-14 libclang-rt-14-dev llvm-14
)

root=$(cd "$(dirname "$0")/.." && pwd)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The Windows SDK (scripts/build-windows-sdk.sh) is built from Debian's source packages: only that build
# asks for the source entries, and only on a machine that has no SDK yet.
if [ "${1:-}" = "--windows-sources" ]; then
  entries=/etc/apt/sources.list.d/zendari-deb-src.sources
  if [ ! -f "$entries" ]; then
    # The same archives as the binary entries, as sources.
    sed -n 's/^Types: deb$/Types: deb-src/p; /^\(URIs\|Suites\|Components\|Signed-By\):/p; /^$/p' \
      /etc/apt/sources.list.d/debian.sources | $sudo tee "$entries" >/dev/null
    $sudo apt-get update -qq
  fi
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A bridge test drives the server with the ws package under Node; any Node with npm will do.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The app lock asks polkit to authenticate the user for this program's own action.
policy="$root/plugins/local_auth/com.nimsey.zendariauth.policy"
installed=/usr/share/polkit-1/actions/com.nimsey.zendariauth.policy
if ! cmp -s "$policy" "$installed"; then
  $sudo install -D -m 644 "$policy" "$installed"
fi

if [ ! -f "$root/tests/node/node_modules/ws/package.json" ]; then
  echo "Installing the Node packages of tests/node"
  (cd "$root/tests/node" && npm install --no-package-lock --no-audit --no-fund --loglevel=error)
fi

# The browser extension's packages, exactly as its lock file lists them: the QR reader it bundles, and the
# bundler, DOM, browser driver and test servers its tests use. Installed again whenever the lock changes.
ext="$root/extension"
if ! cmp -s "$ext/package-lock.json" "$ext/node_modules/.zendari-installed-lock" 2>/dev/null; then
  echo "Installing the Node packages of extension/"
  (cd "$ext" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$ext/package-lock.json" "$ext/node_modules/.zendari-installed-lock"
fi
