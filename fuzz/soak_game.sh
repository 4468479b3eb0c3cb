#!/usr/bin/env bash
# Soak run of the game (not a CI test): the sanitizer build of travik under a private Xvfb,
# driven for SECONDS (default 600) with random held keys, clicks, pointer motion, chat lines
# and console lines (map statements, commands, junk). Reports any AddressSanitizer or
# UndefinedBehaviorSanitizer report, whether the game survived, and its resident memory over
# time. Escape and the "q" command end the game, so they are never sent.
# Usage: fuzz/soak_game.sh [SECONDS] [SEED]  (BUILD=dir of a -DTRAVIK_SANITIZE=ON build,
# default build-test/)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
RANDOM=${2:-7}
build=${BUILD:-build-test}

source scripts/xvfb.sh
xvfb_start || exit 1
out=$(mktemp)
err=$(mktemp)
# The props and GPU objects live until the process ends by design: no leak check at exit.
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/travik" >"$out" 2>"$err" &
game=$!
trap 'kill $game $xvfb_pid 2>/dev/null || true; rm -f "$out" "$err"' EXIT
window=""
until [ -n "$window" ]; do
    kill -0 $game 2>/dev/null || { cat "$err"; exit 1; }
    window=$(xdotool search --name '^travik$' 2>/dev/null | head -n1 || true)
    sleep 0.1
done
until grep -q "finished reading map" "$out"; do sleep 0.1; done

keys=(w a s d space c e f r g Up Down Left Right shift BackSpace Tab 1 2 3)
lines=("map prop crate pos 1 2 3" "map skybox ENV_SKYBOX" "map prop nothing_known pos 1e30 -1e30 nan"
       "map player ENT_PLAYER pos 0 80 0" "map prop pillar pos 1 2" "map light a b c" "man map"
       "man" "version" "clear" "kill" "retry" "map_write" "map" "bogus words here"
       "map prop crate rot 0 90 0 pos -20 5 -20 scale 2 2 2" "map prop walls;;;;")
chars='abcdefghijklmnopqrstuvwxyz0123456789 ;/*,.-+%$#@!"'
random_text() {
    local n=$((RANDOM % 150)) s="" i
    for ((i = 0; i < n; i++)); do s+="${chars:RANDOM % ${#chars}:1}"; done
    printf '%s' "$s"
}
on_window() { xdotool "$1" --window "$window" "${@:2}" 2>/dev/null || true; }

rss() { awk '/VmRSS/ {print $2}' "/proc/$game/status" 2>/dev/null || echo 0; }
echo "seconds  rss_kib"
start=$(date +%s)
next_sample=$start
actions=0
while [ $(($(date +%s) - start)) -lt "$seconds" ]; do
    kill -0 $game 2>/dev/null || break
    case $((RANDOM % 8)) in
    0 | 1)
        key=${keys[RANDOM % ${#keys[@]}]}
        on_window keydown "$key"; sleep 0.0$((RANDOM % 9)); on_window keyup "$key" ;;
    2) on_window click $((RANDOM % 3 + 1)) ;;
    3) xdotool mousemove --window "$window" $((RANDOM % 1280)) $((RANDOM % 720)) 2>/dev/null || true ;;
    4 | 5)
        line=${lines[RANDOM % ${#lines[@]}]}
        [ $((RANDOM % 3)) -eq 0 ] && line=$(random_text)
        # A "q" line would end the game by design.
        [[ "$line" =~ ^\ *q(\ |$) ]] && line="version"
        on_window key colon; on_window type --delay 1 "$line"; on_window key Return ;;
    6) on_window key t; on_window type --delay 1 "$(random_text)"; on_window key Return ;;
    7) on_window key e ;;
    esac
    actions=$((actions + 1))
    if [ "$(date +%s)" -ge "$next_sample" ]; then
        echo "$(($(date +%s) - start)) $(rss)"
        next_sample=$((next_sample + 30))
    fi
done
alive=yes
kill -0 $game 2>/dev/null || alive=no
echo "actions: $actions; the game is alive at the end: $alive; rss at the end: $(rss) KiB"
# What the game made of it, from its console output.
echo "the game printed: $(grep -c 'There is now\|generating the bounding box' "$out" || true) prop loads," \
    "$(grep -c 'command not recognized\|usage:' "$err" || true) refused console lines," \
    "$(grep -c 'travik version' "$out" || true) version lines, $(grep -c 'could not parse data' "$err" || true) map statements refused"
echo "sanitizer reports: $(grep -c -E 'ERROR: AddressSanitizer|runtime error|ERROR: LeakSanitizer' "$err" || true)"
grep -E -A20 'ERROR: AddressSanitizer|runtime error' "$err" | head -40 || true
