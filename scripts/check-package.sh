#!/usr/bin/env bash
# check-package.sh [DEB]: checks what the Debian package holds without
# installing it: the three programs and their --version, the manual pages
# (compressed, formatted without a warning by man), the desktop entry, the
# icons, the AppStream metadata, the bash completion, the copyright and
# changelog, nothing from the tests or benchmarks, and its control fields;
# then lintian, which must report no error and no warning. DEB defaults to the
# one scripts/package.sh made in build/. Ends with "package: N passed,
# N failed".
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-}"
if [ -z "$deb" ]; then
  deb=$(ls "$root"/build/varnok_*.deb 2>/dev/null | head -1)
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
# Where bash-completion looks for a command's completion.
completions=/usr/share/bash-completion/completions
if pkg-config --exists bash-completion 2>/dev/null; then
  completions=$(pkg-config --variable=completionsdir bash-completion)
fi
# The AppStream file is named by the component's id, set in CMakeLists.txt.
metainfo=$(grep -Ex '\./usr/share/metainfo/[^/]+\.metainfo\.xml' <<<"$listing" | head -1)
check "holds AppStream metadata in /usr/share/metainfo" test -n "$metainfo"
for path in ./usr/bin/varnok ./usr/bin/varnok-cli ./usr/bin/zoridu-sim \
  ./usr/share/man/man1/varnok.1.gz ./usr/share/man/man1/varnok-cli.1.gz \
  ./usr/share/man/man1/zoridu-sim.1.gz \
  ./usr/share/doc/varnok/copyright ./usr/share/doc/varnok/changelog.gz \
  ./usr/share/doc/varnok/backup-format.md ./usr/share/doc/varnok/rdm-patch-format.md \
  ./usr/share/applications/varnok.desktop ".$completions/varnok-cli" \
  ./usr/share/icons/hicolor/scalable/apps/varnok.svg \
  ./usr/share/icons/hicolor/64x64/apps/varnok.png; do
  check "holds $path" holds "$path"
done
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
check "Priority is optional" test "$(field Priority)" = optional

# The files themselves, unpacked.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in varnok varnok-cli zoridu-sim; do
  check "$program --version prints $version" \
    "$root/tests/package/prints.sh" "$program $version" "$unpacked/usr/bin/$program" --version
  check "man page of $program without a warning" \
    "$root/tests/package/manpage.sh" "$unpacked/usr/share/man/man1/$program.1.gz"
done
changelog_version=$(zcat "$unpacked/usr/share/doc/varnok/changelog.gz" | sed -nE '1s/^varnok \(([^)]+)\).*/\1/p')
check "changelog's last entry is $version" test "$changelog_version" = "$version"
check "copyright is machine-readable" \
  grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$unpacked/usr/share/doc/varnok/copyright"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$unpacked/${metainfo:-none}"
check "AppStream metadata launches varnok.desktop" \
  grep -q '<launchable type="desktop-id">varnok.desktop</launchable>' "$unpacked/$metainfo"
check "AppStream metadata has a screenshot" grep -q '<screenshot type="default">' "$unpacked/$metainfo"
check "AppStream release is $version" grep -q "<release version=\"$version\"" "$unpacked/$metainfo"
check "bash completes varnok-cli's commands" "$root/tests/package/complete.sh" \
  "$unpacked$completions/varnok-cli" "varnok-cli re" restore

# lintian fails on any error or warning; its informational tags are shown.
lintian_report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1)
lintian_status=$?
[ -n "$lintian_report" ] && printf '%s\n' "$lintian_report"
check "lintian reports no error and no warning" test "$lintian_status" -eq 0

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
