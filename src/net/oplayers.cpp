/*
 * Keeps the remote players the client shows: a slot per pid with its prop, socket and team, a
 * count per team, and a playout path per pid. oplayers_add_player loads a body and counts its
 * team. oplayers_update feeds each received state into the pid's path, placing the body at once on
 * the first. oplayers_place samples every path each frame to move the bodies. oplayers_remove
 * unloads the body and clears the path. Every lookup takes a slot as used only while its prop is
 * non-null.
 */
#include "net/oplayers.h"

#include "core/io.h"
#include "core/tick.h"
#include "net/playout.h"
#include "world/loader.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <array>
#include <cstdio>

namespace {

constexpr int NO_SOCKET = -1;

struct oplayers_state {
    std::array<oplayer, OPLAYERS_MAX> players;
    // Starts at 1 for team 0 and 0 for the rest; oplayers_init restores the same values.
    std::array<int32_t, PROT_TEAMS> player_team_count;
    int local_pid;                           // never a remote player
    std::array<playout, OPLAYERS_MAX> paths; // each player's states, played out smoothly
};

oplayers_state state{.players = {}, .player_team_count = {1, 0}, .local_pid = -1, .paths = {}};

bool pid_in_range(int pid) {
    return pid >= 0 && pid < OPLAYERS_MAX;
}

bool team_in_range(int team) {
    return team >= 0 && team < PROT_TEAMS;
}

oplayer& slot(int pid) {
    return state.players[static_cast<std::size_t>(pid)];
}

} // namespace

void oplayers_set_local_pid(int pid) {
    state.local_pid = pid;
}

void oplayers_init() {
    state.players = {};
    state.player_team_count = {1, 0};
    // The paths are emptied so that no old state moves a body added later.
    for (playout& path : state.paths) {
        playout_clear(&path);
    }
}

int oplayers_add_player(int pid, int socket, int team) {
    // The local player is never a remote one; a second info for a known player would lose
    // the first prop.
    if (!pid_in_range(pid) || !team_in_range(team) || pid == state.local_pid ||
        slot(pid).prop != nullptr) {
        // A pid or team out of range, the local pid, or a pid already in use is refused with -1
        // and changes nothing.
        return -1;
    }
    io_out("NEW PLAYER %d\n", pid);
    prop* body =
        proplist_get_by_index(loader_load_asset_new("ENT_OPLAYER", vec3_zero(), PROP_TYPE_OPLAYER));
    if (body == nullptr) {
        io_err("Error: could not generate the player model\n");
        return -1;
    }
    // The slot is filled and its team counted only after the body loaded, so a failed load leaves
    // both as they were.
    oplayer& p = slot(pid);
    p.prop = body;
    p.socket = socket;
    p.team = team;
    p.pid = pid;
    ++state.player_team_count[static_cast<std::size_t>(team)];
    // The team was checked in range above, so it indexes the colour table within bounds.
    body->color = vec3_hex_to_rgb(OPLAYERS_TEAM_COLOR[team]);
    io_out("SOCKET = %d\n", socket);
    return 0;
}

int oplayers_remove(int pid) {
    if (!pid_in_range(pid) || slot(pid).prop == nullptr) {
        return -1;
    }
    oplayer& p = slot(pid);
    io_out("player %d quit\n", pid);
    loader_unload(p.prop);
    p.prop = nullptr;
    // The slot counts as free from its null prop; the socket of 0 is never matched, since the
    // socket lookup checks the prop first.
    p.socket = 0;
    playout_clear(&state.paths[static_cast<std::size_t>(pid)]);
    // The count is lowered with the stored team, before the team is reset.
    --state.player_team_count[static_cast<std::size_t>(p.team)];
    p.team = 0;
    return 0;
}

void oplayers_clear() {
    for (int pid = 0; pid < OPLAYERS_MAX; ++pid) {
        // Empty slots return -1 here and are passed over.
        oplayers_remove(pid);
    }
}

oplayer* oplayers_get_player_info(int pid) {
    if (!pid_in_range(pid) || slot(pid).prop == nullptr) {
        return nullptr;
    }
    return &slot(pid);
}

int oplayers_get_pid_from_socket(int socket) {
    for (int pid = 0; pid < OPLAYERS_MAX; ++pid) {
        // The lowest pid holding the socket wins.
        if (slot(pid).prop != nullptr && slot(pid).socket == socket) {
            return pid;
        }
    }
    return -1;
}

int oplayers_get_socket_from_pid(int pid) {
    const oplayer* p = oplayers_get_player_info(pid);
    return p == nullptr ? NO_SOCKET : p->socket;
}

int oplayers_get_team_from_pid(int pid) {
    const oplayer* p = oplayers_get_player_info(pid);
    return p == nullptr ? -1 : p->team;
}

int oplayers_get_team_count(int team) {
    return team_in_range(team) ? state.player_team_count[static_cast<std::size_t>(team)] : 0;
}

void oplayers_update(const prot_data* d, int i) {
    if (i < 0 || i >= d->count) {
        return;
    }
    const prot_entry& e = d->entries[static_cast<std::size_t>(i)];
    const int pid = e.sender;
    // States of the local pid or of a pid out of range are ignored.
    if (!pid_in_range(pid) || pid == state.local_pid) {
        return;
    }
    prop* body = slot(pid).prop;
    if (body == nullptr) {
        io_out("prop of %d not existing\n", pid);
        return;
    }
    playout& path = state.paths[static_cast<std::size_t>(pid)];
    // The first state places the figure at once; the next ones are played out as drawn.
    if (path.count == 0) {
        prop_reset_pos(body, e.position);
        prop_rotate(body, e.rotation);
    }
    // Each state is stamped with its arrival time on the steady clock, not a time carried by the
    // state.
    playout_push(&path, e.position, e.rotation, tick_steady_ms());
}

void oplayers_place(int64_t now_ms) {
    for (int pid = 0; pid < OPLAYERS_MAX; ++pid) {
        prop* body = slot(pid).prop;
        vec3 position{};
        quat rotation{};
        // When playout_sample gives nothing, the body keeps its place.
        if (body != nullptr && playout_sample(&state.paths[static_cast<std::size_t>(pid)], now_ms,
                                              &position, &rotation)) {
            prop_reset_pos(body, position);
            prop_rotate(body, rotation);
        }
    }
}
