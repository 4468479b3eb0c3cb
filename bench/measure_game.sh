#!/usr/bin/env bash
# Measures the real game: the time from process start to the first frame, and the mean frame
# rate over a stretch of play, from the frame count the game prints when its window closes.
# Usage: bench/measure_game.sh [seconds] [travik options...]   (needs DISPLAY; BUILD=dir of a
# Release build with travik and bench/travik_close_window, default build/). CHAT_LINES=10 types
# that many chat lines of 60 characters first, so that the HUD is full while the frames are
# counted. The figures depend on the machine's load and its OpenGL renderer: the script prints
# the load average before and after, the game's own line naming its drawing mode, the scene's
# scale and the renderer, and the scale the long run ended at (TRAVIK_RENDER_SCALE=1 draws the
# scene in full, =0.75 at that scale).
set -euo pipefail
cd "$(dirname "$0")/.."
# The game's settings and saved maps in folders of this run's own: a player's settings never
# change a figure.
own=$(mktemp -d)
export XDG_CONFIG_HOME=$own/config XDG_DATA_HOME=$own/data
seconds=${1:-10}
shift || true
build=${BUILD:-build}
game=$build/travik
closer=$build/bench/travik_close_window
loader=$build/bench/travik_net_load
port=${PORT:-47124}
source bench/busy_scene.sh
mode_line=$(mktemp)
scale_line=$(mktemp)
trap 'rm -f "$mode_line" "$scale_line"' EXIT
if [ "${SCENE:-}" = busy ]; then
    set -- -s "$port" "$@"
elif [ "${SCENE:-}" = bots ]; then
    # shellcheck disable=SC2046 # the options are words
    set -- -s "$port" $(bots_scene_options) "$@"
fi

# User plus system time of a process (all its threads), in clock ticks.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# One run; prints "<frames> <ms to the end of loading> <ms from start to the close request>
# <cores used while playing>".
run_for() {
    # The window of an earlier run may linger a moment: never mistake it for this run's.
    while xdotool search --name '^travik$' >/dev/null 2>&1; do sleep 0.05; done
    local out
    out=$(mktemp)
    local start
    start=$(date +%s%N)
    "$game" "$@" >"$out" 2>/dev/null &
    local pid=$!
    local window=""
    while [ -z "$window" ]; do
        window=$(xdotool search --name '^travik$' 2>/dev/null | head -n1 || true)
        sleep 0.01
    done
    # The first frame comes right after the options are read: wait for the last start-up line
    # and for the first present (the frame counter moves from then on).
    until grep -q "finished reading map" "$out"; do sleep 0.005; done
    local ready
    ready=$(date +%s%N)
    for ((i = 0; i < ${CHAT_LINES:-0}; i++)); do
        xdotool key --window "$window" t 2>/dev/null
        xdotool type --delay 1 --window "$window" \
            "chat line $i: the quick brown fox jumps over the lazy dog!!" 2>/dev/null
        xdotool key --window "$window" Return 2>/dev/null
    done
    local load_pid=""
    if [ "${SCENE:-}" = busy ]; then
        busy_scene_start "$out" "$pid" $((RUN_SECONDS + 60))
    elif [ "${SCENE:-}" = bots ]; then
        bots_scene_start "$out" "$pid"
    fi
    # The CPU the game uses while it plays: its user and system time over the sleep.
    local ticks_before ticks_after wall_before
    ticks_before=$(cpu_ticks "$pid")
    wall_before=$(date +%s%N)
    sleep "$RUN_SECONDS"
    ticks_after=$(cpu_ticks "$pid")
    local closed
    closed=$(date +%s%N)
    "$closer" "$window"
    wait "$pid" || true
    if [ -n "$load_pid" ]; then
        kill "$load_pid" 2>/dev/null || true
        wait "$load_pid" 2>/dev/null || true
    fi
    local frames
    frames=$(grep -o 'Total frames: [0-9]*' "$out" | grep -o '[0-9]*$')
    grep -m1 '^render mode: ' "$out" >"$mode_line" || true
    grep -m1 '^render scale at the end: ' "$out" >"$scale_line" || true
    local cores
    cores=$(awk -v t=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" \
        -v ns=$((closed - wall_before)) 'BEGIN { printf "%.2f", t / hz / (ns / 1e9) }')
    echo "$frames $(( (ready - start) / 1000000 )) $(( (closed - start) / 1000000 )) $cores"
    rm -f "$out"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run," \
    "$(date -u '+%Y-%m-%d %H:%M UTC')"
# The difference of a short and a long run leaves out start-up and typing.
read -r short_frames startup_ms short_ms _ < <(RUN_SECONDS=2 run_for "$@")
read -r long_frames _ long_ms cores < <(RUN_SECONDS=$((seconds + 2)) run_for "$@")
echo "start-up to the end of loading: ${startup_ms} ms"
echo "frames: ${short_frames} in ${short_ms} ms, ${long_frames} in ${long_ms} ms"
echo "mean frame rate over the difference: $(( (long_frames - short_frames) * 1000 / (long_ms - short_ms) )) frames per second"
echo "CPU while playing: ${cores} cores (user and system time of all the game's threads)"
if [ -s "$mode_line" ]; then
    cat "$mode_line"
else
    echo "render mode: not printed by this build of the game"
fi
# The scene's scale where the long run ended (the automatic one settles within seconds).
if [ -s "$scale_line" ]; then
    cat "$scale_line"
fi
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
