# Sourced by the peer scripts (olad_peer.sh, qlcplus_peer.sh): a real Art-Net
# peer in a child network namespace of its own, behind a veth link from the
# calling namespace. Run only inside a private network namespace (the test
# binaries check).
#
# HOLDER is the caller's `unshare --net --pid --kill-child sleep infinity`:
# the peer runs in its network and its process namespaces, so when the
# holder dies (peer_stop kills it; the caller has it die with itself) the
# kernel ends the peer too, even when nobody calls stop.
#
# In FOLDER: holder.pid, init.pid (the first process of the holder's process
# namespace), nsenter.pid and peer.pid (the peer, nsenter's child).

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

# The first child of PID, waiting up to five seconds for it; nothing when
# none came.
child_of() {
  local child=""
  for _ in $(seq 50); do
    child=$(pgrep -P "$1" | head -n 1 || true)
    [ -n "$child" ] && break
    sleep 0.1
  done
  echo "$child"
}

# peer_stop FOLDER LINK: SIGTERM to the peer, then the holder's end takes
# what is left; returns once every process is gone.
peer_stop() {
  local folder="$1" link="$2" peer entered holder init status=0
  peer=$(cat "$folder/peer.pid" 2>/dev/null || true)
  entered=$(cat "$folder/nsenter.pid" 2>/dev/null || true)
  holder=$(cat "$folder/holder.pid" 2>/dev/null || true)
  init=$(cat "$folder/init.pid" 2>/dev/null || true)
  ip link del "$link" 2>/dev/null || true
  # The peer may end on its own; what is left of it goes with the holder.
  if [ -n "$peer" ] && kill -TERM "$peer" 2>/dev/null; then wait_gone "$peer" 20 || true; fi
  [ -z "$holder" ] || kill -KILL "$holder" 2>/dev/null || true
  for pid in $peer $entered $init $holder; do
    wait_gone "$pid" 50 || { echo "peer: process $pid outlived stop" >&2; status=1; }
  done
  return "$status"
}

# peer_link FOLDER HOLDER HERE CHILD HERE_ADDRESS CHILD_ADDRESS: the veth
# pair HERE (in this namespace) and CHILD (in the holder's), each up with its
# address (a /24 with its broadcast address: peers answer and send there).
# Sets `init` for in_child and peer_run. The child's loopback stays down.
peer_link() {
  local folder="$1" holder="$2" here="$3" child="$4"
  echo "$holder" > "$folder/holder.pid"
  # The holder's child is the first process of its process namespace; once
  # it is there, both namespaces are made.
  init=$(child_of "$holder")
  [ -n "$init" ] || { echo "the namespace holder $holder has no child" >&2; return 1; }
  echo "$init" > "$folder/init.pid"
  ip link add "$here" type veth peer name "$child" netns "$init"
  ip addr add "$5/24" brd + dev "$here"
  ip link set "$here" up
  ip link set lo up
  in_child ip addr add "$6/24" brd + dev "$child"
  in_child ip link set "$child" up
}

in_child() { nsenter -t "$init" -n "$@"; }

# peer_run FOLDER LOG COMMAND...: COMMAND in the child's network and process
# namespaces, its output in LOG; nsenter forks into the process namespace
# and waits there, so the peer is its child.
peer_run() {
  local folder="$1" log="$2" entered peer
  shift 2
  nsenter -t "$init" -n -p "$@" > "$log" 2>&1 &
  entered=$!
  echo "$entered" > "$folder/nsenter.pid"
  peer=$(child_of "$entered")
  [ -n "$peer" ] || { echo "$1 did not start" >&2; return 1; }
  echo "$peer" > "$folder/peer.pid"
}
