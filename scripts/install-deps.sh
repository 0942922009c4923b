#!/usr/bin/env bash
# Installs what building, running and testing Varnok needs on Debian 12,
# only when something is missing. Needs root (or sudo) the first time.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  iproute2 util-linux xvfb xauth dbus-daemon at-spi2-core python3-pyatspi
  srecord tshark dpkg-dev
  lintian appstream man-db bash-completion
  ola qlcplus
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" != "0" ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
# tshark asks whether ordinary users may capture; the default answer (no) is fine.
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
