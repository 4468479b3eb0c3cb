#include "app/op.h"

#include "app/cmd_exec.h"
#include "app/game.h"
#include "app/states.h"
#include "core/io.h"
#include "core/options.h"
#include "core/str.h"
#include "core/tick.h"
#include "editor/edit.h"
#include "input/cmd.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "net/clt.h"
#include "net/oplayers.h"
#include "net/srv.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "render/text.h"
#include "render/ui.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "world/level.h"
#include "world/loader.h"
#include "world/map2.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int VERSION = 3;

bool is_word(const char* word, const char* option) {
    return std::strcmp(word, option) == 0;
}

// True when the option at index i has count argument words after it; reports it otherwise.
bool has_arguments(int argc, char** argv, int i, int count, const char* usage) {
    if (i + count < argc) {
        return true;
    }
    io_err("Error: the option %s needs %s; ignoring it\n", argv[i], usage);
    return false;
}

// Chat lines and fired rockets go to the other players from now on.
void start_network_role(int role) {
    clt_initialise();
    clt_set_role(role);
    // However the game ends (Escape, q, the window closed), its connections end in order.
    std::atexit(clt_leave);
    io_set_message_sink(clt_send_message);
    proj_set_fire_sink(clt_out_rocket);
}

// The props that rockets and explosions are drawn with.
void load_projectile_definitions() {
    prop* rocket = proplist_get_by_index(
        loader_load_asset_new("ENT_DEF_PROJ", vec3_zero(), PROP_TYPE_PROJ_DEF));
    prop* explosion = proplist_get_by_index(
        loader_load_asset_new("ENT_DEF_EXPLOSION", vec3_zero(), PROP_TYPE_PROJ_DEF));
    proj_initialize(rocket, explosion);
}

// "-s" as the line's last word serves on the default port.
void option_server(int argc, char** argv, int i) {
    if (extern_is_client) {
        return;
    }
    const char* port = i + 1 < argc ? argv[i + 1] : PROT_DEFAULT_PORT;
    // A server that could not start takes no role: the game is played alone, sending nothing.
    // The lines above this one say why.
    if (clt_serve(port) != 0) {
        prnte("Error: not serving on port %.40s, playing alone\n", port);
        return;
    }
    srv_set_map_name(LEVEL_STARTUP_MAP);
    extern_is_server = 1;
    start_network_role(CLT_ROLE_SERVER);
    // The game's server referees in the world its player plays in.
    srv_set_world(game_world());
    oplayers_init();
}

// "-c HOST" as the line's last words connects to the default port.
void option_client(int argc, char** argv, int i) {
    if (extern_is_server || !has_arguments(argc, argv, i, 1, "an address")) {
        return;
    }
    const char* port = i + 2 < argc ? argv[i + 2] : PROT_DEFAULT_PORT;
    extern_is_client = 1;
    start_network_role(CLT_ROLE_CLIENT);
    oplayers_init();
    // A name given before -c gives way to "player N"; one given after it stays.
    clt_forget_name();
    clt_connect(argv[i + 1], port);
}

void option_editor() {
    extern_is_editing = 1;
    mouse_set_editing(true);
    medit_initialize();
}

void option_name(int argc, char** argv, int i) {
    if (has_arguments(argc, argv, i, 1, "a name")) {
        clt_set_name(argv[i + 1]);
    }
}

} // namespace

int Op_testmethod() {
    io_out("Op_testmethod.\n\n");
    // Fixed output ("3.334000"): logs and the end-to-end test know a healthy start by it.
    prnt("This is a test %f\n", static_cast<double>(3.334f));
    camera_initialize();
    texture_set_decode_dxt(renderer_software_shortcuts());
    shprogram_initialize(camera_get_projection_matrix_pointer(), camera_get_view_matrix_pointer());
    if (proplist_initialize() < 0) {
        io_err("Error: failed to initialize the props list\n");
    }
    player_initialize();
    text_initialize();
    ui_initialize();
    keyboard_set_output(hud_get_input_slot());
    keyboard_set_repeat_sink(states_key_repeat);
    load_projectile_definitions();
    cmd_initialize(cmd_exec_commands());
    renderer_initialize();
    map2_load(LEVEL_STARTUP_MAP);
    return 0;
}

// The limits of the game server's matches and its bots, wherever they stand on the line: read
// before the roles, since -s starts the match. A bad value is reported and the default holds.
void read_server_options(int argc, char** argv) {
    match_limits limits = MATCH_DEFAULT_LIMITS;
    srv_bot_options bots = SRV_DEFAULT_BOT_OPTIONS;
    for (int i = 0; i < argc; ++i) {
        if (options_read(argc, argv, &i, MATCH_OPTIONS, &limits, prnte) == 0) {
            options_read(argc, argv, &i, SRV_BOT_OPTIONS, &bots, prnte);
        }
    }
    srv_set_match_limits(limits);
    // Each run's bots play differently.
    srv_set_bot_options(bots, static_cast<uint32_t>(tick_steady_ms()));
}

int op_process_var(int argc, char** argv) {
    read_server_options(argc, argv);
    // Every word is examined, argument words too: "-n -e" names the player "-e" and also
    // enters editor mode.
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (is_word(word, "-s")) {
            option_server(argc, argv, i);
        }
        if (is_word(word, "-c")) {
            option_client(argc, argv, i);
        }
        if (is_word(word, "-e")) {
            option_editor();
        }
        if (is_word(word, "-n")) {
            option_name(argc, argv, i);
        }
    }
    return 0;
}

void op_join(const char* address, const char* port) {
    if (extern_is_server) {
        prnte("Error: this game serves; it cannot join another server\n");
        return;
    }
    if (extern_is_client) {
        clt_join(address, port);
        return;
    }
    extern_is_client = 1;
    start_network_role(CLT_ROLE_CLIENT);
    oplayers_init();
    clt_connect(address, port);
}

void op_version() {
    prnti("travik version %d\n", VERSION);
}
