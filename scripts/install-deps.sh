#!/usr/bin/env bash
# Installs everything Quarvel needs to build, run and test from Debian's packages.
# Quick when everything is already there: apt is only touched for missing packages.
set -euo pipefail

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qtbase5-dev
    xdotool
    libboost-dev libboost-filesystem-dev libboost-iostreams-dev libboost-locale-dev
    libpcap-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    tshark xvfb xauth iproute2 libxml2-utils poppler-utils
    libcap2-bin
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer it up front.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
