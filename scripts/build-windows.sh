#!/usr/bin/env bash
# Builds the Windows program with mingw-w64 on its real engine and application, and packs it into
# build-windows/dist/ (or $BUILD_DIR/dist):
#   ZendariAuth/                          the folder an installer lays down
#   ZendariAuth-<version>-setup.exe       a per-user installer (NSIS)
#   ZendariAuth-<version>-portable.zip    the same folder, to run from anywhere
# The first run on a machine builds the Windows SDK from Debian's source packages (build-windows-sdk.sh);
# later runs build only our code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}

"$root/scripts/install-deps.sh"
sdk=$("$root/scripts/build-windows-sdk.sh" | tail -n 1)

if [ ! -f "$build/cmake/build.ninja" ]; then
  cmake -S "$root" -B "$build/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-sdk.cmake" -DZENDARI_WINDOWS_SDK="$sdk"
fi
nice -n 10 cmake --build "$build/cmake" -j "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/cmake/CMakeCache.txt")
# The makers' name as cmake/maker.cmake sets it, from the header the build wrote from it.
maker=$(sed -n 's/^#define ZENDARI_MAKER "\(.*\)"$/\1/p' "$build/cmake/generated/zendari_maker.h")
dist="$build/dist"
rm -rf "$dist"
cmake --install "$build/cmake" --prefix "$dist/ZendariAuth" >/dev/null
# What ships carries no debugging symbols: the compiler's runtime and Qt's DLLs come with theirs.
find "$dist/ZendariAuth" -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.so' \) \
  -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
makensis -V2 -DVERSION="$version" -DMAKER="$maker" -DSOURCE="$dist/ZendariAuth" \
  -DICON="$root/host/windows/resources/app_icon.ico" \
  -DOUTFILE="$dist/ZendariAuth-$version-setup.exe" "$root/host/windows/installer.nsi"
(cd "$dist" && cmake -E tar cf "ZendariAuth-$version-portable.zip" --format=zip ZendariAuth)
echo "Packed into $dist:"
ls -1 "$dist"
