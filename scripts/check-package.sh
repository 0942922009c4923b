#!/usr/bin/env bash
# check-package.sh [DEB]: checks what the Debian package holds without
# installing it: the two programs, the desktop entry, the icons, nothing from
# the tests or benchmarks, and its control fields. DEB defaults to the one
# scripts/package.sh made in build-pkg/. Ends with "package: N passed, N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-}"
if [ -z "$deb" ]; then
  deb=$(ls "$root"/build-pkg/varnok_*.deb 2>/dev/null | head -1)
fi
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "check-package: no package; run scripts/package.sh first" >&2
  exit 2
fi

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
holds() { grep -qx "$1" <<<"$listing"; }
for path in ./usr/bin/varnok ./usr/bin/varnok-cli ./usr/bin/zoridu-sim \
  ./usr/share/applications/varnok.desktop \
  ./usr/share/icons/hicolor/scalable/apps/varnok.svg \
  ./usr/share/icons/hicolor/64x64/apps/varnok.png; do
  check "holds $path" holds "$path"
done
check "holds the varnok-cli manual page" \
  bash -c 'grep -Eqx "\./usr/share/man/man1/varnok-cli\.1(\.gz)?" <<<"$1"' _ "$listing"
check "no test, benchmark or fuzz program" \
  bash -c '! grep -Eq "_tests$|_bench$|_fuzz$|gtest|varnok-screenshot" <<<"$1"' _ "$listing"
check "only /usr" bash -c '! grep -Ev "^\./(usr(/.*)?)?$" <<<"$1" | grep -q .' _ "$listing"

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -nE 's/^project\(varnok VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
check "Package is varnok" test "$(field Package)" = varnok
check "Version is $version" test "$(field Version)" = "$version"
check "Architecture is $(dpkg --print-architecture)" \
  test "$(field Architecture)" = "$(dpkg --print-architecture)"
check "Depends names Qt 6 Widgets" grep -q libqt6widgets6 <<<"$(field Depends)"
check "Maintainer is set" test -n "$(field Maintainer)"
check "Section is net" test "$(field Section)" = net

desktop=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/varnok.desktop)
for line in "Name=Varnok" "Exec=varnok" "Icon=varnok" "Terminal=false" "Type=Application" \
  "Categories=Network;Utility;"; do
  check "desktop entry has $line" grep -qx "$line" <<<"$desktop"
done
if command -v desktop-file-validate >/dev/null; then
  scratch=$(mktemp -d)
  printf '%s\n' "$desktop" >"$scratch/varnok.desktop"
  check "desktop-file-validate" desktop-file-validate --no-hints "$scratch/varnok.desktop"
  rm -rf "$scratch"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
