#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (clang, ASan + UBSan) and runs
# each for SECONDS (default 60), one after the other, from the seeds in
# fuzz/corpus/<folder>/. Short runs (scripts/fuzz.sh 20) serve as CI's smoke
# run; long ones hunt.
# Exits non-zero when a build fails or any fuzzer reports a crash, sanitizer
# error, leak, time-out or memory blow-up; the failing input is then left in
# build-fuzz/artifacts/ and the fuzzer's output in build-fuzz/<target>.log.
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]   (FUZZ_CXX picks the clang)
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [SECONDS [TARGET...]]" >&2
  exit 2
fi
shift || true

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"

# name of the fuzz target : seed folder under fuzz/corpus
all_targets=("settings_file_fuzz:settings" "srec_fuzz:srec" "srec_record_fuzz:srec_record"
             "dialog_fuzz:dialog" "rdm_fuzz:rdm")
targets=()
if [ "$#" -eq 0 ]; then
  targets=("${all_targets[@]}")
else
  for wanted in "$@"; do
    found=""
    for entry in "${all_targets[@]}"; do
      if [ "${entry%%:*}" = "$wanted" ]; then found="$entry"; fi
    done
    if [ -z "$found" ]; then
      echo "unknown fuzz target: $wanted (known: ${all_targets[*]%%:*})" >&2
      exit 2
    fi
    targets+=("$found")
  done
fi

cxx="${FUZZ_CXX:-clang++}"
if ! command -v "$cxx" >/dev/null; then
  echo "$cxx not found: the fuzz targets need clang (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

# The fuzz targets compile the code they test themselves with
# -fsanitize=fuzzer-no-link,address,undefined (fuzz/CMakeLists.txt), so the
# rest of the project needs no special flags here.
cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNOK_FUZZ=ON -DVARNOK_TESTS=OFF -DVARNOK_WERROR=ON >/dev/null

names=()
for entry in "${targets[@]}"; do names+=("${entry%%:*}"); done
cmake --build "$build" --target "${names[@]}" -j2

mkdir -p "$build/artifacts"
failed=0
for entry in "${targets[@]}"; do
  name="${entry%%:*}"
  seeds="$root/fuzz/corpus/${entry##*:}"
  if [ ! -d "$seeds" ]; then
    echo "FAIL: no seed folder $seeds" >&2
    failed=1
    continue
  fi
  # Findings of an earlier run must not be taken for this one's.
  rm -f "$build/artifacts/$name-"* "$build/$name.log"
  # New inputs go to a working corpus inside the build folder, kept from run
  # to run; the committed seeds are only read.
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  status=0
  "$build/fuzz/$name" "$work" "$seeds" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
      >"$build/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || compgen -G "$build/artifacts/$name-*" >/dev/null; then
    echo "FAIL: $name found a fault (exit $status); see $build/$name.log and $build/artifacts/" >&2
    grep -E "ERROR|runtime error|SUMMARY|Test unit written|deadly signal" "$build/$name.log" >&2 || true
    failed=1
    continue
  fi
  grep -E "DONE|stat::number_of_executed_units|stat::new_units_added" "$build/$name.log" || true
  echo "ok: $name"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults" >&2
fi
exit "$failed"
