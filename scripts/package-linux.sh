#!/usr/bin/env bash
# Makes the Debian package build/dist/zendari-auth_<version>_amd64.deb from a Release build in
# build-release/ (or $RELEASE_BUILD_DIR), compiled with Debian's hardening flags, then runs lintian on it.
# Install it with: sudo apt install ./build/dist/zendari-auth_<version>_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
release=${RELEASE_BUILD_DIR:-$root/build-release}
dist=${DIST_DIR:-$root/build/dist}
"$root/scripts/install-deps.sh"

if [ ! -f "$release/build.ninja" ]; then
  # Debian's flags for packages (stack protector, fortified functions, read-only relocations, bind now),
  # without the debugging information the package would only strip again.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  cxxflags=$(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/ /')
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  CXXFLAGS="$cppflags $cxxflags" LDFLAGS="$ldflags" \
    cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENDARI_BUILD_TESTS=OFF \
      -DZENDARI_BUILD_BENCH=OFF -DZENDARI_BUILD_TOOLS=OFF -DZENDARI_BUILD_WINDOWS=OFF
fi
cmake --build "$release" -j "$(nproc)"
(cd "$release" && cpack -B "$release/cpack")
mkdir -p "$dist"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$release/CPackConfig.cmake")
deb="zendari-auth_${version}_$(dpkg --print-architecture).deb"
cp "$release/cpack/$deb" "$dist/$deb"
echo "Package: $dist/$deb"
lintian --fail-on error "$dist/$deb"
