#!/usr/bin/env bash
# screenshot.sh [OUTPUT.png [RIG.png [MONITOR.png]]]: pictures the window with
# three simulated nodes discovered, the rig window refreshed over eight of
# ours and two other makers' Art-Net nodes, and the DMX monitor hearing
# Art-Net and sACN senders, under Xvfb inside a private network namespace.
# The default outputs are docs/varnok-window.png, docs/varnok-rig-window.png
# and docs/varnok-dmx-monitor.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="$(realpath -m "${1:-$root/docs/varnok-window.png}")"
rig_output="$(realpath -m "${2:-$root/docs/varnok-rig-window.png}")"
monitor_output="$(realpath -m "${3:-$root/docs/varnok-dmx-monitor.png}")"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" >/dev/null
cmake --build "$root/build" --target varnok-screenshot >/dev/null
shoot() {
  "$root/scripts/private-net" xvfb-run -a -s "-screen 0 1400x1024x24" \
    env QT_QPA_PLATFORM=xcb "$root/build/tools/varnok-screenshot" "$@"
}
shoot "$output"
# The main window of this second run (eight nodes) is not kept.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shoot "$scratch/main.png" "$rig_output" "$monitor_output"
