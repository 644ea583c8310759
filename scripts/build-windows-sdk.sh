#!/usr/bin/env bash
# Builds, once per machine, the libraries the Windows program links, for mingw-w64 from Debian's own source
# packages: Qt's base module, OpenSSL, nlohmann-json and zbar; QCoro's core from Debian's QCoro headers. The
# result lives outside the tree, in ${ZENDARI_WINDOWS_SDK_CACHE:-~/.cache/zendari-windows-sdk}/<key>, where
# the key names the versions of everything that goes into it; a second run finds it there and returns at
# once.
#
# Prints the SDK's folder as its last line. Each library is built in a step of its own that leaves a stamp,
# so a run that was stopped goes on where it was. With --cached it builds nothing: it prints the folder and
# exits 0 when this machine has the SDK, and exits 1 when it has not.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${ZENDARI_WINDOWS_SDK_CACHE:-$HOME/.cache/zendari-windows-sdk}
jobs=${ZENDARI_WINDOWS_SDK_JOBS:-$(nproc)}

# Qt's host tools (moc, rcc, uic) come from the Linux build's own Qt, so the Windows Qt is the same version.
# OpenSSL is a release of the 3.0 series that Debian keeps as source.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
json_version=$(dpkg-query -W -f='${source:Version}' nlohmann-json3-dev)
openssl_version=3.0.17-1~deb12u2
# Built after the others, into the same SDK: a change here rebuilds only this step.
imageformats_version=6.4.2-1
zbar_version=0.23.92-7+deb12u1
gcc_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
mingw_version=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
# Raise when the way the SDK is built changes, so machines build it anew.
recipe=1

versions="qt6-base=$qt_version openssl=$openssl_version nlohmann-json3=$json_version gcc=$gcc_version mingw-w64=$mingw_version recipe=$recipe"
key=$(printf '%s' "$versions" | sha256sum | cut -c1-16)
sdk="$cache/$key"

# --cached: only tell whether this machine has the SDK (its folder, exit 0) or not (exit 1); builds nothing.
if [ "${1:-}" = --cached ]; then
  [ -f "$sdk/complete" ] || exit 1
  echo "$sdk"
  exit 0
fi

log="$sdk/build.log"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
sdk_toolchain="$root/cmake/mingw-w64-x86_64-sdk.cmake"
# Build steps run at a lower priority: the machine is shared.
nice_run() { nice -n 10 "$@"; }

fetch() { # package version folder
  local package=$1 version=$2 folder=$3
  [ -d "$sdk/src/$folder" ] && return
  if ! (cd "$sdk/src" && apt-get source -qq --download-only "$package=$version") >>"$log" 2>&1; then
    # The source entries are added only for this build.
    echo "Adding Debian's source entries and fetching $package $version" >&2
    "$root/scripts/install-deps.sh" --windows-sources >&2
    (cd "$sdk/src" && apt-get source -qq --download-only "$package=$version") >>"$log" 2>&1 \
      || { echo "Could not fetch the source of $package $version (see $log)" >&2; exit 1; }
  fi
  local dsc
  dsc=$(ls "$sdk/src/${package}_${version#*:}.dsc")
  (cd "$sdk/src" && dpkg-source -q -x "$dsc" "$folder") >>"$log" 2>&1
}

# The small steps after the libraries built from source: QCoro's core (built anew when its files change)
# and the licences of everything the SDK holds.
finish() {
  local qcoro_dir="$root/cmake/windows-sdk/qcoro" qcoro_hash
  qcoro_hash=$(cat "$qcoro_dir"/* /usr/include/qcoro6/qcoro/config.h | sha256sum | cut -c1-16)
  if [ "$(cat "$sdk/qcoro.stamp" 2>/dev/null)" != "$qcoro_hash" ]; then
    rm -rf "$sdk/qcoro-build"
    { cmake -S "$qcoro_dir" -B "$sdk/qcoro-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$sdk_toolchain" \
        -DZENDARI_WINDOWS_SDK="$sdk" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdk" &&
      nice_run cmake --build "$sdk/qcoro-build" && cmake --install "$sdk/qcoro-build"; } >>"$log" 2>&1 \
      || { echo "QCoro's core failed to build (see $log)" >&2; exit 1; }
    rm -rf "$sdk/qcoro-build"
    echo "$qcoro_hash" > "$sdk/qcoro.stamp"
  fi
  # Qt's image-format plug-ins beyond the base module's (WebP, TIFF, TGA and more), with the libwebp and
  # libtiff they bundle.
  if [ "$(cat "$sdk/imageformats.done" 2>/dev/null)" != "$imageformats_version" ]; then
    mkdir -p "$sdk/src"
    fetch qt6-imageformats "$imageformats_version" qtimageformats
    { cmake -S "$sdk/src/qtimageformats" -B "$sdk/imageformats-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$sdk_toolchain" -DZENDARI_WINDOWS_SDK="$sdk" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$sdk" -DQT_BUILD_EXAMPLES=OFF \
        -DQT_BUILD_TESTS=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF -DFEATURE_system_tiff=OFF \
        -DFEATURE_system_webp=OFF &&
      nice_run cmake --build "$sdk/imageformats-build" -j"$jobs" &&
      cmake --install "$sdk/imageformats-build"; } >>"$log" 2>&1 \
      || { echo "Qt's image formats failed to build (see $log)" >&2; exit 1; }
    rm -rf "$sdk/imageformats-build" "$sdk/src"
    echo "$imageformats_version" > "$sdk/imageformats.done"
  fi
  # zbar, the Windows program's QR reader: QR codes only, as a DLL that ships beside the program (LGPL-2.1, so
  # that a user can replace it). Built from our own recipe (cmake/windows-sdk/zbar), which a change of its
  # files rebuilds along with the version.
  local zbar_dir="$root/cmake/windows-sdk/zbar" zbar_stamp
  zbar_stamp="$zbar_version $(cat "$zbar_dir"/* | sha256sum | cut -c1-16)"
  if [ "$(cat "$sdk/zbar.done" 2>/dev/null)" != "$zbar_stamp" ]; then
    mkdir -p "$sdk/src"
    rm -rf "$sdk/src/zbar" "$sdk/zbar-build"
    fetch zbar "$zbar_version" zbar
    start=$(date +%s)
    { cmake -S "$zbar_dir" -B "$sdk/zbar-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdk" -DZBAR_SOURCE="$sdk/src/zbar" &&
      nice_run cmake --build "$sdk/zbar-build" -j"$jobs" &&
      cmake --install "$sdk/zbar-build"; } >>"$log" 2>&1 \
      || { echo "zbar failed to build (see $log)" >&2; exit 1; }
    mkdir -p "$sdk/share/licences"
    cp "$sdk/src/zbar/debian/copyright" "$sdk/share/licences/zbar.txt"
    echo "zbar: $(( $(date +%s) - start )) s" | tee -a "$sdk/timings.txt" >&2
    rm -rf "$sdk/zbar-build" "$sdk/src"
    echo "$zbar_stamp" > "$sdk/zbar.done"
  fi
  # Debian's copyright files of the same sources, and the licence texts they name.
  local licences="$sdk/share/licences"
  mkdir -p "$licences"
  cp /usr/share/doc/libqt6core6/copyright "$licences/Qt.txt"
  cp /usr/share/doc/libssl3/copyright "$licences/OpenSSL.txt"
  cp /usr/share/doc/nlohmann-json3-dev/copyright "$licences/nlohmann-json.txt"
  cp /usr/share/doc/qcoro-qt6-dev/copyright "$licences/QCoro.txt"
  cp /usr/share/doc/qt6-image-formats-plugins/copyright "$licences/Qt-image-formats.txt"
  # The compiler's runtime shipped with the program: GCC's (with its runtime exception) and mingw-w64's.
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/GCC-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$licences/mingw-w64.txt"
  cp /usr/share/common-licenses/LGPL-3 "$licences/LGPL-3.txt"
  cp /usr/share/common-licenses/LGPL-2.1 "$licences/LGPL-2.1.txt"
  cp /usr/share/common-licenses/GPL-2 "$licences/GPL-2.txt"
  cp /usr/share/common-licenses/GPL-3 "$licences/GPL-3.txt"
  cp /usr/share/common-licenses/Apache-2.0 "$licences/Apache-2.0.txt"
  echo "$sdk"
}

if [ -f "$sdk/complete" ]; then
  finish
  exit 0
fi

mkdir -p "$sdk/src" "$sdk/build"
printf '%s\n' "$versions" > "$sdk/versions.txt"
echo "Building the Windows SDK in $sdk (log: $log)" >&2

step_done() { [ -f "$sdk/build/$1.done" ]; }
mark_done() { touch "$sdk/build/$1.done"; }

# --- nlohmann-json: headers and its CMake package.
if ! step_done json; then
  fetch nlohmann-json3 "$json_version" nlohmann-json
  cmake -S "$sdk/src/nlohmann-json" -B "$sdk/build/json" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$sdk" -DJSON_BuildTests=OFF -DJSON_Install=ON >>"$log" 2>&1
  cmake --install "$sdk/build/json" >>"$log" 2>&1
  mark_done json
fi

# --- Qt's base module, trimmed to what the program uses: Core, Gui, Widgets, Network, Concurrent, Test,
# the windows platform plug-in and the built-in image formats. Debian's source leaves out the drawing
# tablet's header, so tablet events are off.
if ! step_done qtbase; then
  fetch qt6-base "$qt_version" qtbase
  # Qt 6.4's Windows platform plug-in reaches for its OpenGL loader whenever dynamic OpenGL is on, even in a
  # build without OpenGL; the patch keeps it to builds that have it.
  qt_patch="$root/cmake/windows-sdk/qtbase-without-opengl.patch"
  if ! patch -d "$sdk/src/qtbase" -p1 -R --dry-run -s <"$qt_patch" >/dev/null 2>&1; then
    patch -d "$sdk/src/qtbase" -p1 -s <"$qt_patch" >>"$log" 2>&1 \
      || { echo "Qt's source would not take $qt_patch (see $log)" >&2; exit 1; }
  fi
  start=$(date +%s)
  cmake -S "$sdk/src/qtbase" -B "$sdk/build/qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdk" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_zstd=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_pkg_config=OFF -DFEATURE_concurrent=ON -DFEATURE_testlib=ON \
    -DFEATURE_network=ON \
    -DFEATURE_sql_sqlite=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
    >>"$log" 2>&1 || { echo "Qt failed to configure (see $log)" >&2; exit 1; }
  nice_run cmake --build "$sdk/build/qtbase" -j"$jobs" >>"$log" 2>&1 \
    || { echo "Qt failed to build (see $log)" >&2; exit 1; }
  cmake --install "$sdk/build/qtbase" >>"$log" 2>&1
  echo "Qt base: $(( $(date +%s) - start )) s" | tee -a "$sdk/timings.txt" >&2
  mark_done qtbase
fi

# --- OpenSSL: libcrypto and libssl as DLLs; only the libraries are built, not the command-line program.
if ! step_done openssl; then
  fetch openssl "$openssl_version" openssl
  rm -rf "$sdk/build/openssl"
  cp -a "$sdk/src/openssl" "$sdk/build/openssl"
  start=$(date +%s)
  (
    cd "$sdk/build/openssl"
    nice_run ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix \
      --prefix="$sdk" --libdir=lib shared no-tests
    nice_run make -j"$jobs" build_libs
    make install_dev install_runtime_libs
  ) >>"$log" 2>&1 || { echo "OpenSSL failed to build (see $log)" >&2; exit 1; }
  echo "OpenSSL: $(( $(date +%s) - start )) s" | tee -a "$sdk/timings.txt" >&2
  mark_done openssl
fi

# The sources and build trees are not needed once installed.
rm -rf "$sdk/src" "$sdk/build"
touch "$sdk/complete"
finish
