#!/usr/bin/env bash
# Load on the real server: starts `travik -s PORT`, joins 19 loopback clients of
# travik_net_load one by one, lets each send 60 player states a second, and prints the relay
# latency, the server's frame rate while it relays, and its frames while the players joined.
# Then counts what the server read from disk for the joins (the remote players' model is to be
# loaded once and shared).
# Usage: bench/measure_net.sh [seconds] (needs DISPLAY; BUILD=dir of a Release build with the
# benchmarks, default build/: cmake --build build --target travik travik_net_load)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${BUILD:-build}
port=${PORT:-47123}
out=$(mktemp)
trace=$(mktemp)
if command -v strace >/dev/null; then
    strace -f --seccomp-bpf -e trace=openat -o "$trace" "$build/travik" -s "$port" >"$out" 2>&1 &
else
    "$build/travik" -s "$port" >"$out" 2>&1 &
fi
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$out" "$trace"' EXIT
until grep -q "server created on port $port" "$out"; do
    if ! kill -0 $pid 2>/dev/null; then cat "$out"; exit 1; fi
    sleep 0.05
done
sleep 2
mark=$(wc -l <"$trace")
"$build/bench/travik_net_load" 127.0.0.1 "$port" "$seconds"
echo "server lines for the joins: $(grep -c '^NEW PLAYER' "$out") players created," \
    "$(grep -c 'searching for information on model ENT_OPLAYER' "$out") model look-ups," \
    "$(grep -c 'searching for information on texture TEX_PLAYER' "$out") texture look-ups"
if [ -s "$trace" ]; then
    echo "files opened by the server during the run: $(tail -n +"$mark" "$trace" |
        grep -o '"[^"]*assets/[^"]*"' | sort | uniq -c | tr '\n' ';')"
fi
