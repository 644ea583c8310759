#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under CTest, three times over:
#   1. the normal build (build/): every test;
#   2. the sanitizer build (build-asan/): the same tests built by GCC with AddressSanitizer (leak checking
#      on) and UndefinedBehaviorSanitizer, at -O1, without the benchmarks and tools;
#   3. the fuzz build (build-fuzz/): each libFuzzer target of fuzz/, built by clang, fuzzed for 20 seconds
#      from its seed corpus.
# The tests that talk to the platform's secure storage get a private D-Bus session with an unlocked
# gnome-keyring, and scratch HOME and XDG_RUNTIME_DIR folders, so nothing of the user's own session is
# touched. Extra arguments go to every ctest (for example -R otpauth). ZENDARI_TEST_BUILDS picks the
# builds: "normal asan fuzz windows" by default; "normal" alone for a quick run. "windows" packs the Windows
# program (build-windows/) for the normal suite's windows_app tests, where this machine has the Windows SDK.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
asan=${ASAN_BUILD_DIR:-$root/build-asan}
fuzz=${FUZZ_BUILD_DIR:-$root/build-fuzz}
builds=${ZENDARI_TEST_BUILDS:-normal asan fuzz windows}
has() { case " $builds " in *" $1 "*) return 0 ;; esac; return 1; }

if [ "${ZENDARI_TEST_SESSION:-}" = 1 ]; then
  # Second half, inside the private D-Bus session: unlock a keyring and run the suites.
  echo -n zendari-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  export ZENDARI_PRIVATE_KEYRING=1
  # Sanitizer reports end the process that made them; leaks are reported at exit, apart from those of
  # system libraries named in the suppression file. intercept_tls_get_addr=0: the runtime's tracking of
  # the thread-local storage of libraries loaded at run time (platform and accessibility plug-ins, which
  # depend on what else the machine has installed) can hand the leak checker a garbage range, and it then
  # crashes at exit ("Tracer caught signal 11") after every case passed. Leaks are still found; the
  # sanitizer_reports_a_deliberate_leak test proves it.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
  status=0
  suite() { # title folder
    echo "=== $1 ($2)"
    (cd "$2" && ctest --output-on-failure --timeout 300 "${@:3}") || status=1
  }
  if has normal; then suite "tests" "$build" "$@"; fi
  if has asan; then suite "tests with ASan and UBSan" "$asan" "$@"; fi
  # The fuzz targets share nothing, so they run side by side.
  if has fuzz; then suite "fuzz targets, 20 s each" "$fuzz" -j "$(nproc)" "$@"; fi
  exit $status
fi

"$root/scripts/install-deps.sh"
jobs=$(nproc)
if has normal; then
  BUILD_DIR=$build "$root/scripts/build.sh"
fi
if has windows; then
  # The packed Windows program, for the windows_app tests of the normal suite. Its SDK takes long to build
  # the first time on a machine, so only ZENDARI_WINDOWS_SDK_BUILD=1 starts that here; without the SDK those
  # tests are skipped, and say so.
  if [ "${ZENDARI_WINDOWS_SDK_BUILD:-}" = 1 ] || "$root/scripts/build-windows-sdk.sh" --cached >/dev/null; then
    BUILD_DIR="$root/build-windows" "$root/scripts/build-windows.sh"
  else
    echo "This machine has no Windows SDK yet: the windows_app tests will be skipped." \
         "scripts/build-windows.sh builds it once (see the README's Windows section)."
  fi
fi
if has asan; then
  if [ ! -f "$asan/build.ninja" ]; then
    cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
      -DZENDARI_SANITIZE=ON -DZENDARI_BUILD_BENCH=OFF -DZENDARI_BUILD_TOOLS=OFF -DZENDARI_BUILD_WINDOWS=OFF
  fi
  cmake --build "$asan" -j "$jobs"
fi
if has fuzz; then
  if [ ! -f "$fuzz/build.ninja" ]; then
    cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
      -DZENDARI_FUZZ=ON
  fi
  cmake --build "$fuzz" -j "$jobs"
fi

scratch=$(mktemp -d /tmp/zendari-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS
ZENDARI_TEST_SESSION=1 dbus-run-session -- "$0" "$@"
