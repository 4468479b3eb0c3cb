#!/usr/bin/env bash
# How smoothly a remote player's figure moves, placed at each state as it arrives (old) or
# played out a short adaptive delay behind (new, src/net/playout.h), over a shaped link
# (scripts/netlink.sh): travik-server runs in namespace A, bench/remote_path.cpp's two clients
# in namespace B (an owner running around a circle, an observer that places its figure once a
# frame both ways). Prints the link's settings, the figures, what the link dropped and the load
# average, then takes the link down.
#
# Usage: bench/measure_remote.sh [seconds] [--delay MS] [--jitter MS] [--loss PCT] [--rate KBIT]
# Defaults: 20 s over 50 ms each way (a round trip of 100 ms), 20 ms jitter and 2 % loss each
# way; "--delay 0 --jitter 0 --loss 0" is a clean link between the namespaces. LINK=none runs
# both on this machine's loopback instead (no namespaces, no root; PORT= the port, default
# 47240). BUILD= a Release build with the programs (default build/):
#   cmake --build build --target travik-server travik_remote_path travik_netdelay -j1
# Needs root for the link (network namespaces); exits with 77 where the link cannot be made.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/link_options.sh
link_options "$@"
build=${BUILD:-build}
link=${LINK:-netlink}
port=${PORT:-47240}
export NETLINK_NAME=${NETLINK_NAME:-remote-$$}
export NETDELAY=${NETDELAY:-$build/tools/travik_netdelay}
programs=("$build/travik-server" "$build/bench/travik_remote_path")
[ "$link" = none ] || programs+=("$NETDELAY")
for program in "${programs[@]}"; do
    [ -x "$program" ] || { echo "missing $program: build it first (see the top of $0)" >&2; exit 1; }
done
case "$link" in
none | netlink) ;;
*) echo "LINK is 'none' (loopback) or unset (the shaped link), not '$link'" >&2; exit 2 ;;
esac
[ "$seconds" -ge 4 ] || { echo "at least 4 seconds" >&2; exit 2; }

server_log=$(mktemp)
server=
link_up=0
finish() {
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    [ "$link_up" -eq 0 ] || scripts/netlink.sh down >/dev/null || true
    rm -f "$server_log"
}
trap finish EXIT

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run"
if [ "$link" = none ]; then
    echo "link: loopback (127.0.0.1), no shaping"
    host=127.0.0.1
    in_a=()
    in_b=()
else
    status=0
    scripts/netlink.sh up "${shaping[@]}" || status=$?
    [ "$status" -eq 0 ] || exit "$status"
    link_up=1
    host=10.77.0.1
    in_a=(scripts/netlink.sh exec a)
    in_b=(scripts/netlink.sh exec b)
fi

# netlink.sh's exec ends in the server itself: $! is the server's pid.
"${in_a[@]}" "$build/travik-server" -s "$port" >"$server_log" 2>&1 &
server=$!
until grep -q "server created on port" "$server_log"; do
    kill -0 "$server" 2>/dev/null || { cat "$server_log"; echo "the server did not start" >&2; exit 1; }
    sleep 0.05
done

echo "run: $seconds s, one owner and one observer, states and frames every 16 ms"
"${in_b[@]}" "$build/bench/travik_remote_path" "$host" "$port" "$seconds"

if [ "$link" != none ]; then
    scripts/netlink.sh status | grep -E '^(settings|loss drops|way )' || true
fi
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
