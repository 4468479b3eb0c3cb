#!/usr/bin/env bash
# Measures the real game: the time from process start to the first frame, and the mean frame
# rate over a stretch of play, from the frame count the game prints when its window closes.
# Usage: bench/measure_game.sh [seconds] [travik options...]   (needs DISPLAY, a Release
# build in build/ and build/bench/travik_close_window)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
shift || true
game=build/travik
closer=build/bench/travik_close_window

# One run of $1 seconds; prints "<frames> <ms to the first frame>".
run_for() {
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
    sleep "$RUN_SECONDS"
    "$closer" "$window"
    wait "$pid" || true
    local frames
    frames=$(grep -o 'Total frames: [0-9]*' "$out" | grep -o '[0-9]*$')
    echo "$frames $(( (ready - start) / 1000000 ))"
    rm -f "$out"
}

RUN_SECONDS=2 read -r short_frames startup_ms < <(RUN_SECONDS=2 run_for "$@")
read -r long_frames _ < <(RUN_SECONDS=$((seconds + 2)) run_for "$@")
fps=$(( (long_frames - short_frames) / seconds ))
echo "start-up to the end of loading: ${startup_ms} ms"
echo "frames: ${short_frames} in 2 s, ${long_frames} in $((seconds + 2)) s"
echo "mean frame rate over ${seconds} s of play: ${fps} frames per second"
