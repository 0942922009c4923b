#!/usr/bin/env bash
# qlcplus_peer.sh start FOLDER HOLDER | stop FOLDER: QLC+ (Debian's qlcplus)
# as an Art-Net node in a child network namespace of its own
# (tests/peer/peer_namespace.sh):
#   qlv0 10.78.0.1/24 here  --  qlv1 10.78.0.2/24 in the child, where QLC+ runs
# It runs without a screen (Qt's offscreen platform), with a HOME of its own,
# in operate mode, on a workspace that patches universe 1 to its Art-Net
# output and universe 2 to its Art-Net input, both on 10.78.0.2. Four
# dimmers at channels 1-4 of universe 1 hold known levels (255, 128, 1, 64):
# a scene the workspace starts by itself once QLC+ operates, so QLC+'s
# ArtDmx carries them without a hand on its desk.
set -euo pipefail
command="$1"
folder="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../peer/peer_namespace.sh"

if [ "$command" = stop ]; then
  peer_stop "$folder" qlv0
  exit
fi

# The child's loopback stays down, without 127.0.0.1: QLC+'s Art-Net plugin
# numbers its lines by the IPv4 addresses it finds, so the veth address is
# its only one, line 0.
peer_link "$folder" "$3" qlv0 qlv1 10.78.0.1 10.78.0.2

mkdir -p "$folder/home" "$folder/runtime"
chmod 700 "$folder/runtime"
cat > "$folder/workspace.qxw" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE Workspace>
<Workspace xmlns="http://www.qlcplus.org/Workspace" CurrentWindow="VirtualConsole">
 <Creator>
  <Name>Q Light Controller Plus</Name>
  <Version>4.12.6</Version>
  <Author>Varnok tests</Author>
 </Creator>
 <Engine Autostart="0">
  <InputOutputMap>
   <Universe Name="Out" ID="0">
    <Output Plugin="ArtNet" Line="0"/>
   </Universe>
   <Universe Name="In" ID="1">
    <Input Plugin="ArtNet" Line="0"/>
   </Universe>
  </InputOutputMap>
  <Fixture>
   <Manufacturer>Generic</Manufacturer>
   <Model>Generic</Model>
   <Mode>Generic</Mode>
   <ID>0</ID>
   <Name>Dimmers</Name>
   <Universe>0</Universe>
   <Address>0</Address>
   <Channels>4</Channels>
  </Fixture>
  <Function ID="0" Type="Scene" Name="Known levels">
   <Speed FadeIn="0" FadeOut="0" Duration="0"/>
   <FixtureVal ID="0">0,255,1,128,2,1,3,64</FixtureVal>
  </Function>
 </Engine>
</Workspace>
XML
peer_run "$folder" "$folder/qlcplus.log" env HOME="$folder/home" \
  XDG_RUNTIME_DIR="$folder/runtime" QT_QPA_PLATFORM=offscreen \
  qlcplus --open "$folder/workspace.qxw" --operate

# Up once its Art-Net plugin has bound its port.
for _ in $(seq 100); do
  in_child ss -Hlun 'sport = :6454' | grep -q . && exit 0
  sleep 0.1
done
echo "QLC+ did not open its Art-Net port" >&2
exit 1
