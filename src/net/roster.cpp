/*
 * Assigns each client connection a pid and a team in one fixed table, with pid 0 kept for the
 * server's own player. roster_init empties it and, when the server plays, counts pid 0 in team 0.
 * roster_add and roster_remove keep team_counts in step with the taken entries, which smaller_team
 * reads to balance the teams.
 */
#include "net/roster.h"

#include <array>

namespace {

constexpr int FIRST_CLIENT_PID = 1;
constexpr int NO_SOCKET = -1;

struct roster_entry {
    bool taken;
    int socket;
    int team;
};

struct roster_state {
    std::array<roster_entry, ROSTER_MAX> entries;
    std::array<int, PROT_TEAMS> team_counts;
    bool server_plays;
};

roster_state roster{};

bool client_pid(int pid) {
    return pid >= FIRST_CLIENT_PID && pid < ROSTER_MAX;
}

roster_entry& entry(int pid) {
    return roster.entries[static_cast<std::size_t>(pid)];
}

// The team with fewer players; team 0 on a tie.
int smaller_team() {
    int best = 0;
    // Only a strictly smaller count replaces best, so ties keep the lower team: counts {2, 2} give
    // team 0, and {3, 2} give team 1.
    for (int t = 1; t < PROT_TEAMS; ++t) {
        if (roster.team_counts[static_cast<std::size_t>(t)] <
            roster.team_counts[static_cast<std::size_t>(best)]) {
            best = t;
        }
    }
    return best;
}

} // namespace

void roster_init(bool server_plays) {
    roster.entries.fill(roster_entry{false, NO_SOCKET, 0});
    roster.team_counts.fill(0);
    roster.server_plays = server_plays;
    if (server_plays) {
        entry(ROSTER_SERVER_PID) = roster_entry{true, NO_SOCKET, 0};
        // With the server counted, the first client finds counts {1, 0} and goes to team 1.
        roster.team_counts[0] = 1;
    }
}

int roster_add(int socket) {
    for (int pid = FIRST_CLIENT_PID; pid < ROSTER_MAX; ++pid) {
        if (!entry(pid).taken) {
            const int team = smaller_team();
            entry(pid) = roster_entry{true, socket, team};
            ++roster.team_counts[static_cast<std::size_t>(team)];
            return pid;
        }
    }
    return -1;
}

int roster_remove(int pid) {
    if (!client_pid(pid) || !entry(pid).taken) {
        return -1;
    }
    --roster.team_counts[static_cast<std::size_t>(entry(pid).team)];
    entry(pid) = roster_entry{false, NO_SOCKET, 0};
    return 0;
}

int roster_socket_of(int pid) {
    return client_pid(pid) && entry(pid).taken ? entry(pid).socket : NO_SOCKET;
}

int roster_pid_of(int socket) {
    for (int pid = FIRST_CLIENT_PID; pid < ROSTER_MAX; ++pid) {
        if (entry(pid).taken && entry(pid).socket == socket) {
            return pid;
        }
    }
    return -1;
}

int roster_team_of(int pid) {
    // Unlike the other lookups, this one accepts pid 0, so the playing server's team is found.
    if (pid < 0 || pid >= ROSTER_MAX || !entry(pid).taken) {
        return -1;
    }
    return entry(pid).team;
}
