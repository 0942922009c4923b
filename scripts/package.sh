#!/usr/bin/env bash
# package.sh: builds a Release build in build-pkg/ and makes the Debian
# package there with CPack. Prints the path of the .deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-pkg"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOK_WERROR=ON \
  -DVARNOK_TESTS=OFF -DVARNOK_BENCH=OFF -DVARNOK_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/varnok_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnok_*.deb)
echo "$deb"
