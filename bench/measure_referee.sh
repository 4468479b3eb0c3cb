#!/usr/bin/env bash
# What refereeing costs a dedicated server: the busy scene (19 loopback players of
# travik_net_load, each sending 60 states and 1.5 rockets a second) against travik-server run
# where assets/ lies (it loads the map and referees) and from an empty folder (no map: it only
# relays), alternating ROUNDS times. Prints for each run the relay latency, the server's CPU
# over the load and its resident memory, and the referee's own line (its map and bytes).
# Usage: bench/measure_referee.sh [seconds] [rounds]   (BUILD=dir of a Release build with the
# benchmarks, default build/: cmake --build build --target travik-server travik_net_load)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
rounds=${2:-2}
build=$(cd "${BUILD:-build}" && pwd)
root=$(pwd)
port=${PORT:-47300}
empty=$(mktemp -d)
out=$(mktemp)
log=$(mktemp)
server=""

stop_server() {
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
        server=""
    fi
}
trap 'stop_server; rm -rf "$empty" "$out" "$log"' EXIT

cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# run DIR LABEL: one measured run of a server started in DIR.
run() {
    local dir=$1 label=$2
    (cd "$dir" && exec "$build/travik-server" -s "$port") >"$log" 2>&1 &
    server=$!
    until (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do
        kill -0 "$server" 2>/dev/null || { cat "$log"; echo "the server did not start" >&2; exit 1; }
        sleep 0.05
    done
    "$build/bench/travik_net_load" 127.0.0.1 "$port" "$seconds" scene >"$out" 2>&1 &
    local load=$!
    until grep -q 'load started' "$out"; do
        kill -0 "$load" 2>/dev/null || { cat "$out"; echo "the load ended early" >&2; exit 1; }
        sleep 0.05
    done
    sleep 1
    local before start after end
    before=$(cpu_ticks "$server")
    start=$(date +%s%N)
    sleep $((seconds - 2))
    after=$(cpu_ticks "$server")
    end=$(date +%s%N)
    local rss
    rss=$(awk '/VmRSS/ { print $2 }' "/proc/$server/status")
    wait "$load" || echo "the load program reported a failure (above)"
    echo "== $label"
    grep -E 'referee|no map' "$log" | sed 's/^[^ ]* //' || true
    grep 'relay latency' "$out" || true
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v ns=$((end - start)) -v rss="$rss" \
        'BEGIN { printf "server CPU over the load: %.3f cores; resident memory %.1f MB\n", t / hz / (ns / 1e9), rss / 1024 }'
    echo "deaths told: $(grep -c ' killed ' "$log" || true)"
    stop_server
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
for ((r = 1; r <= rounds; r++)); do
    run "$root" "round $r: with the map (referee)"
    run "$empty" "round $r: without a map (relay only)"
done
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
