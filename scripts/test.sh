#!/usr/bin/env bash
# test.sh [--quick]: installs what is missing, builds, and runs every test
# inside a private network namespace (scripts/private-net): once in a plain
# build, then (unless --quick) under AddressSanitizer with UBSan and under
# ThreadSanitizer. Ends with one line: "tests: N passed, N failed, N skipped".
# A skipped test fails the run: every test must really run here.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$root/scripts/install-deps.sh" || exit 1

passed=0
failed=0
skipped=0
suites_failed=()
rerun_logs=()

# rerun_failed NAME BUILD_DIR LOG: runs each test that failed once more and
# keeps the end of its output for the closing lines, which are all a CI
# summary may show; the second run also tells a flake from a fault.
rerun_failed() {
  local name="$1" build="$2" log="$3" line test_name pattern
  local rerun="$build/rerun.log"
  : >"$rerun"
  while IFS= read -r line; do
    test_name=$(echo "$line" | sed -E 's/^[[:space:]]*[0-9]+ - (.*) \([^)]*\)$/\1/')
    pattern=$(printf '%s' "$test_name" | sed 's/[][\.*^$+?(){}|]/\\&/g')
    {
      echo "== $name: $test_name failed; once more:"
      "$root/scripts/private-net" ctest --test-dir "$build" --output-on-failure \
        -R "^$pattern\$" 2>&1 | tail -25
    } >>"$rerun"
  done < <(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ')
  rerun_logs+=("$rerun")
}

# run_suite NAME BUILD_DIR [CMAKE_ARGS...]; the ctest options in
# `ctest_filter` (empty: every test) choose what runs.
ctest_filter=()
run_suite() {
  local name="$1" build="$2"
  shift 2
  echo "== $name: building in $build"
  if ! "$root/scripts/build.sh" "$build" "$@"; then
    echo "== $name: BUILD FAILED"
    failed=$((failed + 1))
    suites_failed+=("$name (build)")
    return
  fi
  echo "== $name: testing"
  local log="$build/ctest.log"
  "$root/scripts/private-net" ctest --test-dir "$build" --output-on-failure -j2 \
    "${ctest_filter[@]}" 2>&1 | tee "$log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    suites_failed+=("$name (no result)")
    return
  fi
  local bad total skips
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  # ctest counts a skipped test among those that did not fail.
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")
  passed=$((passed + total - bad - skips))
  failed=$((failed + bad))
  skipped=$((skipped + skips))
  if [ "$bad" -ne 0 ]; then
    suites_failed+=("$name")
    rerun_failed "$name" "$build" "$log"
  fi
  [ "$skips" -eq 0 ] || suites_failed+=("$name (skipped tests)")
}

export QT_QPA_PLATFORM=offscreen
# The benchmarks are built here too, so that a change that breaks one is
# seen at once; scripts/bench.sh runs them.
run_suite plain "$root/build" -DVARNOK_BENCH=ON

if [ "$quick" = 0 ]; then
  # The real peers (olad, QLC+) are slow to start and run no code of ours
  # that the simulator's cases do not: once, in the plain build, is enough.
  ctest_filter=(-LE peer)
  supp="$root/scripts/sanitizers"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_suite address+undefined "$root/build-asan" -DVARNOK_SANITIZE=address
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
    run_suite thread "$root/build-tsan" -DVARNOK_SANITIZE=thread
fi

if [ "${#suites_failed[@]}" -gt 0 ]; then
  for rerun in "${rerun_logs[@]}"; do cat "$rerun"; done
  echo "Failing: ${suites_failed[*]}"
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$skipped" -eq 0 ]
