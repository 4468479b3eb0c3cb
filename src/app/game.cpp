#include "app/game.h"

#include "app/browse.h"
#include "app/sfx.h"
#include "app/states.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "net/board.h"
#include "net/clt.h"
#include "net/oplayers.h"
#include "net/srv.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "render/renderer.h"
#include "render/scoreboard.h"
#include "render/ui.h"
#include "rules/rules.h"
#include "rules/world.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <cstdlib>

namespace {

constexpr int OWNER_LOCAL = -1;
// A player who moved farther than this in one tick was placed (a respawn, a new map), not
// moved: the picture jumps there instead of sliding across the map.
constexpr float MAX_BLENDED_STEP = 10.0f;
// The ticks wait for nothing: the timer paces them, and a wait in one tick would delay the
// ticks due after it.
constexpr int NETWORK_WAIT_MS = 0;

struct game_state {
    tick_clock clock;
    vec3 previous_position; // the local player before the last tick: drawing blends from it
    int last_draw_ms;
    int fps;
    void (*observer)(const tick_time& tick);
};

game_state game{};
// The world as the rules read it, from the prop list at the start of each tick (the editor and
// the console move and add props between ticks).
rules_world world{};

player_cmd read_inputs() {
    player_cmd cmd{};
    cmd.yaw = camera_get_yaw();
    if (keyboard_fill_command(&cmd, cmd.yaw)) {
        std::exit(0);
    }
    mouse_fill_command(&cmd);
    mouse_process();
    return cmd;
}

void network_in(const tick_time& tick) {
    if (extern_is_server) {
        srv_listen(NETWORK_WAIT_MS);
        srv_tick(static_cast<int>(tick.dt_ms));
    }
    if (extern_is_client) {
        clt_listen(NETWORK_WAIT_MS);
    }
    browse_tick(tick_steady_ms());
}

void fire(player_state* me, const player_cmd& cmd, const tick_time& tick) {
    // Between two matches nobody fires (the server would drop the rocket).
    if (clt_match_paused()) {
        return;
    }
    if (player_fire_due(me, cmd, tick)) {
        // A console command between ticks may have placed the player (kill, retry): the state
        // that tells the new place goes out before the rocket fired from it.
        if (extern_is_server || extern_is_client) {
            clt_out_player_placed(me->position, player_heading(cmd.yaw));
        }
        proj_load(player_rocket_start(*me), cmd.aim, RULES_ROCKET_SPEED, OWNER_LOCAL,
                  PROJ_KIND_ROCKET);
    }
}

// A scoreboard line's colour on the texts' 0-255 scale: its team's, grey for the heading.
vec3 board_color(int color) {
    constexpr vec3 HEADING_GREY{170.0f, 176.0f, 186.0f};
    constexpr vec3 WHITE{255.0f, 255.0f, 255.0f};
    if (color == 0 || color == 1) {
        return vec3_multiply_float(vec3_hex_to_rgb(OPLAYERS_TEAM_COLOR[color]), 255.0f);
    }
    return color == BOARD_HEADING ? HEADING_GREY : WHITE;
}

} // namespace

void game_draw_scoreboard() {
    const bool shown = keyboard_scores_held() || clt_match_paused();
    scoreboard_set_visible(shown);
    if (!shown) {
        return;
    }
    board_lines lines{};
    const int count = clt_compose_board(tick_steady_ms(), &lines);
    for (int i = 0; i < count; ++i) {
        const board_line& l = lines[static_cast<std::size_t>(i)];
        scoreboard_set_line(i, l.text.data(), board_color(l.color));
    }
    scoreboard_clear_from(count);
}

namespace {

vec3 drawn_position(float blend) {
    const vec3 now = player_get_position();
    if (vec3_distance(game.previous_position, now) > MAX_BLENDED_STEP) {
        return now;
    }
    return vec3_lerp(game.previous_position, now, blend);
}

} // namespace

void game_tick(const tick_time& tick) {
    player_state* me = player_local();
    const player_state before = *me;
    game.previous_position = me->position;
    const player_cmd cmd = read_inputs();
    // Before the network: the playing server referees in this world.
    prop_list_solids(&world);
    network_in(tick);
    fire(me, cmd, tick);
    player_update(cmd, world, tick);
    proj_update_all(tick, world, clt_get_team(), me, !clt_refereed());
    sfx_player(before, *me);
    if (extern_is_server || extern_is_client) {
        clt_out_player(me->position, player_heading(cmd.yaw));
    }
    if (game.observer != nullptr) {
        game.observer(tick);
    }
}

int game_advance(int real_ms) {
    const int due = tick_clock_advance(&game.clock, real_ms);
    for (int i = 0; i < due; ++i) {
        game_tick(tick_clock_next(&game.clock));
    }
    return due;
}

int game_ms_to_next_tick() {
    return tick_clock_ms_to_next(&game.clock);
}

void game_draw(int real_ms) {
    const int64_t start_us = tick_steady_us();
    game.fps = states_fps_from_delta(static_cast<float>(real_ms - game.last_draw_ms), game.fps);
    game.last_draw_ms = real_ms;

    const float blend = tick_clock_blend(&game.clock);
    const vec3 at = drawn_position(blend);
    camera_set_position(rules_eye(at));
    camera_update_view_matrix();
    sfx_listen(camera_get_position(), camera_get_front());
    prop* sky = proplist_get_skybox();
    if (sky != nullptr) {
        prop_reset_pos(sky, at);
    }
    oplayers_place(tick_steady_ms());
    renderer_update_matrices();
    ui_update(game.fps);
    game_draw_scoreboard();
    renderer_render(blend);
    // The whole frame's time, presenting included: under a software GL the present waits for
    // the picture, so this is what the scene's scale can win back.
    renderer_frame_drawn(start_us, tick_steady_us());
}

void game_reset() {
    void (*observer)(const tick_time&) = game.observer;
    game = game_state{};
    game.observer = observer;
    game.previous_position = player_get_position();
}

void game_set_tick_observer(void (*observer)(const tick_time& tick)) {
    game.observer = observer;
}

const rules_world* game_world() {
    return &world;
}

const tick_clock* game_get_clock() {
    return &game.clock;
}
