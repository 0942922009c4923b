#!/usr/bin/env bash
# run.sh [--demo]: installs what is missing, builds, and opens Varnok.
#   --demo  runs the tool in a private network namespace beside three
#           simulated nodes, so Discover finds something without hardware.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

if [ "${1:-}" = "--demo" ]; then
  shift
  # The demo keeps its Varnok.cfg apart from a real one.
  mkdir -p "$root/build/demo"
  cd "$root/build/demo"
  exec "$root/scripts/private-net" bash -c '
    "$0/build/zoridu-sim" --nodes 3 --quiet &
    sim=$!
    trap "kill $sim 2>/dev/null" EXIT
    "$0/build/varnok" "$@"
  ' "$root" "$@"
fi
exec "$root/build/varnok" "$@"
