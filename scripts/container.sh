#!/usr/bin/env bash
# Builds the dedicated server's container image with podman, and checks that game clients play
# on it.
# Usage: scripts/container.sh build|test
#   build  builds the Release travik-server and travik in build-container/release/, then a base
#          root filesystem (mmdebstrap, minbase, from the Debian archive that apt uses here) with
#          the server's runtime libraries, then deploy/Containerfile on top of it with the
#          server; prints the image's size
#   test   runs the image with the game port published on 127.0.0.1, has two game clients
#          (on a private Xvfb) join it and checks their pids, teams and join notices, stops the
#          container with SIGTERM and checks its log and exit status; containers, clients and
#          Xvfb are removed whatever happens
# Environment:
#   TRAVIK_SERVER_BIN  the server to put in the image (default: build-container/release/
#                      travik-server, built here first)
#   TRAVIK_CLIENT_BIN  the game the test's clients run (default: build-container/release/travik,
#                      built here first)
#   TRAVIK_IMAGE       the image's name (default: localhost/travik-server:latest)
#   TRAVIK_PORT        the game port of the test (default: 7777)
#   TRAVIK_BUILD_JOBS  compile jobs of the Release build (default: 1)
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
root=$PWD
# crun fails on these machines ("cgroups in hybrid mode not supported"); the file also holds
# the ulimits the sandbox allows.
export CONTAINERS_CONF="$root/deploy/containers.conf"
out="$root/build-container"
# A build of its own: build-release/ is the continuous integration's.
release="$out/release"
image=${TRAVIK_IMAGE:-localhost/travik-server:latest}
port=${TRAVIK_PORT:-7777}
# Left out of the base: none of them is read by a server process.
mmdebstrap_opts=(--variant=minbase
                 --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr
                 --dpkgopt='path-exclude=/usr/share/doc/*'
                 --dpkgopt='path-exclude=/usr/share/man/*'
                 --dpkgopt='path-exclude=/usr/share/info/*'
                 --dpkgopt='path-exclude=/usr/share/locale/*')

indent() {
    sed 's/^/  /'
}

die() {
    echo "Error: $*" >&2
    exit 1
}

# Installs the Debian packages given that are missing, as scripts/deps.sh does.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "need root or sudo to install: ${missing[*]}"
        sudo_cmd=(sudo)
    fi
    echo "installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The Debian archive entries that apt uses on this machine, as one-line "deb URI SUITE
# COMPONENTS", for this release only (its -updates and -security included): from
# /etc/apt/sources.list and sources.list.d, one-line (*.list) and deb822 (*.sources) alike.
apt_sources() {
    local codename
    # shellcheck source=/dev/null
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || die "no VERSION_CODENAME in /etc/os-release"
    local lists=() deb822=() f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && lists+=("$f")
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && deb822+=("$f")
    done
    {
        if [ ${#lists[@]} -gt 0 ]; then
            # Options in brackets (arch=, signed-by=) are dropped: mmdebstrap checks the
            # archive with this machine's keys.
            sed -e 's/#.*//' -e 's/\[[^]]*\]//' "${lists[@]}" |
                awk '$1 == "deb" && NF >= 4 { c = $4; for (i = 5; i <= NF; i++) c = c " " $i;
                                              print "deb", $2, $3, c }'
        fi
        if [ ${#deb822[@]} -gt 0 ]; then
            awk 'function flush(  t, u, s, i, j, k, nt, nu, ns) {
                     if (enabled != "no") {
                         nt = split(types, t, " "); nu = split(uris, u, " "); ns = split(suites, s, " ")
                         for (i = 1; i <= nt; i++) if (t[i] == "deb")
                             for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
                                 print "deb", u[j], s[k], comps
                     }
                     types = uris = suites = comps = ""; enabled = ""
                 }
                 FNR == 1 { flush() }
                 /^[ \t]*#/ { next }
                 /^[ \t]*$/ { flush(); next }
                 { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
                   if (key == "types") types = $0; else if (key == "uris") uris = $0
                   else if (key == "suites") suites = $0; else if (key == "components") comps = $0
                   else if (key == "enabled") enabled = tolower($0) }
                 END { flush() }' "${deb822[@]}"
        fi
    } | awk -v c="$codename" '$3 ~ ("^" c "(-updates|-security)?$")' | sort -u
}

# The Debian packages that hold the shared libraries the binary names (their own dependencies
# come with them).
runtime_packages() {
    local bin=$1 needed lib path pkg
    if ldd "$bin" | grep -q 'not found'; then
        ldd "$bin" >&2
        die "$bin needs libraries that this machine does not have"
    fi
    needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in $(ldd "$bin" | awk 'NR == FNR { want[$1] = 1; next } $2 == "=>" && want[$1] { print $3 }' \
                     <(echo "$needed") -); do
        pkg=""
        for path in "$lib" "$(readlink -f "$lib")" "/usr$lib" "${lib#/usr}"; do
            pkg=$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$pkg" ] && break
        done
        [ -n "$pkg" ] || die "no Debian package holds $lib"
        echo "$pkg"
    done | sort -u
}

# Configures the Release build of build-container/release (server and game alike, no tests,
# benchmarks or tools) and builds the targets given.
build_release_targets() {
    "$root/scripts/deps.sh" run >&2
    cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release \
        -DTRAVIK_TESTS=OFF -DTRAVIK_BENCH=OFF -DTRAVIK_TOOLS=OFF >&2
    local target
    for target in "$@"; do
        cmake --build "$release" --target "$target" -j "${TRAVIK_BUILD_JOBS:-1}" >&2
    done
}

server_binary() {
    if [ -n "${TRAVIK_SERVER_BIN:-}" ]; then
        [ -x "$TRAVIK_SERVER_BIN" ] || die "TRAVIK_SERVER_BIN=$TRAVIK_SERVER_BIN is not an executable"
        echo "$TRAVIK_SERVER_BIN"
        return
    fi
    build_release_targets travik-server
    echo "$release/travik-server"
}

# The game that joins the container's server as a client in the test.
client_binary() {
    if [ -n "${TRAVIK_CLIENT_BIN:-}" ]; then
        [ -x "$TRAVIK_CLIENT_BIN" ] || die "TRAVIK_CLIENT_BIN=$TRAVIK_CLIENT_BIN is not an executable"
        readlink -f "$TRAVIK_CLIENT_BIN"
        return
    fi
    build_release_targets travik
    echo "$release/travik"
}

# Imports the base root filesystem as an image named after what it holds, making the tarball
# first unless build-container/ has it already.
base_image() {
    local packages=$1 sources key tarball name
    sources=$(apt_sources)
    [ -n "$sources" ] || die "no Debian archive found in /etc/apt/sources.list{,.d}"
    local codename
    # shellcheck source=/dev/null
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    key=$(printf '%s\n' "$codename" "${mmdebstrap_opts[@]}" "$packages" "$sources" | sha256sum | cut -c1-12)
    tarball="$out/rootfs-$key.tar"
    name="localhost/travik-base:$key"
    if [ ! -f "$tarball" ]; then
        echo "making the base root filesystem (log: $out/mmdebstrap.log) from:" >&2
        echo "  ${sources//$'\n'/$'\n'  }" >&2
        local sources_args=()
        mapfile -t sources_args <<<"$sources"
        if ! mmdebstrap "${mmdebstrap_opts[@]}" --format=tar --include="$packages" \
            "$codename" "$tarball.part" "${sources_args[@]}" >"$out/mmdebstrap.log" 2>&1; then
            tail -20 "$out/mmdebstrap.log" >&2
            rm -rf "$tarball.part"
            die "mmdebstrap failed"
        fi
        mv "$tarball.part" "$tarball"
    fi
    if ! podman image exists "$name"; then
        podman import --quiet "$tarball" "$name" >/dev/null
    fi
    echo "$name"
}

# Fails loudly, with podman's own words: a container check that cannot run must not pass.
podman_failed() {
    local what=$1 log=$2
    {
        echo "=================================================================="
        echo "Error: podman cannot $what on this machine. podman said:"
        indent <<<"$log"
        echo "Containers need root or user namespaces (rootless: entries in /etc/subuid and"
        echo "/etc/subgid, kernel.unprivileged_userns_clone=1), cgroups and a working runtime"
        echo "(runc here, set by deploy/containers.conf)."
        echo "=================================================================="
    } >&2
    exit 1
}

podman_works() {
    local log
    log=$(podman info 2>&1 >/dev/null) || podman_failed "work" "$log"
}

cmd_build() {
    install_missing podman runc containernetworking-plugins iptables mmdebstrap \
        uidmap slirp4netns fuse-overlayfs
    podman_works
    mkdir -p "$out/context"
    local bin packages base step=$SECONDS
    bin=$(server_binary)
    # The test's clients, built now so that the test measures no compiling.
    client_binary >/dev/null
    echo "compiled in $((SECONDS - step)) s"
    step=$SECONDS
    packages=$(runtime_packages "$bin" | paste -sd, -)
    echo "runtime packages: $packages"
    base=$(base_image "$packages")
    echo "base image $base in $((SECONDS - step)) s"
    step=$SECONDS
    install -m 0755 "$bin" "$out/context/travik-server"
    # The referee's map: the maps and the models, nothing the server does not read.
    rm -rf "$out/context/assets"
    mkdir -p "$out/context/assets"
    cp -r assets/maps_index.csv assets/maps assets/models_index.csv assets/models \
        "$out/context/assets/"
    # --pull=never: the base exists only here, and no registry is to be asked for it.
    podman build --quiet --pull=never -f deploy/Containerfile --build-arg "BASE=$base" -t "$image" "$out/context"
    local bytes
    bytes=$(podman image inspect --format '{{.Size}}' "$image")
    echo "image $image in $((SECONDS - step)) s: $((bytes / 1000000)) MB ($bytes bytes)"
}

# What the test started, for the clean-up.
test_dir=""
container=""
client_pids=()

cleanup_test() {
    stop_clients
    if [ -n "$container" ]; then
        podman rm -f -t 2 "$container" >/dev/null 2>&1 || true
    fi
    xvfb_stop
    if [ -n "$test_dir" ]; then
        rm -rf "$test_dir"
    fi
}

# Waits up to $3 seconds for file $1 to hold the line $2 (whole, as fixed text).
wait_for_line() {
    local file=$1 line=$2 seconds=$3
    for _ in $(seq 1 $((seconds * 10))); do
        grep -qxF -- "$line" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to 20 s for the container's log to say that the server listens.
wait_for_server() {
    for _ in $(seq 1 200); do
        # The whole log first: grep -q would end the pipe early, which pipefail takes as a failure.
        grep -q " server created on port $port\$" <<<"$(podman logs "$container" 2>&1)" && return 0
        [ "$(podman inspect --format '{{.State.Running}}' "$container")" = "true" ] || return 1
        sleep 0.1
    done
    return 1
}

# Starts a game client of the container's server from the repository root (where assets/
# lives), its output in $test_dir/NAME.out and .err.
start_client() {
    local name=$1
    "$client" -c 127.0.0.1 "$port" >"$test_dir/$name.out" 2>"$test_dir/$name.err" &
    client_pids+=($!)
}

# Whether the process runs (one that has ended but is not yet waited for does not).
running() {
    local state
    [ -r "/proc/$1/stat" ] || return 1
    # The third field; the second, "(name)", holds no space for the programs started here.
    read -r _ _ state _ <"/proc/$1/stat" || return 1
    [ "$state" != Z ]
}

# Stops the clients (the game ends on SIGTERM; SIGKILL after 3 s) and waits for them.
stop_clients() {
    local pid
    for pid in "${client_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${client_pids[@]}"; do
        for _ in $(seq 1 30); do
            running "$pid" || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    client_pids=()
}

# The client's lines about players (all of its output when the test failed: $2 = all).
show_client() {
    local name=$1 all=${2:-}
    if [ -n "$all" ]; then
        echo "--- $name client: standard output"
        indent <"$test_dir/$name.out"
        echo "--- $name client: standard error"
        indent <"$test_dir/$name.err"
    else
        echo "--- $name client: its lines about players"
        grep -E 'your player pid|joined|quit' "$test_dir/$name.out" | indent || true
    fi
}

cmd_test() {
    command -v podman >/dev/null || die "podman is missing: run scripts/container.sh build first"
    podman_works
    podman image exists "$image" || die "no image $image: run scripts/container.sh build first"
    install_missing xvfb
    client=$(client_binary)
    # shellcheck source=scripts/xvfb.sh
    source "$root/scripts/xvfb.sh"
    trap cleanup_test EXIT
    trap 'exit 130' INT TERM
    test_dir=$(mktemp -d /tmp/travik-container-test.XXXXXX)
    container="travik-test-$$"

    # Else podman's error about the port would read as if podman could not run at all.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        die "something already listens on 127.0.0.1:$port: choose another port with TRAVIK_PORT"
    fi
    local run_log
    if ! run_log=$(podman run -d --name "$container" -p "127.0.0.1:$port:$port" -p "127.0.0.1:$port:$port/udp" "$image" -s "$port" --max-per-address 3 2>&1); then
        podman_failed "run the container $image" "$run_log"
    fi
    local failures=()
    if ! wait_for_server; then
        podman logs "$container" 2>&1 | indent >&2
        die "the server in the container did not come up on port $port"
    fi
    xvfb_start || die "no X display for the game clients"

    # One client after the other, so that the pids and teams are known: 1 on team 0, 2 on
    # team 1. The server has no player of its own, so nobody announces pid 0.
    start_client first
    if ! wait_for_line "$test_dir/first.out" "your player pid is: 1 and team is: 0" 60; then
        failures+=("the first client was not greeted as pid 1 of team 0")
    else
        start_client second
        if ! wait_for_line "$test_dir/second.out" "your player pid is: 2 and team is: 1" 60; then
            failures+=("the second client was not greeted as pid 2 of team 1")
        fi
        if ! wait_for_line "$test_dir/first.out" "player 2 joined." 10; then
            failures+=("the first client did not see player 2 join")
        fi
        if ! wait_for_line "$test_dir/second.out" "player 1 joined." 10; then
            failures+=("the second client was not told of player 1")
        fi
        # Time for a late, wrong notice to arrive.
        sleep 1
        local name
        for name in first second; do
            if grep -q "player 0 joined" "$test_dir/$name.out"; then
                failures+=("the $name client was told of a player 0")
            fi
        done
        # The published port answers server lists' status query over UDP too.
        if command -v quakestat >/dev/null; then
            local listed
            listed=$(quakestat -q3s "127.0.0.1:$port" -raw , 2>&1 | head -n 1)
            if ! grep -q ",travik server,MAP_REL,19,2," <<<"$listed"; then
                failures+=("quakestat did not list the server with its two players: $listed")
            fi
        else
            echo "the status query over UDP was not tried: quakestat is not installed (qstat)"
        fi
    fi
    stop_clients

    # The server must end by itself on SIGTERM (podman stop sends it, SIGKILL after 10 s).
    local stop_start stop_ms status log
    stop_start=$(date +%s%N)
    podman stop -t 10 "$container" >/dev/null
    stop_ms=$((($(date +%s%N) - stop_start) / 1000000))
    status=$(podman inspect --format '{{.State.ExitCode}}' "$container")
    log=$(podman logs "$container" 2>&1)
    if [ "$status" != "0" ]; then
        failures+=("the server exited with status $status on SIGTERM")
    fi
    if ! grep -q "referee: map MAP_REL" <<<"$log"; then
        failures+=("the server in the image did not load the map to referee in")
    fi
    if ! grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z SIGTERM received: closed [0-9]+ connections?, stopping$' <<<"$log"; then
        failures+=("no timestamped \"SIGTERM received: closed\" line in the server's log")
    fi

    local all=""
    [ ${#failures[@]} -eq 0 ] || all=all
    show_client first "$all"
    show_client second "$all"
    echo "--- server log"
    indent <<<"$log"
    if [ ${#failures[@]} -gt 0 ]; then
        printf 'Error: %s\n' "${failures[@]}" >&2
        exit 1
    fi
    echo "container test passed: two clients played on $image at 127.0.0.1:$port;" \
        "it stopped on SIGTERM in $stop_ms ms with status 0"
}

case "${1:-}" in
build) cmd_build ;;
test) cmd_test ;;
*)
    echo "usage: $0 build|test" >&2
    exit 2
    ;;
esac
