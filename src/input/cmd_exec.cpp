/*
 * Handlers for the console's commands: each passes its work to one subsystem and returns 0, and
 * map and man take their one argument from buffer 0.
 */
#include "input/cmd_exec.h"

#include "core/op.h"
#include "input/cmd.h"
#include "net/clt.h"
#include "physics/player.h"
#include "render/stats.h"
#include "world/map2.h"
#include "world/write.h"

#include <cstdlib>

namespace {

// More than any health the player can have, so the player always respawns.
constexpr int KILL_DAMAGE = 1000;

} // namespace

int cmd_map_write() {
    map_write();
    return 0;
}

int cmd_map() {
    map_interpret(cmd_get_arg(0), 0, 0);
    return 0;
}

int cmd_q() {
    // std::exit ends the process, so this handler never returns.
    std::exit(0);
}

int cmd_retry() {
    clt_reconnect();
    return 0;
}

int cmd_version() {
    op_version();
    return 0;
}

int cmd_man() {
    cmd_show_manual(cmd_get_arg(0));
    return 0;
}

int cmd_clear() {
    hud_clear_chat();
    return 0;
}

int cmd_kill() {
    player_damage(KILL_DAMAGE);
    return 0;
}
