#!/usr/bin/env bash
# Soak run of the real server (not a CI test): `travik -s PORT` under a private Xvfb, with
# clients of fuzz/soak_net.py joining, playing, leaving and joining again for SECONDS
# (default 600); prints the server's resident memory and open descriptors over time.
# Usage: fuzz/soak_net.sh [SECONDS] [CLIENTS]   (BUILD=dir with travik, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
clients=${2:-8}
build=${BUILD:-build}
port=${PORT:-47311}

source scripts/xvfb.sh
xvfb_start || exit 1
out=$(mktemp)
"$build/travik" -s "$port" >"$out" 2>&1 &
server=$!
trap 'kill $server $xvfb_pid 2>/dev/null || true; rm -f "$out"' EXIT
until grep -q "server created on port $port" "$out"; do
    kill -0 $server 2>/dev/null || { cat "$out"; exit 1; }
    sleep 0.1
done
sleep 2
python3 fuzz/soak_net.py "$server" "$port" "$seconds" "$clients"
kill -0 $server 2>/dev/null || { echo "Error: the server died"; tail -n 30 "$out"; exit 1; }
echo "server errors: $(grep -c -E 'AddressSanitizer|runtime error' "$out" || true) sanitizer reports;" \
    "$(grep -c 'sent bundles a client may not send' "$out" || true) clients refused for foreign bundles"
