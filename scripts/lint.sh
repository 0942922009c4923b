#!/usr/bin/env bash
# lint.sh [BUILD_DIR]: clang-format and clang-tidy must have nothing to say.
# clang-tidy reads the compile commands of BUILD_DIR (default build/), which
# is built first if needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/install-deps.sh"
cd "$root"

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== clang-tidy"
# Only a failing build is shown: clang-tidy needs a configured, generated tree.
if ! out=$("$root/scripts/build.sh" "$build" 2>&1); then
  echo "$out"
  echo "lint: the build in $build failed"
  exit 1
fi
run-clang-tidy -p "$build" -quiet -j "$(nproc)" "^$root/(src|sim)/" >"$build/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/clang-tidy.log" | head -50
  echo "clang-tidy found problems; the whole report is in $build/clang-tidy.log"
  exit 1
}
echo "lint: clean"
