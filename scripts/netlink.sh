#!/usr/bin/env bash
# A slow, lossy link between two network namespaces of this machine, to run the server and its
# clients over something worse than loopback.
#
# Usage:
#   scripts/netlink.sh up [--delay MS] [--jitter MS] [--loss PCT] [--rate KBIT]
#   scripts/netlink.sh down
#   scripts/netlink.sh exec a|b CMD...
#   scripts/netlink.sh status
#
# The link: namespaces tvk-a-NAME and tvk-b-NAME (NAME from NETLINK_NAME, default "link"; give
# each run that may overlap another a name of its own) joined by a veth pair, "veth0" in both,
# with 10.77.0.1/24 in A and 10.77.0.2/24 in B. These addresses exist only inside the two
# namespaces: nothing of the machine's own interfaces, routes or firewall is touched, and
# nothing sent over the link leaves it.
#
# Shaping, each applied only when asked for:
#   --delay MS, --jitter MS  every packet, each way, is held for a time drawn uniformly from
#                            [MS - JITTER, MS + JITTER] by tools/netdelay.cpp (this kernel has
#                            no netem); packets keep their order. A round trip is twice MS.
#   --loss PCT               each way drops PCT percent of the packets at random, by an
#                            nftables rule on the receiving side's input
#                            ("numgen random mod 100 < PCT drop"), so both ways lose.
#   --rate KBIT              each way's veth sends at most KBIT kbit/s (tc qdisc tbf, after the
#                            delay), queueing up to 200 ms and dropping beyond that.
#
# The delaying forwarder is $NETDELAY, by default $BUILD/tools/travik_netdelay (BUILD default
# "build"; cmake --build build --target travik_netdelay); NETDELAY_OPTIONS adds options of its
# own, such as "--queue 16 --seed 7" (see tools/netdelay.cpp). "down" stops the forwarder, ends
# what still runs inside the two namespaces and removes them. "exec" runs a command inside
# one side (the server in A, clients in B, reaching the server at 10.77.0.1).
#
# Exit status: 0 done, 1 failed, 2 bad command line, 3 (status, exec) the link is not up,
# 77 this machine cannot make the link (not root, no ip, no nft or tun where needed, no
# permission to make namespaces): tests skip on it.
set -euo pipefail

readonly ADDR_A=10.77.0.1
readonly ADDR_B=10.77.0.2
readonly PREFIX=24
readonly VETH=veth0
readonly TUN=tvkd0
readonly NFT_TABLE=travik_link
readonly CANNOT=77

name=${NETLINK_NAME:-link}
ns_a=tvk-a-$name
ns_b=tvk-b-$name
state=/run/travik-netlink/$name
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    sed -n '5,9p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

cannot() {
    echo "netlink: cannot make the link on this machine: $*" >&2
    exit "$CANNOT"
}

fail() {
    echo "netlink: $*" >&2
    exit 1
}

# A whole number within [low, high].
number() {
    local what=$1 value=$2 low=$3 high=$4
    if ! [[ $value =~ ^[0-9]+$ ]] || [ "${#value}" -gt 9 ] || [ "$value" -lt "$low" ] ||
        [ "$value" -gt "$high" ]; then
        echo "netlink: $what needs a whole number from $low to $high, not '$value'" >&2
        exit 2
    fi
}

is_up() {
    [ -e "/run/netns/$ns_a" ] || [ -e "/run/netns/$ns_b" ]
}

side_ns() {
    case "$1" in
    a | A) echo "$ns_a" ;;
    b | B) echo "$ns_b" ;;
    *)
        echo "netlink: the side is a or b, not '$1'" >&2
        exit 2
        ;;
    esac
}

need_root_and_ip() {
    [ "$(id -u)" -eq 0 ] || cannot "network namespaces need root (running as $(id -un))"
    command -v ip >/dev/null || cannot "no 'ip' command (Debian package iproute2)"
}

# The forwarder, when the pid file names it and it still runs.
forwarder_pid() {
    local pid
    [ -f "$state/netdelay.pid" ] && [ -f "$state/netdelay.exe" ] || return 1
    pid=$(cat "$state/netdelay.pid")
    # The pid of a forwarder that ended may be some other program's by now.
    [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(cat "$state/netdelay.exe")" ] ||
        return 1
    echo "$pid"
}

# Packets dropped so far by the loss rule of one namespace, or nothing without the rule.
loss_drops() {
    { ip netns exec "$1" nft list chain inet "$NFT_TABLE" input 2>/dev/null || true; } |
        sed -n 's/.*counter packets \([0-9]*\).*/\1/p'
}

cmd_down() {
    need_root_and_ip
    local pid
    if pid=$(forwarder_pid); then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            [ -d "/proc/$pid" ] || break
            sleep 0.1
        done
        if [ -d "/proc/$pid" ]; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
        echo "netlink: stopped the forwarder ($pid)"
    fi
    # Whatever still runs inside the link would keep its namespace alive without a name.
    local ns pids
    for ns in "$ns_a" "$ns_b"; do
        [ -e "/run/netns/$ns" ] || continue
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        if [ -n "$pids" ]; then
            # shellcheck disable=SC2086
            kill -TERM $pids 2>/dev/null || true
            for _ in $(seq 30); do
                [ -z "$(ip netns pids "$ns" 2>/dev/null || true)" ] && break
                sleep 0.1
            done
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            if [ -n "$pids" ]; then
                # shellcheck disable=SC2086
                kill -KILL $pids 2>/dev/null || true
            fi
        fi
        ip netns delete "$ns"
        echo "netlink: removed $ns"
    done
    rm -rf "$state"
}

cmd_up() {
    local delay=0 jitter=0 loss=0 rate=0
    while [ $# -gt 0 ]; do
        case "$1" in
        --delay | --jitter | --loss | --rate)
            [ $# -ge 2 ] || {
                echo "netlink: $1 needs a value" >&2
                exit 2
            }
            case "$1" in
            --delay) number "$1" "$2" 0 10000 && delay=$2 ;;
            --jitter) number "$1" "$2" 0 10000 && jitter=$2 ;;
            --loss) number "$1" "$2" 0 100 && loss=$2 ;;
            --rate) number "$1" "$2" 0 10000000 && rate=$2 ;;
            esac
            shift 2
            ;;
        *)
            echo "netlink: unknown option '$1'" >&2
            usage
            ;;
        esac
    done
    if [ "$jitter" -gt "$delay" ]; then
        echo "netlink: the jitter ($jitter ms) cannot be larger than the delay ($delay ms)" >&2
        exit 2
    fi
    [[ $name =~ ^[A-Za-z0-9_.-]{1,40}$ ]] ||
        { echo "netlink: NETLINK_NAME takes 1 to 40 letters, digits, '.', '_' or '-'" >&2; exit 2; }

    need_root_and_ip
    local netdelay=${NETDELAY:-$root/${BUILD:-build}/tools/travik_netdelay}
    local shaped=$((delay + jitter))
    if [ "$shaped" -gt 0 ]; then
        [ -c /dev/net/tun ] || cannot "no /dev/net/tun for the delaying forwarder"
        [ -x "$netdelay" ] ||
            fail "no forwarder at $netdelay: build it (cmake --build build --target travik_netdelay) or set NETDELAY"
    fi
    if [ "$loss" -gt 0 ]; then
        command -v nft >/dev/null || cannot "no 'nft' command for the loss (Debian package nftables)"
    fi
    if [ "$rate" -gt 0 ]; then
        command -v tc >/dev/null || cannot "no 'tc' command for the rate (Debian package iproute2)"
    fi
    is_up && fail "the link '$name' is already up: run 'NETLINK_NAME=$name $0 down' first"

    if ! ip netns add "$ns_a" 2>/dev/null; then
        cannot "'ip netns add' was refused (no permission to make network namespaces here)"
    fi
    # From here on a failure removes what was made.
    trap 'echo "netlink: up failed, removing what was made" >&2; cmd_down >/dev/null 2>&1 || true' EXIT
    ip netns add "$ns_b"
    mkdir -p "$state"

    local ns
    for ns in "$ns_a" "$ns_b"; do
        ip -n "$ns" link set lo up
        # No IPv6: its router and neighbour messages would only add noise to the counters.
        ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
        ip netns exec "$ns" sysctl -qw net.ipv6.conf.default.disable_ipv6=1
    done
    # Made inside A with its peer put straight into B: no device ever appears outside them.
    ip -n "$ns_a" link add "$VETH" type veth peer name "$VETH" netns "$ns_b"
    ip -n "$ns_a" addr add "$ADDR_A/$PREFIX" dev "$VETH"
    ip -n "$ns_b" addr add "$ADDR_B/$PREFIX" dev "$VETH"
    ip -n "$ns_a" link set "$VETH" up
    ip -n "$ns_b" link set "$VETH" up
    # A frame sent before the kernel calls the pair up is lost, and a lost first SYN costs a
    # second: wait for it.
    for _ in $(seq 100); do
        [ "$(ip netns exec "$ns_a" cat "/sys/class/net/$VETH/operstate")" = up ] &&
            [ "$(ip netns exec "$ns_b" cat "/sys/class/net/$VETH/operstate")" = up ] && break
        sleep 0.02
    done

    if [ "$rate" -gt 0 ]; then
        # A burst of 20 ms at the rate, and never less than two full frames.
        local burst=$((rate * 1000 / 8 / 50))
        [ "$burst" -lt 3200 ] && burst=3200
        for ns in "$ns_a" "$ns_b"; do
            tc -n "$ns" qdisc add dev "$VETH" root tbf rate "${rate}kbit" burst "$burst" latency 200ms
        done
    fi

    if [ "$loss" -gt 0 ]; then
        for ns in "$ns_a" "$ns_b"; do
            ip netns exec "$ns" nft -f - <<EOF
table inet $NFT_TABLE {
    chain input {
        type filter hook input priority filter; policy accept;
        iifname "$VETH" numgen random mod 100 < $loss counter drop
    }
}
EOF
        done
    fi

    if [ "$shaped" -gt 0 ]; then
        local mac_a mac_b pid
        mac_a=$(ip netns exec "$ns_a" cat "/sys/class/net/$VETH/address")
        mac_b=$(ip netns exec "$ns_b" cat "/sys/class/net/$VETH/address")
        # Detached from the caller: its own session, no terminal, none of the caller's output
        # pipes (a test reading this script's output would otherwise wait for it forever).
        local options=()
        read -r -a options <<<"${NETDELAY_OPTIONS:-}"
        setsid "$netdelay" --delay "$delay" --jitter "$jitter" "${options[@]}" \
            "$ns_a,$TUN,$VETH,$mac_b" "$ns_b,$TUN,$VETH,$mac_a" \
            </dev/null >"$state/netdelay.log" 2>&1 &
        pid=$!
        echo "$pid" >"$state/netdelay.pid"
        readlink -f "$netdelay" >"$state/netdelay.exe"
        for _ in $(seq 100); do
            grep -q '^ready$' "$state/netdelay.log" && break
            [ -d "/proc/$pid" ] || break
            sleep 0.05
        done
        if ! grep -q '^ready$' "$state/netdelay.log"; then
            cat "$state/netdelay.log" >&2
            false
        fi
        # Each side sends to the other through its tun; the forwarder puts the packets on the
        # veth. The route back to a sender is through the receiver's own tun, so the reverse
        # path filter must stay off.
        ip -n "$ns_a" route add "$ADDR_B/32" dev "$TUN" src "$ADDR_A"
        ip -n "$ns_b" route add "$ADDR_A/32" dev "$TUN" src "$ADDR_B"
        for ns in "$ns_a" "$ns_b"; do
            ip netns exec "$ns" sysctl -qw net.ipv4.conf.all.rp_filter=0
            ip netns exec "$ns" sysctl -qw "net.ipv4.conf.$VETH.rp_filter=0"
        done
    fi
    trap - EXIT

    printf 'delay=%s\njitter=%s\nloss=%s\nrate=%s\n' "$delay" "$jitter" "$loss" "$rate" \
        >"$state/settings"
    echo "netlink: '$name' up: $ns_a $ADDR_A <-> $ns_b $ADDR_B; $(describe "$delay" "$jitter" "$loss" "$rate")"
}

describe() {
    local delay=$1 jitter=$2 loss=$3 rate=$4
    local text="delay ${delay} ms +- ${jitter} ms each way (round trip $((2 * delay)) ms), loss ${loss}% each way, rate "
    if [ "$rate" -gt 0 ]; then
        text+="${rate} kbit/s"
    else
        text+="unlimited"
    fi
    echo "$text"
}

cmd_status() {
    need_root_and_ip
    if ! is_up; then
        echo "netlink: '$name' is down"
        exit 3
    fi
    local delay=0 jitter=0 loss=0 rate=0
    # shellcheck disable=SC1091
    [ -f "$state/settings" ] && source "$state/settings"
    echo "link '$name': $ns_a $ADDR_A <-> $ns_b $ADDR_B"
    echo "settings: $(describe "$delay" "$jitter" "$loss" "$rate" 2>/dev/null || echo unknown)"
    local ns
    for ns in "$ns_a" "$ns_b"; do
        echo "--- $ns"
        ip -n "$ns" -br addr
        ip -n "$ns" route
        command -v tc >/dev/null && tc -n "$ns" qdisc show dev "$VETH"
    done
    local drops_a drops_b
    drops_a=$(loss_drops "$ns_a")
    drops_b=$(loss_drops "$ns_b")
    echo "loss drops: a ${drops_a:-0}, b ${drops_b:-0}"
    local pid
    if pid=$(forwarder_pid); then
        local lines
        lines=$(wc -l <"$state/netdelay.log")
        kill -USR1 "$pid"
        for _ in $(seq 20); do
            [ "$(wc -l <"$state/netdelay.log")" -gt "$lines" ] && break
            sleep 0.05
        done
        sleep 0.05
        echo "forwarder $pid:"
        tail -n +"$((lines + 1))" "$state/netdelay.log"
    elif [ -f "$state/netdelay.pid" ]; then
        echo "forwarder: NOT RUNNING (it was started; see $state/netdelay.log)"
        exit 1
    else
        echo "forwarder: none (no delay)"
    fi
}

cmd_exec() {
    [ $# -ge 2 ] || usage
    local ns
    ns=$(side_ns "$1")
    shift
    need_root_and_ip
    [ -e "/run/netns/$ns" ] || {
        echo "netlink: '$name' is down" >&2
        exit 3
    }
    exec ip netns exec "$ns" "$@"
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
up) cmd_up "$@" ;;
down)
    [ $# -eq 0 ] || usage
    cmd_down
    ;;
exec) cmd_exec "$@" ;;
status)
    [ $# -eq 0 ] || usage
    cmd_status
    ;;
*) usage ;;
esac
