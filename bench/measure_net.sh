#!/usr/bin/env bash
# Load on the real server: starts `travik -s PORT`, joins 19 loopback clients of
# travik_net_load one by one, lets each send 60 player states a second, and prints the relay
# latency, the server's frame rate while it relays, and its frames while the players joined.
# Then counts what the server read from disk for the joins (the remote players' model is to be
# loaded once and shared).
# Usage: bench/measure_net.sh [seconds] (needs DISPLAY; BUILD=dir of a Release build with the
# benchmarks, default build/: cmake --build build --target travik travik_net_load)
# It prints the load average before and after, and the game's line naming its drawing mode and
# OpenGL renderer: the figures depend on both.
set -euo pipefail
cd "$(dirname "$0")/.."
# The game's settings and saved maps in folders of this run's own: a player's settings never
# change a figure.
own=$(mktemp -d)
export XDG_CONFIG_HOME=$own/config XDG_DATA_HOME=$own/data
seconds=${1:-20}
build=${BUILD:-build}
port=${PORT:-47123}
out=$(mktemp)
trace=$(mktemp)
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run," \
    "$(date -u '+%Y-%m-%d %H:%M UTC')"
if command -v strace >/dev/null; then
    strace -f --seccomp-bpf -e trace=openat -o "$trace" "$build/travik" -s "$port" >"$out" 2>&1 &
else
    "$build/travik" -s "$port" >"$out" 2>&1 &
fi
pid=$!
# Under strace, $pid is strace's: stopping strace detaches it and leaves the game running with
# the port taken. The game itself is stopped too, and the script checks that nothing is left.
stop_all() {
    local game
    game=$(pgrep -f "^$build/travik -s $port\$" || true)
    kill $pid $game 2>/dev/null || true
    wait $pid 2>/dev/null || true
    for _ in $(seq 1 50); do
        pgrep -f "^$build/travik -s $port\$" >/dev/null || break
        sleep 0.1
    done
    if pgrep -f "^$build/travik -s $port\$" >/dev/null; then
        echo "Error: a game still runs on port $port" >&2
    fi
    rm -f "$out" "$trace"
}
trap stop_all EXIT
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
grep -m1 '^render mode: ' "$out" || echo "render mode: not printed by this build of the game"
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
