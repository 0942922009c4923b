#!/usr/bin/env bash
# bench.sh [--quick]: builds the optimised benchmark build (build-bench) and
# runs every benchmark inside a private network namespace (scripts/private-net),
# each figure beside its reference measured in the same run, then prints one
# table: figure, ours, reference, ratio, target, pass/fail.
# --quick takes fewer samples (3 starts, 5 s idle, 200 fader moves).
# The full run takes about three minutes after the build.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$root/scripts/install-deps.sh" || exit 1

echo "== building $build (Release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOK_BENCH=ON \
  -DVARNOK_TESTS=OFF -DVARNOK_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j2 | grep -E 'error|warning|FAILED' -A5
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1

runs=10 idle=20 moves=1000
if [ "$quick" = 1 ]; then runs=3 idle=5 moves=200; fi

log="$build/bench.log"
: >"$log"
export QT_QPA_PLATFORM=offscreen
# run NAME COMMAND...: one benchmark in the namespace, its output kept in the log.
run() {
  local name="$1"
  shift
  echo "== $name"
  "$root/scripts/private-net" "$@" 2>&1 | grep -v -e 'XDG_RUNTIME_DIR' -e 'propagateSizeHints' |
    tee -a "$log" | grep -v '^RESULT|'
}
run "firmware: loader vs srec_cat, Crc32 vs zlib" \
  "$build/bench/firmware_bench" --benchmark_min_time=0.5
run "start-up, memory and idle CPU: varnok vs a bare dialog" \
  "$build/bench/startup_bench" --runs "$runs" --idle-seconds "$idle"
run "the window: fader, Discover of 1000 nodes, 1 MiB upload" \
  "$build/bench/window_bench" --moves "$moves" --nodes 1000
run "the rig window: Refresh of 1000 nodes, clicks meanwhile, idle CPU and memory" \
  "$build/bench/rig_window_bench" --nodes 1000 --idle-seconds "$idle"
run "varnok-cli: discover and read 1000 nodes" \
  "$build/bench/cli_bench" --nodes 1000 --wait 1000
run "varnok-cli artnet list: 500 standard nodes of 8 ports (two BindIndex replies each)" \
  "$build/bench/artnet_bench" --nodes 500 --ports 8 --wait 1000
run "varnok-cli: discover and read 1000 nodes, one host flooding port 9999 at 20,000/s" \
  "$build/bench/cli_bench" --nodes 1000 --wait 1000 --flood 20000
run "varnok-cli: upgrade 1 MiB to 50 nodes beside one alone, then 200 nodes 50 at once" \
  "$build/bench/upgrade_bench" --fleet 50 --many 200 --jobs 50 --delay 5
run "varnok-cli artnet rdm: the RDM patch of 8 ports x 32 devices answering after 20 ms" \
  "$build/bench/rdm_bench" --ports 8 --devices 32 --delay 20 --wait 1000
run "varnok-cli monitor: 256 sACN + 256 Art-Net universes at 44/s for 20 s from zoridu-sim" \
  "$build/bench/monitor_bench" --sacn 256 --artdmx 256 --rate 44 --seconds 20
run "the window's DMX monitor: the same traffic, the grid of one universe shown, clicks meanwhile" \
  "$build/bench/monitor_window_bench" --sacn 256 --artdmx 256 --rate 44 --seconds 20

# The rig window's Refresh runs the same exchanges as varnok-cli discover:
# its time over the CLI's, both of this run.
rig_ms=$(grep '^RESULT|rig window Refresh of' "$log" | head -1 | cut -d'|' -f3 | grep -o '^[0-9.]*')
cli_ms=$(grep -E '^RESULT\|varnok-cli discover, [0-9]+ nodes read \(--wait [0-9]+\)\|' "$log" |
  head -1 | cut -d'|' -f3 | grep -o '^[0-9.]*')
if [ -n "$rig_ms" ] && [ -n "$cli_ms" ]; then
  awk -v r="$rig_ms" -v c="$cli_ms" 'BEGIN {
    ratio = r / c
    printf "RESULT|rig window Refresh over varnok-cli discover, 1000 nodes|%.0f ms|%.0f ms|%.2f|<= 1.20x|%s\n",
      r, c, ratio, ratio <= 1.2 ? "PASS" : "FAIL"
  }' >>"$log"
else
  echo "RESULT|rig window Refresh over varnok-cli discover, 1000 nodes|no run|-|-|<= 1.20x|FAIL" >>"$log"
fi

echo
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
{
  echo "figure|ours|reference|ratio|target|result"
  grep '^RESULT|' "$log" | cut -d'|' -f2-
} | awk -F'|' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    for (r = 1; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 6; i++) line = line sprintf("%-" width[i] "s  ", cell[r, i])
      sub(/ +$/, "", line)
      print line
    }
  }'

failed=$(grep -c '^RESULT|.*|FAIL$' "$log")
total=$(grep -c '^RESULT|' "$log")
echo "bench: $((total - failed)) of $total figures within their targets"
[ "$total" -gt 0 ] && [ "$failed" -eq 0 ]
