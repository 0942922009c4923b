#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (clang, ASan + UBSan) and runs
# each for SECONDS (default 60) from the seeds in fuzz/corpus/<name>/.
# Exits non-zero on any crash, sanitizer report, leak or time-out; the
# failing input is left in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

# The fuzz targets compile the code they test themselves with
# -fsanitize=fuzzer-no-link,address,undefined (fuzz/CMakeLists.txt), so the
# rest of the project needs no special flags here.
cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOK_FUZZ=ON -DVARNOK_TESTS=OFF -DVARNOK_WERROR=ON >/dev/null

# name of the fuzz target : seed folder under fuzz/corpus
targets=("settings_file_fuzz:settings" "srec_fuzz:srec" "srec_record_fuzz:srec_record")

names=()
for entry in "${targets[@]}"; do names+=("${entry%%:*}"); done
cmake --build "$build" --target "${names[@]}" -j2

mkdir -p "$build/artifacts"
failed=0
for entry in "${targets[@]}"; do
  name="${entry%%:*}"
  seeds="$root/fuzz/corpus/${entry##*:}"
  # New inputs go to a working corpus inside the build folder; the
  # committed seeds are only read.
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  if ! "$build/fuzz/$name" "$work" "$seeds" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
      >"$build/$name.log" 2>&1; then
    echo "FAIL: $name found a fault; see $build/$name.log and $build/artifacts/" >&2
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$build/$name.log" >&2 || true
    failed=1
    continue
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$name.log" || true
  echo "ok: $name"
done
exit "$failed"
