/*
 * Holds the console's command table and the handlers it names. Each handler is a short step from a
 * parsed command to the part that does the work: the map loader and writer, the client connection,
 * the HUD chat, the server list, player damage or the server's bots. Handlers read their one
 * argument through cmd_get_arg(0), print their own errors and return 0 whether or not the work
 * succeeded. The two bot commands first check that this game runs as a server.
 */
#include "app/cmd_exec.h"

#include "app/browse.h"
#include "app/config.h"
#include "app/op.h"
#include "app/states.h"
#include "core/str.h"
#include "net/clt.h"
#include "net/srv.h"
#include "physics/player.h"
#include "render/stats.h"
#include "world/map2.h"
#include "world/write.h"

#include <cstdlib>

namespace {

// More than any health the player can have, so the player always respawns.
constexpr int KILL_DAMAGE = 1000;

// The manuals are printed as the game has always worded them, "it's" and "informations"
// included: players and tests know them that way.
const cmd_table COMMANDS = {{
    {"map_write", nullptr, 0, nullptr,
     "Writes the current map to it's file, saving any changes done to it.\tThe game must be "
     "launched in edit mode.",
     cmd_map_write, false},
    {"map", "%[^\n]", 1, "map <command>", "Passes the following string to the map loader.", cmd_map,
     false},
    {"q", nullptr, 0, nullptr, "Quits the game.", cmd_q, false},
    {"retry", nullptr, 0, nullptr, "Reconnects to the current server.", cmd_retry, false},
    {"version", nullptr, 0, nullptr, "Prints version informations.", cmd_version, false},
    {"man", "%s", 1, "man <command>", "Prints the following command's manual.", cmd_man, false},
    {"clear", nullptr, 0, nullptr, "Clears the chat.", cmd_clear, false},
    {"kill", nullptr, 0, nullptr, "Kills yourself.", cmd_kill, false},
    {"servers", nullptr, 0, nullptr,
     "Lists the travik servers of the local network and of this machine.", cmd_servers, false},
    {"connect", "%[^\n]", 1, "connect <N> | connect <host> [port]",
     "Joins the Nth server of the last list, or any server (port 7777 unless given).", cmd_connect,
     false},
    {"set", "%[^\n]", 1, "set [name [value]]",
     "Lists the settings, shows one, or changes one and saves it.", cmd_set, true},
    {"bind", "%[^\n]", 1, "bind [key [action]]",
     "Lists what the keys do, shows one key's action, or binds a key to an action and saves it.",
     cmd_bind, true},
    {"unbind", "%s", 1, "unbind <key>", "Takes a key's action away and saves it.", cmd_unbind,
     false},
    {"addbot", "%s", 1, "addbot [skill]",
     "Adds a bot to the game this game serves, of skill 1 to 5 (--bot-skill unless given).",
     cmd_addbot, true},
    {"removebot", nullptr, 0, nullptr, "Takes the bot that joined last out of the game.",
     cmd_removebot, false},
}};

} // namespace

// Each row of the table gives the name, the scanf format of its argument (nullptr when it takes
// none), the argument count, a usage line, the manual and the handler. "%[^\n]" keeps the rest of
// the line, spaces included, so map, connect, set and bind get all their words as one argument.
const cmd_table& cmd_exec_commands() {
    return COMMANDS;
}

int cmd_map_write() {
    // Passes whether the game was started in edit mode, which the manual says writing needs.
    map_write(extern_is_editing != 0);
    return 0;
}

int cmd_map() {
    // The whole rest of the line reaches the map interpreter as one string, through the %[^\n]
    // format.
    map_interpret(cmd_get_arg(0), 0, 0);
    return 0;
}

int cmd_q() {
    // std::exit ends the process here, so this handler never returns its int.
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

int cmd_servers() {
    browse_ask();
    return 0;
}

int cmd_connect() {
    browse_address target{};
    if (browse_target(cmd_get_arg(0), &target)) {
        // Nothing is joined when browse_target refuses the words; it has already printed why.
        op_join(target.host.data(), target.port.data());
    }
    return 0;
}

int cmd_kill() {
    // A refereeing server decides the death; alone, the game does.
    if (!clt_request_death()) {
        // Reached only when clt_request_death returns false, so within this call the local damage
        // and the server's referee never both act.
        player_damage(KILL_DAMAGE);
    }
    return 0;
}

namespace {

// Bots play on the game's own server only.
bool serves() {
    if (extern_is_server == 0) {
        prnte("Error: bots play on a server: start the game with -s to run them\n");
        return false;
    }
    return true;
}

} // namespace

int cmd_addbot() {
    if (!serves()) {
        return 0;
    }
    const char* given = cmd_get_arg(0);
    int skill = 0;
    // An empty argument leaves skill at 0, and srv_add_bot gets that 0; a given skill outside
    // BOT_MIN_SKILL to BOT_MAX_SKILL, such as "9" or "two", is refused before any bot is added.
    if (given[0] != '\0' && !str_to_bounded_int(given, BOT_MIN_SKILL, BOT_MAX_SKILL, &skill)) {
        prnte("Error: a bot's skill is a whole number from %d to %d\n", BOT_MIN_SKILL,
              BOT_MAX_SKILL);
        return 0;
    }
    const int pid = srv_add_bot(skill);
    // A negative pid means srv_add_bot added no bot; 0 or more names the new player.
    if (pid >= 0) {
        prnti("%s joined as player %d\n", srv_name_of(pid), pid);
    } else {
        prnte("Error: no bot joined (the server's output says why)\n");
    }
    return 0;
}

int cmd_removebot() {
    if (!serves()) {
        return 0;
    }
    // A negative result means there was no bot to take out.
    if (srv_remove_bot() < 0) {
        prnte("Error: no bot plays\n");
    }
    return 0;
}
