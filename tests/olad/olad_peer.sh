#!/usr/bin/env bash
# olad_peer.sh start FOLDER HOLDER | stop FOLDER: olad (OLA's daemon, from
# Debian's ola package) as an Art-Net node in a child network
# namespace of its own, behind a veth link from the calling namespace:
#   olv0 10.77.0.1/24 here  --  olv1 10.77.0.2/24 in the child, where olad runs
# Its Art-Net plugin listens on 10.77.0.2 with its first port at 0:0:1, patched
# to one universe with the dummy plugin's RDM responders behind it. Run only
# inside a private network namespace (the test binary checks).
#
# HOLDER is the caller's `unshare --net --pid --kill-child sleep infinity`:
# olad runs in its network and its process namespaces, so when the holder
# dies (stop kills it; the caller has it die with itself) the kernel ends
# olad too, even when nobody calls stop.
set -euo pipefail
command="$1"
folder="$2"

# Gone, or only waiting for its parent to collect its exit status.
gone() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  [ "$(echo "${stat##*) }" | cut -d' ' -f1)" = Z ]
}
wait_gone() {  # PID TENTHS_OF_A_SECOND
  for _ in $(seq "$2"); do
    gone "$1" && return 0
    sleep 0.1
  done
  gone "$1"
}

if [ "$command" = stop ]; then
  olad=$(cat "$folder/olad.pid" 2>/dev/null || true)
  entered=$(cat "$folder/nsenter.pid" 2>/dev/null || true)
  holder=$(cat "$folder/holder.pid" 2>/dev/null || true)
  init=$(cat "$folder/init.pid" 2>/dev/null || true)
  ip link del olv0 2>/dev/null || true
  # olad may end on its own; what is left of it goes with the holder.
  if [ -n "$olad" ] && kill -TERM "$olad" 2>/dev/null; then wait_gone "$olad" 20 || true; fi
  [ -z "$holder" ] || kill -KILL "$holder" 2>/dev/null || true
  status=0
  for pid in $olad $entered $init $holder; do
    wait_gone "$pid" 50 || { echo "olad_peer: process $pid outlived stop" >&2; status=1; }
  done
  exit "$status"
fi

holder="$3"
echo "$holder" > "$folder/holder.pid"
mkdir -p "$folder/config"
# The holder's child is the first process of its process namespace; once it
# is there, both namespaces are made.
init=""
for _ in $(seq 50); do
  init=$(pgrep -P "$holder" || true)
  [ -n "$init" ] && break
  sleep 0.1
done
[ -n "$init" ] || { echo "the namespace holder $holder has no child" >&2; exit 1; }
echo "$init" > "$folder/init.pid"
in_child() { nsenter -t "$init" -n "$@"; }
as_nobody() { in_child setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
ip link add olv0 type veth peer name olv1 netns "$init"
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
# nsenter forks into the process namespace and waits there: olad is its child.
nsenter -t "$init" -n -p setpriv --reuid=nobody --regid=nogroup --clear-groups \
  olad --config-dir "$folder/config" --no-http --no-register-with-dns-sd \
  --log-level 2 > "$folder/olad.log" 2>&1 &
entered=$!
echo "$entered" > "$folder/nsenter.pid"
olad=""
for _ in $(seq 50); do
  olad=$(pgrep -P "$entered" || true)
  [ -n "$olad" ] && break
  sleep 0.1
done
[ -n "$olad" ] || { echo "olad did not start" >&2; exit 1; }
echo "$olad" > "$folder/olad.pid"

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
