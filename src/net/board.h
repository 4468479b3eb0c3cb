#pragma once

#include "net/prot.h"

#include <array>
#include <cstdint>

// The match as a refereeing server tells it, kept by the game for its scoreboard: every
// player's frags, deaths and round trip, the teams' scores, the time left, the frag limit and
// the result of a match that ended. It sends nothing and draws nothing.

struct board_row {
    bool told; // the server sent this player's row
    int32_t frags;
    int32_t deaths;
    int32_t round_trip; // milliseconds
};

struct board_state {
    bool known; // a server keeps a match: it told its state
    std::array<board_row, PROT_MAX_PLAYERS> rows;
    std::array<int32_t, PROT_TEAMS> scores;
    int32_t seconds_left; // as told: -1 without a time limit
    int64_t told_ms;      // when it was told, so the clock runs down between two bundles
    int32_t frag_limit;   // 0: none
    bool over;            // the match ended: the result shows until the next one begins
    int32_t winner;       // a team, or -1 for a draw
    int64_t over_ms;      // when it ended
};

// Who plays, as the game knows it: the board shows these players' rows.
struct board_players {
    int own_pid;
    std::array<int, PROT_MAX_PLAYERS> team;          // -1: nobody plays under that pid
    std::array<const char*, PROT_MAX_PLAYERS> names; // null: "player N"
};

// The scoreboard's lines: the match's clock and limit, the two teams' scores, the heading,
// a row per player and the result.
constexpr int BOARD_LINES = 4 + PROT_MAX_PLAYERS + 1;
constexpr int BOARD_LINE_SIZE = 64;
// What colours a line: a team's, or none of them.
constexpr int BOARD_PLAIN = -1;
constexpr int BOARD_HEADING = -2;

struct board_line {
    std::array<char, BOARD_LINE_SIZE> text;
    int color; // a team, BOARD_PLAIN or BOARD_HEADING
};

using board_lines = std::array<board_line, BOARD_LINES>;

// Forgets the match (a new connection, or none).
void board_reset();
const board_state& board_get();
// Takes the server's word: a score, the match's state, its end or a new match (other kinds
// change nothing). Values out of the wire's bounds are ignored.
void board_take(const prot_entry& e, int64_t now_ms);
// A player left: its row goes.
void board_forget(int pid);
// Between the end of a match and the start of the next: nobody fires.
bool board_paused();
// Whole seconds left of the match (-1: no time limit), or, after its end, of the pause.
int board_seconds_left(int64_t now_ms);
// The pids of the players in order: most frags first, then fewest deaths, then pid.
int board_order(const board_players& players, std::array<int, PROT_MAX_PLAYERS>* pids);
// The scoreboard's lines as they stand at now_ms; the number written.
int board_compose(const board_players& players, int64_t now_ms, board_lines* out);
