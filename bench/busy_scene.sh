# Sourced by the scripts that measure the game in the busy scene. busy_scene_start LOG PID
# SECONDS waits until the game (process PID, console output in LOG) serves on $port, joins the
# 19 load players of $loader for SECONDS and waits until the rockets fill the scene; it sets
# load_pid. When the players end before all joined, it says so, stops the game and exits 1.
busy_scene_start() {
    local log=$1 game_pid=$2 seconds=$3
    # The server listens once the start-up is over, a moment after the map is read.
    until grep -q "server created on port" "$log"; do sleep 0.005; done
    # The players stand for other machines: their program yields the CPU to the game.
    nice -n 19 "$loader" 127.0.0.1 "$port" "$seconds" scene >/dev/null 2>&1 &
    load_pid=$!
    until grep -q "new player's pid: 19" "$log"; do
        kill -0 "$load_pid" 2>/dev/null || {
            echo "Error: the load players ended before all joined" >&2
            kill "$game_pid"
            exit 1
        }
        sleep 0.05
    done
    sleep 6 # rockets live 5 s: the table is full by then
}

# The scene with bots: the game serves with 19 bots of the middle skill (started with
# "$(bots_scene_options)"), who roam the arena and fight each other and the game's player, so
# that the frame and sound figures measure a real fight. bots_scene_start LOG PID waits until
# the bots have found their way (the navigation is built at their first tick) and have been
# fighting a while; there are no load players (load_pid is empty).
bots_scene_options() {
    echo "--bots 19 --bot-skill 3"
}

bots_scene_start() {
    local log=$1 game_pid=$2
    until grep -q "navigation built" "$log"; do
        kill -0 "$game_pid" 2>/dev/null || {
            echo "Error: the game ended before its bots played" >&2
            exit 1
        }
        sleep 0.05
    done
    load_pid=""
    sleep 6 # the first fights: rockets in the air, blasts, deaths
}
