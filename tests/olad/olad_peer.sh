#!/usr/bin/env bash
# olad_peer.sh start FOLDER HOLDER | stop FOLDER | client FOLDER COMMAND... |
# patch-output FOLDER UNIVERSE | patch-e131 FOLDER PORT UNIVERSE PRIORITY: olad (OLA's daemon, from Debian's ola package)
# as an Art-Net node in a child network namespace of its own
# (tests/peer/peer_namespace.sh):
#   olv0 10.77.0.1/24 here  --  olv1 10.77.0.2/24 in the child, where olad runs
# Its Art-Net plugin listens on 10.77.0.2 with its first port at 0:0:1, patched
# to one universe with the dummy plugin's RDM responders behind it.
# `client` runs an OLA client (ola_rdm_get, ola_set_dmx) beside olad;
# `patch-output` patches the Art-Net device's first output port to UNIVERSE;
# `patch-e131` patches output PORT of its E1.31 (sACN) device, which
# multicasts from 10.77.0.2, to UNIVERSE (sent as that sACN universe) at a
# fixed PRIORITY.
set -euo pipefail
command="$1"
folder="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../peer/peer_namespace.sh"

if [ "$command" = stop ]; then
  peer_stop "$folder" olv0
  exit
fi
as_nobody() { in_child setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
if [ "$command" = client ] || [ "$command" = patch-output ] || [ "$command" = patch-e131 ]; then
  init=$(cat "$folder/init.pid")
  if [ "$command" = client ]; then
    shift 2
    as_nobody "$@"
  elif [ "$command" = patch-e131 ]; then
    e131=$(sed -nE 's/^Device ([0-9]+): E1.31.*/\1/p' "$folder/devices.txt")
    as_nobody ola_patch -d "$e131" -p "$3" -u "$4"
    as_nobody ola_set_priority -d "$e131" -p "$3" -o "$5"
  else
    as_nobody ola_patch -d "$(cat "$folder/artnet.device")" -p 0 -u "$3"
  fi
  exit
fi

peer_link "$folder" "$3" olv0 olv1 10.77.0.1 10.77.0.2
# olad's clients reach it on the child's loopback.
in_child ip link set lo up
# Its limited broadcasts (255.255.255.255) and its sACN multicast leave by the link.
in_child ip route add default dev olv1

mkdir -p "$folder/config"
# Its outputs broadcast DMX to 255.255.255.255 (which every simulated node
# hears), not unicast to the nodes that list the universe as an output.
cat > "$folder/config/ola-artnet.conf" <<CONF
enabled = true
ip = 10.77.0.2
short_name = olad
long_name = OLA in a test
net = 0
subnet = 0
use_limited_broadcast = true
always_broadcast = true
CONF
# sACN: two output ports, no inputs.
cat > "$folder/config/ola-e131.conf" <<CONF
enabled = true
ip = 10.77.0.2
input_ports = 0
output_ports = 2
ignore_preview = true
prepend_hostname = false
CONF
cat > "$folder/config/ola-dummy.conf" <<CONF
enabled = true
dummy_device_count = 1
dimmer_count = 2
dimmer_subdevice_count = 2
moving_light_count = 2
network_device_count = 1
sensor_device_count = 1
ack_timer_count = 0
advanced_dimmer_count = 0
CONF
chown -R nobody "$folder/config"
peer_run "$folder" "$folder/olad.log" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  olad --config-dir "$folder/config" --no-http --no-register-with-dns-sd --log-level 2

# Wait for its RPC port, then patch: the Art-Net device's first port and the
# dummy device's port to universe 1.
for _ in $(seq 50); do
  as_nobody ola_dev_info > "$folder/devices.txt" 2>/dev/null && grep -q "ArtNet" "$folder/devices.txt" &&
    grep -q "E1.31" "$folder/devices.txt" && break
  sleep 0.2
done
artnet=$(sed -nE 's/^Device ([0-9]+): ArtNet.*/\1/p' "$folder/devices.txt")
dummy=$(sed -nE 's/^Device ([0-9]+): Dummy.*/\1/p' "$folder/devices.txt")
[ -n "$artnet" ] && [ -n "$dummy" ] || { echo "olad has no ArtNet or Dummy device" >&2; exit 1; }
echo "$artnet" > "$folder/artnet.device"
as_nobody ola_patch -d "$artnet" -p 0 -i -u 1
as_nobody ola_patch -d "$dummy" -p 0 -u 1
