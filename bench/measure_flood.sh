#!/usr/bin/env bash
# What a flood costs a dedicated server: two honest players (travik_net_load clients=2, 60
# states a second each) on one travik-server, first alone, then with 17 connections of
# travik_flood sending junk as fast as the server takes it (and connecting again when closed),
# then with travik_query_flood sending status queries from 500 loopback source addresses as fast
# as the system takes them. Prints, side by side, the server's CPU over each phase and the
# honest players' relay latency.
# Usage: bench/measure_flood.sh [seconds]   (BUILD=dir of a Release build with the benchmarks,
# default build/: cmake --build build --target travik-server travik_net_load travik_flood
# travik_query_flood;
# SERVER=path measures another travik-server binary with the same load; LOAD_UDP=1 has the
# honest players send and receive their states by the datagram channel, on the port the
# status flood fills)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${BUILD:-build}
server_bin=${SERVER:-$build/travik-server}
port=${PORT:-47300}
out=$(mktemp)
server=""

stop_all() {
    [ -n "$server" ] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
    rm -f "$out"
}
trap stop_all EXIT

cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

[ "$seconds" -ge 6 ] || { echo "at least 6 seconds a phase" >&2; exit 2; }
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"

# One phase: the honest players for the given seconds, with FLOODERS flooding connections, or
# with a status-query flood from QUERY_SOURCES addresses.
phase() {
    local flooders=$1 query_sources=${2:-0}
    "$server_bin" -s "$port" >/dev/null 2>&1 &
    server=$!
    until (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do
        kill -0 "$server" 2>/dev/null || { echo "the server did not start" >&2; exit 1; }
        sleep 0.05
    done
    "$build/bench/travik_net_load" 127.0.0.1 "$port" "$seconds" clients=2 >"$out" 2>&1 &
    local load=$!
    until grep -q 'load started' "$out"; do
        kill -0 "$load" 2>/dev/null || { cat "$out"; echo "the load ended early" >&2; exit 1; }
        sleep 0.05
    done
    local flood=""
    if [ "$flooders" -gt 0 ]; then
        "$build/bench/travik_flood" 127.0.0.1 "$port" "$seconds" "$flooders" >"$out.flood" &
        flood=$!
    elif [ "$query_sources" -gt 0 ]; then
        "$build/bench/travik_query_flood" "$port" "$seconds" "$query_sources" >"$out.flood" &
        flood=$!
    fi
    sleep 1
    local before start after end
    before=$(cpu_ticks "$server")
    start=$(date +%s%N)
    sleep $((seconds - 2))
    after=$(cpu_ticks "$server")
    end=$(date +%s%N)
    wait "$load" || echo "the load program reported a failure (above)"
    [ -n "$flood" ] && { wait "$flood" || true; cat "$out.flood"; rm -f "$out.flood"; }
    local relay
    relay=$(grep 'relay latency' "$out" | sed 's/.*samples): //')
    local lost
    lost=$(grep 'never arrived' "$out" | sed 's/.*(\(.*\) never arrived).*/\1/')
    local what="$flooders flooding connections"
    [ "$query_sources" -gt 0 ] && what="status queries from $query_sources addresses"
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v ns=$((end - start)) \
        -v f="$what" -v r="$relay" -v l="$lost" \
        'BEGIN { printf "%s: server CPU %.3f cores; honest relay %s; states never arrived %s\n",
                 f, t / hz / (ns / 1e9), r, l }'
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
}

phase 0
phase 17
phase 0 500
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
