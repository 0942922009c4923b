#!/usr/bin/env bash
# screenshot.sh [OUTPUT.png]: pictures the window with three simulated nodes
# discovered, under Xvfb inside a private network namespace. The default
# output is docs/varnok-window.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="$(realpath -m "${1:-$root/docs/varnok-window.png}")"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
cmake --build "$root/build" --target varnok-screenshot >/dev/null
exec "$root/scripts/private-net" xvfb-run -a -s "-screen 0 1280x1024x24" \
  env QT_QPA_PLATFORM=xcb "$root/build/tools/varnok-screenshot" "$output"
