#!/usr/bin/env bash
# Builds the dedicated server's container image with podman, and checks that it serves.
# Usage: scripts/container.sh build|test
#   build  a base root filesystem (mmdebstrap, minbase, from the Debian archive that apt uses
#          here) with the runtime libraries of the server, then deploy/Containerfile on top of
#          it with the Release travik-server; prints the image's size
#   test   runs the image with the game port published on 127.0.0.1 and checks that it serves
#          and stops on SIGTERM; the container is removed whatever happens
# Environment:
#   TRAVIK_SERVER_BIN  the binary to put in the image (default: build-release/travik-server,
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
image=${TRAVIK_IMAGE:-localhost/travik-server:latest}
port=${TRAVIK_PORT:-7777}
# Left out of the base: none of them is read by a server process.
mmdebstrap_opts=(--variant=minbase
                 --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr
                 --dpkgopt='path-exclude=/usr/share/doc/*'
                 --dpkgopt='path-exclude=/usr/share/man/*'
                 --dpkgopt='path-exclude=/usr/share/info/*'
                 --dpkgopt='path-exclude=/usr/share/locale/*')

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

server_binary() {
    if [ -n "${TRAVIK_SERVER_BIN:-}" ]; then
        [ -x "$TRAVIK_SERVER_BIN" ] || die "TRAVIK_SERVER_BIN=$TRAVIK_SERVER_BIN is not an executable"
        echo "$TRAVIK_SERVER_BIN"
        return
    fi
    "$root/scripts/deps.sh" run >&2
    install_missing libcurl4-openssl-dev >&2
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release \
        -DTRAVIK_TESTS=OFF -DTRAVIK_BENCH=OFF -DTRAVIK_TOOLS=OFF >&2
    cmake --build build-release --target travik-server -j "${TRAVIK_BUILD_JOBS:-1}" >&2
    echo "$root/build-release/travik-server"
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
        podman import "$tarball" "$name" >/dev/null
    fi
    echo "$name"
}

cmd_build() {
    install_missing podman runc containernetworking-plugins iptables mmdebstrap
    mkdir -p "$out/context"
    local bin packages base
    bin=$(server_binary)
    packages=$(runtime_packages "$bin" | paste -sd, -)
    echo "runtime packages: $packages"
    base=$(base_image "$packages")
    install -m 0755 "$bin" "$out/context/travik-server"
    # --pull=never: the base exists only here, and no registry is to be asked for it.
    podman build --quiet --pull=never -f deploy/Containerfile --build-arg "BASE=$base" -t "$image" "$out/context"
    local bytes
    bytes=$(podman image inspect --format '{{.Size}}' "$image")
    echo "image $image: $((bytes / 1000000)) MB ($bytes bytes)"
}

# The check that the server in the container serves: connects to the published port and has a
# line echoed back, which is what the echo server used to try the image out does. With
# travik-server it becomes two game clients joining. A subshell, which owns the connection.
check_server_answers() (
    port=$1
    line=""
    exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
    printf 'travik\n' >&3
    read -r -t 5 line <&3 || true
    [ "$line" = "travik" ] || { echo "Error: expected the echo \"travik\", got \"$line\"" >&2; exit 1; }
)

# Waits up to 20 s for the published port to take a connection.
wait_for_port() {
    local port=$1
    for _ in $(seq 1 40); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        sleep 0.5
    done
    return 1
}

cmd_test() {
    command -v podman >/dev/null || die "podman is missing: run scripts/container.sh build first"
    podman image exists "$image" || die "no image $image: run scripts/container.sh build first"
    local name="travik-test-$$"
    trap 'podman rm -f -t 2 "'"$name"'" >/dev/null 2>&1 || true' EXIT
    podman run -d --name "$name" -p "127.0.0.1:$port:$port" "$image" -s "$port" >/dev/null
    local ok=1
    if ! wait_for_port "$port"; then
        echo "Error: nothing accepts connections on 127.0.0.1:$port" >&2
        ok=0
    elif ! check_server_answers "$port"; then
        ok=0
    fi
    # The server must end by itself on SIGTERM (podman stop sends it first, SIGKILL after 10 s).
    if [ $ok -eq 1 ]; then
        podman stop -t 10 "$name" >/dev/null
        local status
        status=$(podman inspect --format '{{.State.ExitCode}}' "$name")
        if [ "$status" != "0" ]; then
            echo "Error: the server exited with status $status on SIGTERM" >&2
            ok=0
        fi
    fi
    echo "--- server output"
    podman logs "$name" 2>&1 | sed 's/^/  /'
    [ $ok -eq 1 ] || exit 1
    echo "container test passed: $image served 127.0.0.1:$port and stopped on SIGTERM"
}

case "${1:-}" in
build) cmd_build ;;
test) cmd_test ;;
*)
    echo "usage: $0 build|test" >&2
    exit 2
    ;;
esac
