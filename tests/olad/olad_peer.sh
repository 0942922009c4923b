#!/usr/bin/env bash
# olad_peer.sh start FOLDER | stop FOLDER: olad (OLA's daemon, from Debian's
# ola package) as a standard Art-Net node in a child network namespace of its
# own, behind a veth link from the calling namespace:
#   olv0 10.77.0.1/24 here  --  olv1 10.77.0.2/24 in the child, where olad runs
# Its Art-Net plugin listens on 10.77.0.2 with its first port at 0:0:1, patched
# to one universe with the dummy plugin's RDM responders behind it. Run only
# inside a private network namespace (the test binary checks).
set -euo pipefail
command="$1"
folder="$2"

if [ "$command" = stop ]; then
  for pid_file in "$folder/olad.pid" "$folder/child.pid"; do
    [ -f "$pid_file" ] && kill "$(cat "$pid_file")" 2>/dev/null || true
  done
  exit 0
fi

mkdir -p "$folder/config"
unshare --net sleep 3600 &
child=$!
echo "$child" > "$folder/child.pid"
sleep 0.2
in_child() { nsenter -t "$child" -n "$@"; }
as_nobody() { in_child setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
ip link add olv0 type veth peer name olv1 netns "$child"
# "brd +": olad sends its ArtPollReply to the interface's broadcast address.
ip addr add 10.77.0.1/24 brd + dev olv0
ip link set olv0 up
ip link set lo up
in_child ip addr add 10.77.0.2/24 brd + dev olv1
in_child ip link set olv1 up
in_child ip link set lo up

cat > "$folder/config/ola-artnet.conf" <<CONF
enabled = true
ip = 10.77.0.2
short_name = olad
long_name = OLA in a test
net = 0
subnet = 0
use_limited_broadcast = false
always_broadcast = false
CONF
cat > "$folder/config/ola-dummy.conf" <<CONF
enabled = true
dummy_device_count = 1
dimmer_count = 2
dimmer_subdevice_count = 0
moving_light_count = 0
network_device_count = 0
sensor_device_count = 0
ack_timer_count = 0
advanced_dimmer_count = 0
CONF
chown -R nobody "$folder/config"
as_nobody olad --config-dir "$folder/config" --no-http --no-register-with-dns-sd \
  --log-level 2 > "$folder/olad.log" 2>&1 &
echo $! > "$folder/olad.pid"

# Wait for its RPC port, then patch: the Art-Net device's first port and the
# dummy device's port to universe 1.
for _ in $(seq 50); do
  as_nobody ola_dev_info > "$folder/devices.txt" 2>/dev/null && grep -q "ArtNet" "$folder/devices.txt" && break
  sleep 0.2
done
artnet=$(sed -nE 's/^Device ([0-9]+): ArtNet.*/\1/p' "$folder/devices.txt")
dummy=$(sed -nE 's/^Device ([0-9]+): Dummy.*/\1/p' "$folder/devices.txt")
[ -n "$artnet" ] && [ -n "$dummy" ] || { echo "olad has no ArtNet or Dummy device" >&2; exit 1; }
as_nobody ola_patch -d "$artnet" -p 0 -i -u 1
as_nobody ola_patch -d "$dummy" -p 0 -u 1
