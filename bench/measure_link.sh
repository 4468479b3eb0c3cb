#!/usr/bin/env bash
# The dedicated server over a shaped link (scripts/netlink.sh): travik-server runs in namespace
# A, and from namespace B first single clients join one after the other (the join time: from
# the connect to the identity), then travik_net_load joins 19 clients that each send 60
# player states a second and reports the relay latency (a client's send to another client's
# receive, through the server: the link is crossed twice). Prints the link's settings, what the
# link dropped, the server's CPU over the load and the load average, then takes the link down.
#
# Usage: bench/measure_link.sh [seconds] [--delay MS] [--jitter MS] [--loss PCT] [--rate KBIT]
# Defaults: 20 s over 50 ms each way (a round trip of 100 ms), 20 ms jitter and 2 % loss each
# way, no rate limit; "--delay 0 --jitter 0 --loss 0" is a clean link. BUILD= a Release build
# with the three programs (default build/):
#   cmake --build build --target travik-server travik_net_load travik_netdelay
# LOAD_UDP=1 has the load's clients take the datagram channel for their states (TCP otherwise).
# Needs root (network namespaces); exits with 77 where the link cannot be made.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/link_options.sh
link_options "$@"
build=${BUILD:-build}
port=47210
joins=8
export NETLINK_NAME=${NETLINK_NAME:-bench-$$}
export NETDELAY=${NETDELAY:-$build/tools/travik_netdelay}
for program in "$build/travik-server" "$build/bench/travik_net_load" "$NETDELAY"; do
    [ -x "$program" ] || { echo "missing $program: build it first (see the top of $0)" >&2; exit 1; }
done
[ "$seconds" -ge 4 ] || { echo "at least 4 seconds" >&2; exit 2; }

out=$(mktemp)
server_log=$(mktemp)
server=
finish() {
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    scripts/netlink.sh down >/dev/null || true
    rm -f "$out" "$server_log"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
status=0
scripts/netlink.sh up "${shaping[@]}" || status=$?
[ "$status" -eq 0 ] || exit "$status"
trap finish EXIT

# The script's exec ends in the server itself: $! is the server's pid.
scripts/netlink.sh exec a "$build/travik-server" -s "$port" >"$server_log" 2>&1 &
server=$!
until grep -q "server created on port" "$server_log"; do
    kill -0 "$server" 2>/dev/null || { cat "$server_log"; echo "the server did not start" >&2; exit 1; }
    sleep 0.05
done

# Join times: from the connect to the first byte of the identity, which the server sends in
# one piece; each client leaves again. Timed inside the shell of namespace B, with no program
# started between the two clock readings.
times=()
for ((i = 0; i < joins; i++)); do
    # shellcheck disable=SC2016 # expanded by the inner shell
    us=$(scripts/netlink.sh exec b timeout 10 bash -c '
        export LC_ALL=C
        start=$EPOCHREALTIME
        exec 3<>"/dev/tcp/10.77.0.1/$0" || exit 1
        read -r -N 1 -t 5 _ <&3 || exit 1
        end=$EPOCHREALTIME
        echo $((${end/./} - ${start/./}))' "$port") || us=failed
    times+=("$us")
    sleep 0.3
done
printf '%s\n' "${times[@]}" | awk -v n="$joins" '
    { line = line sprintf($1 == "failed" ? " FAILED" : " %.1f", $1 / 1000) }
    END { printf "join time (connect to identity, %d joins one after the other, ms):%s\n", n, line }'
printf '%s\n' "${times[@]}" | grep -v failed | sort -n |
    awk '{ v[NR] = $1 / 1000 } END { if (NR) printf "join time: min %.1f ms, median %.1f ms, max %.1f ms\n", v[1], v[int((NR + 1) / 2)], v[NR] }'

cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
scripts/netlink.sh exec b "$build/bench/travik_net_load" 10.77.0.1 "$port" "$seconds" >"$out" &
load=$!
until grep -q 'load started' "$out"; do
    kill -0 "$load" 2>/dev/null || { cat "$out"; echo "the load ended early" >&2; exit 1; }
    sleep 0.05
done
sleep 1
before=$(cpu_ticks "$server")
start=$(date +%s%N)
sleep $((seconds - 2))
after=$(cpu_ticks "$server")
end=$(date +%s%N)
wait "$load"

grep -v 'load started' "$out"
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v ns=$((end - start)) \
    'BEGIN { printf "server CPU while relaying: %.3f cores\n", t / hz / (ns / 1e9) }'
scripts/netlink.sh status | grep -E '^(settings|loss drops|way )'
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
