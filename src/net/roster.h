#pragma once

#include "net/prot.h"

// The server's table of who plays: a pid and a team for each client connection. Pid 0 is the
// server's own and never given to a client; a game server plays as pid 0 in team 0, a
// dedicated server is nobody.

constexpr int ROSTER_MAX = PROT_MAX_PLAYERS;
constexpr int ROSTER_SERVER_PID = 0;

// Empties the table; server_plays: the server's own player counts in team 0.
void roster_init(bool server_plays);
// The lowest free pid from 1 to 19 for the connection, in the team with fewer players (team 0
// on a tie); the pid, or -1 when none is free.
int roster_add(int socket);
// Frees the pid; 0, or -1 when it was not taken.
int roster_remove(int pid);
// The pid of a connection, or -1.
int roster_pid_of(int socket);
// The connection of a client's pid, or -1.
int roster_socket_of(int pid);
// The team of a taken pid (the server's own included when it plays), or -1.
int roster_team_of(int pid);
