#!/usr/bin/env bash
# Installs the Debian packages that travik needs and that are missing on this machine.
# Usage: scripts/deps.sh run|test
set -euo pipefail

run_pkgs=(cmake g++ make pkg-config freeglut3-dev libglew-dev libgl1-mesa-dev libglu1-mesa-dev libx11-dev
          libgl1-mesa-dri libcurl4-openssl-dev libopenal-dev libsndfile1-dev)
test_pkgs=(libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils libfreetype-dev fonts-dejavu-core iproute2 nftables)
# quakestat, the server browsers' command-line tool, lists our servers in the tests.
test_pkgs+=(qstat)
# The install test makes the Debian packages: dpkg-shlibdeps finds their dependencies.
test_pkgs+=(dpkg-dev)
# The fuzz targets (scripts/fuzz.sh): clang with its libFuzzer, sanitizer and leak runtimes.
test_pkgs+=(clang-14 libclang-rt-14-dev llvm-14 python3)

pkgs=("${run_pkgs[@]}")
if [ "${1:-run}" = "test" ]; then
    pkgs+=("${test_pkgs[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Error: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
echo "installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
