#pragma once

#include "net/prot.h"

#include <cstdint>

struct prop;

// One remote player.
struct oplayer {
    struct prop* prop; // shows this player; null while the slot is free
    int32_t socket;    // the server's connection to this player; -1 on a client
    int32_t team;
    int32_t pid; // the slot's index once it has been used
};

constexpr int OPLAYERS_MAX = PROT_MAX_PLAYERS;
// Packed 0xRRGGBB colour of each team.
constexpr int32_t OPLAYERS_TEAM_COLOR[] = {0xfc0036, 0x63e0f9, 0xa6fc44};

// Empties the table; team 0 holds the local player.
void oplayers_init();
// The local player's pid, which is never a remote player.
void oplayers_set_local_pid(int pid);
// Creates the record and prop of a player; 0, or -1 when the pid is the local one, already
// known or out of range, the team is not 0 or 1, or the prop cannot be made.
int oplayers_add_player(int pid, int socket, int team);
// Removes the player and its prop; 0, or -1 when that slot is free.
int oplayers_remove(int pid);
// Removes every remote player.
void oplayers_clear();
// The record of a known player, or null.
oplayer* oplayers_get_player_info(int pid);
// The lowest known pid whose connection is socket, or -1.
int oplayers_get_pid_from_socket(int socket);
// The connection of a known player, or -1.
int oplayers_get_socket_from_pid(int pid);
// Team of the remote player with that pid, or -1.
int oplayers_get_team_from_pid(int pid);
// Players in the team, the local player included.
int oplayers_get_team_count(int team);
// Takes a player-state entry of d: the sender's first state places its figure at once, the
// next ones are played out smoothly by oplayers_place.
void oplayers_update(const prot_data* d, int i);
// Places every remote figure where its player stood a short delay ago (once a drawn frame;
// now_ms of tick_steady_ms).
void oplayers_place(int64_t now_ms);
