#!/usr/bin/env bash
# package.sh: builds build/ (scripts/build.sh, the same build the tests run,
# with Debian's hardening flags) and makes the Debian package there with
# CPack, which installs only the programs and their files, stripped. Prints
# the path of the .deb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build"
rm -f "$build"/varnok_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnok_*.deb)
echo "$deb"
