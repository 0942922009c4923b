#!/usr/bin/env bash
# package.sh: builds a Release build in build-pkg/ and makes the Debian
# package there with CPack. Prints the path of the .deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-pkg"

"$root/scripts/install-deps.sh"
# Debian's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start), as dpkg-buildflags gives them to packages.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOK_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DVARNOK_TESTS=OFF -DVARNOK_BENCH=OFF -DVARNOK_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/varnok_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnok_*.deb)
echo "$deb"
