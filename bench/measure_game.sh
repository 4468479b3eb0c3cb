#!/usr/bin/env bash
# Measures the real game: the time from process start to the first frame, and the mean frame
# rate over a stretch of play, from the frame count the game prints when its window closes.
# Usage: bench/measure_game.sh [seconds] [travik options...]   (needs DISPLAY, a Release
# build in build/ and build/bench/travik_close_window). CHAT_LINES=10 types that many chat
# lines of 60 characters first, so that the HUD is full while the frames are counted.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
game=build/travik
closer=build/bench/travik_close_window

# One run; prints "<frames> <ms to the end of loading> <ms from start to the close request>".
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
    sleep "$RUN_SECONDS"
    local closed
    closed=$(date +%s%N)
    "$closer" "$window"
    wait "$pid" || true
    local frames
    frames=$(grep -o 'Total frames: [0-9]*' "$out" | grep -o '[0-9]*$')
    echo "$frames $(( (ready - start) / 1000000 )) $(( (closed - start) / 1000000 ))"
    rm -f "$out"
}

# The difference of a short and a long run leaves out start-up and typing.
read -r short_frames startup_ms short_ms < <(RUN_SECONDS=2 run_for "$@")
read -r long_frames _ long_ms < <(RUN_SECONDS=$((seconds + 2)) run_for "$@")
echo "start-up to the end of loading: ${startup_ms} ms"
echo "frames: ${short_frames} in ${short_ms} ms, ${long_frames} in ${long_ms} ms"
echo "mean frame rate over the difference: $(( (long_frames - short_frames) * 1000 / (long_ms - short_ms) )) frames per second"
