#!/usr/bin/env bash
# Load on dedicated servers: starts SERVERS travik-server processes on the ports PORT to
# PORT+SERVERS-1, joins 19 loopback clients of travik_net_load to each, lets every client send
# 60 player states a second, and prints the relay latency of each server and the CPU each used
# while relaying (its user and system time over the load, in cores).
# Usage: bench/measure_server.sh [seconds] [servers]   (BUILD=dir of a Release build with the
# benchmarks, default build/: cmake --build build --target travik-server travik_net_load)
# SERVER_OPTIONS adds options to every server (e.g. "--bots 15"); CLIENTS=N joins only N clients
# to a single server (the others' slots left to its bots).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
servers=${2:-1}
build=${BUILD:-build}
port=${PORT:-47200}
out=$(mktemp)
pids=()

stop_servers() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -f "$out"
}
trap stop_servers EXIT

cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
for ((k = 0; k < servers; k++)); do
    # shellcheck disable=SC2086 # the options are words
    "$build/travik-server" -s $((port + k)) ${SERVER_OPTIONS:-} >/dev/null 2>&1 &
    pids+=($!)
done
for ((k = 0; k < servers; k++)); do
    until (exec 3<>/dev/tcp/127.0.0.1/$((port + k))) 2>/dev/null; do
        kill -0 "${pids[$k]}" 2>/dev/null || { echo "server $k did not start" >&2; exit 1; }
        sleep 0.05
    done
done

if [ "$servers" -eq 1 ] && [ -n "${CLIENTS:-}" ]; then
    "$build/bench/travik_net_load" 127.0.0.1 "$port" "$seconds" "clients=$CLIENTS" >"$out" 2>&1 &
elif [ "$servers" -eq 1 ]; then
    "$build/bench/travik_net_load" 127.0.0.1 "$port" "$seconds" >"$out" 2>&1 &
else
    "$build/bench/travik_net_load" 127.0.0.1 "$port" "$seconds" "servers=$servers" >"$out" 2>&1 &
fi
load=$!
until [ "$(grep -c 'load started' "$out")" -ge "$servers" ]; do
    kill -0 "$load" 2>/dev/null || { cat "$out"; echo "the load ended early" >&2; exit 1; }
    sleep 0.05
done
# The middle of the load: a second in, to a second before its end.
sleep 1
before=()
for pid in "${pids[@]}"; do before+=("$(cpu_ticks "$pid")"); done
start=$(date +%s%N)
sleep $((seconds - 2))
after=()
for pid in "${pids[@]}"; do after+=("$(cpu_ticks "$pid")"); done
end=$(date +%s%N)
wait "$load" || echo "the load program reported a failure (above)"
grep -v "load started" "$out" || true
hz=$(getconf CLK_TCK)
for ((k = 0; k < servers; k++)); do
    awk -v t=$((after[k] - before[k])) -v hz="$hz" -v ns=$((end - start)) -v p=$((port + k)) \
        'BEGIN { printf "port %d: server CPU while relaying: %.3f cores\n", p, t / hz / (ns / 1e9) }'
done
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
