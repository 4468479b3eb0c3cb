#!/usr/bin/env bash
# Measures what sound costs the game at the voices' cap: the game serves 19 load players who
# each fire 1.5 rockets a second in view (about 28 shots and 28 blasts a second, so the 32
# voices stay full), and OpenAL mixes into a wave file (no sound card needed). Prints the CPU
# of OpenAL's own threads (the mixing; found by their stacks, with gdb) and of the whole game,
# then the whole game again with TRAVIK_AUDIO=off.
# Usage: bench/measure_audio.sh [seconds]   (needs DISPLAY, gdb, a Release build in build/
# with build/bench/travik_net_load: see docs/performance.md). SCENE=bots plays the scene with
# 19 bots instead of the load players.
set -euo pipefail
cd "$(dirname "$0")/.."
# The game's settings and saved maps in folders of this run's own: a player's settings never
# change a figure.
own=$(mktemp -d)
export XDG_CONFIG_HOME=$own/config XDG_DATA_HOME=$own/data
seconds=${1:-10}
game=build/travik
loader=build/bench/travik_net_load
port=${PORT:-47125}
source bench/busy_scene.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[general]\ndrivers=wave\n[wave]\nfile=%s/out.wav\n' "$work" >"$work/alsoft.conf"

ticks_of() {
    awk '{ print $14 + $15 }' "$1"
}

# Starts the game and the load players; waits until the rockets fill the scene. Sets pid and
# load_pid.
start_scene() {
    if [ "${SCENE:-busy}" = bots ]; then
        # shellcheck disable=SC2046 # the options are words
        "$game" -s "$port" $(bots_scene_options) >"$work/out.txt" 2>&1 &
        pid=$!
        bots_scene_start "$work/out.txt" "$pid"
        return
    fi
    "$game" -s "$port" >"$work/out.txt" 2>&1 &
    pid=$!
    busy_scene_start "$work/out.txt" "$pid" $((seconds + 30))
}

stop_scene() {
    if [ -n "$load_pid" ]; then
        kill "$load_pid" 2>/dev/null || true
        wait "$load_pid" 2>/dev/null || true
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Cores a set of clock-tick counts before and after moved over the measured wall time.
cores() {
    awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v ns="$2" 'BEGIN { printf "%.3f", t / hz / (ns / 1e9) }'
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the runs," \
    "$(date -u '+%Y-%m-%d %H:%M UTC')"

# With sound.
ALSOFT_CONF=$work/alsoft.conf start_scene
grep -m1 '^audio: ' "$work/out.txt"
grep -m1 '^render mode: ' "$work/out.txt" || echo "render mode: not printed by this build of the game"
declare -A before
for t in /proc/"$pid"/task/*; do before[${t##*/}]=$(ticks_of "$t/stat"); done
game_before=$(ticks_of "/proc/$pid/stat")
wall_before=$(date +%s%N)
sleep "$seconds"
declare -A after
for t in /proc/"$pid"/task/*; do after[${t##*/}]=$(ticks_of "$t/stat"); done
game_after=$(ticks_of "/proc/$pid/stat")
wall=$(($(date +%s%N) - wall_before))
# OpenAL's threads: those with libopenal in their stacks.
openal_tids=$(gdb -p "$pid" -batch -ex "thread apply all bt" 2>/dev/null |
    awk '/^Thread [0-9]+ .*LWP [0-9]+/ { match($0, /LWP [0-9]+/); tid = substr($0, RSTART + 4, RLENGTH - 4) }
         /libopenal/ && tid != "" { print tid; tid = "" }' | sort -u)
stop_scene
mixing=0
for tid in $openal_tids; do
    mixing=$((mixing + ${after[$tid]:-0} - ${before[$tid]:-0}))
done
echo "OpenAL's threads ($(echo $openal_tids | wc -w) of them): $(cores "$mixing" "$wall") cores"
echo "the whole game with sound: $(cores $((game_after - game_before)) "$wall") cores"
echo "voices' output: $(stat -c %s "$work/out.wav") bytes of wave file"

# Without.
TRAVIK_AUDIO=off start_scene
game_before=$(ticks_of "/proc/$pid/stat")
wall_before=$(date +%s%N)
sleep "$seconds"
game_after=$(ticks_of "/proc/$pid/stat")
wall=$(($(date +%s%N) - wall_before))
stop_scene
echo "the whole game with TRAVIK_AUDIO=off: $(cores $((game_after - game_before)) "$wall") cores"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
