/*
 * Keeps the scoreboard from the server's entries and writes its text lines. board_take sends each
 * entry by kind into one module-wide board_state and drops any entry whose values fall outside the
 * wire's bounds; board_reset puts NO_MATCH back. board_seconds_left runs the clock down locally
 * from when it was last told, or counts down the pause once a match is over. board_compose reads
 * that state and the caller's players and writes lines in a fixed order: clock and limit, each
 * team's score, the heading, the sorted player rows, then the result while the match is over.
 */
#include "net/board.h"

#include "net/match.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bounds of the told values, as the wire gives them: anything else is a broken server's.
constexpr int32_t MAX_ROUND_TRIP_SHOWN = 9999;
// The longest time the server may report: the match's ceiling in minutes, in seconds.
constexpr int32_t MAX_SECONDS_LEFT = MATCH_MAX_TIME_LIMIT_MINUTES * 60;
// Integer division truncates the pause to whole seconds.
constexpr int BOARD_PAUSE_SECONDS = MATCH_PAUSE_MS / 1000;

// Before any server word: no match known, no time limit, a draw and all counts zero. board_reset
// restores exactly this.
constexpr board_state NO_MATCH{.known = false,
                               .rows = {},
                               .scores = {},
                               .seconds_left = -1,
                               .told_ms = 0,
                               .frag_limit = 0,
                               .over = false,
                               .winner = MATCH_DRAW,
                               .over_ms = 0};
// One row's columns: the mark of one's own, the name, frags, deaths, round trip.
constexpr const char* ROW_FORMAT = "%c %-20.20s %5d %6d %5d ms";
// Column widths match ROW_FORMAT: %8s spans the row's "%5d ms".
constexpr const char* HEADING_FORMAT = "%c %-20.20s %5s %6s %8s";

board_state board = NO_MATCH;

bool pid_in_range(int pid) {
    return pid >= 0 && pid < PROT_MAX_PLAYERS;
}

// Frags may go down to MATCH_MIN_FRAGS while deaths and scores start at 0; all share the
// MATCH_MAX_COUNT ceiling.
bool count_in_range(int32_t v, int32_t lo) {
    return v >= lo && v <= MATCH_MAX_COUNT;
}

void take_score(const prot_entry& e) {
    // One bad value drops the whole row and keeps the row stored before; an accepted row is marked
    // told.
    if (!pid_in_range(e.player) || !count_in_range(e.frags, MATCH_MIN_FRAGS) ||
        !count_in_range(e.deaths, 0) || e.round_trip < 0 || e.round_trip > MAX_ROUND_TRIP_SHOWN) {
        return;
    }
    board.rows[static_cast<std::size_t>(e.player)] =
        board_row{true, e.frags, e.deaths, e.round_trip};
}

void take_state(const prot_entry& e, int64_t now_ms) {
    // A seconds_left of -1 passes, meaning no time limit.
    if (!count_in_range(e.scores[0], 0) || !count_in_range(e.scores[1], 0) || e.seconds_left < -1 ||
        e.seconds_left > MAX_SECONDS_LEFT || e.frag_limit < 0 ||
        e.frag_limit > MATCH_MAX_FRAG_LIMIT) {
        return;
    }
    // The board counts as known only once a state passes every bound.
    board.known = true;
    board.scores = e.scores;
    board.frag_limit = e.frag_limit;
    // During the pause the server counts the pause down; the board counts it itself.
    if (!board.over) {
        board.seconds_left = e.seconds_left;
        board.told_ms = now_ms;
    }
}

void take_over(const prot_entry& e, int64_t now_ms) {
    // The winner may be MATCH_DRAW or any team below PROT_TEAMS.
    if (e.winner < MATCH_DRAW || e.winner >= PROT_TEAMS || !count_in_range(e.scores[0], 0) ||
        !count_in_range(e.scores[1], 0)) {
        return;
    }
    board.known = true;
    board.over = true;
    board.winner = e.winner;
    board.scores = e.scores;
    // Starts the pause countdown read by board_seconds_left.
    board.over_ms = now_ms;
}

// Clears the result, team scores, frags and deaths, but keeps each row's told flag and round trip.
// The clock stays as last told until the next state entry.
void take_begun() {
    board.over = false;
    board.scores.fill(0);
    for (board_row& r : board.rows) {
        r.frags = 0;
        r.deaths = 0;
    }
}

const board_row& row_of(int pid) {
    // No bounds check: callers pass pids already checked or produced by board_order.
    return board.rows[static_cast<std::size_t>(pid)];
}

// Minutes and seconds: "9:05".
void write_clock(char* out, std::size_t size, int seconds) {
    // 545 seconds gives "9:05".
    std::snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
}

void put(board_lines* out, int* n, int color, const char* text) {
    board_line& l = (*out)[static_cast<std::size_t>(*n)];
    // %s copies the text as data and truncates it to the line's size with a terminating zero; the
    // caller keeps n below BOARD_LINES.
    std::snprintf(l.text.data(), l.text.size(), "%s", text);
    l.color = color;
    ++*n;
}

void compose_clock(int64_t now_ms, board_lines* out, int* n) {
    if (!board.known) {
        // Without a known match only this line is written: no clock and no limit.
        put(out, n, BOARD_PLAIN, "no score is kept: no server referees this game");
        return;
    }
    std::array<char, 32> clock{};
    std::array<char, 16> limit{};
    const int left = board_seconds_left(now_ms);
    // An ended match shows "match over" in place of any remaining time.
    if (board.over) {
        std::snprintf(clock.data(), clock.size(), "match over");
    } else if (left >= 0) {
        std::array<char, 16> minutes_seconds{};
        write_clock(minutes_seconds.data(), minutes_seconds.size(), left);
        std::snprintf(clock.data(), clock.size(), "time left %s", minutes_seconds.data());
    } else {
        std::snprintf(clock.data(), clock.size(), "time left: no limit");
    }
    // A frag limit of 0 is shown as "none".
    if (board.frag_limit > 0) {
        std::snprintf(limit.data(), limit.size(), "%d", board.frag_limit);
    } else {
        std::snprintf(limit.data(), limit.size(), "none");
    }
    std::array<char, BOARD_LINE_SIZE> text{};
    std::snprintf(text.data(), text.size(), "%s    frag limit %s", clock.data(), limit.data());
    put(out, n, BOARD_PLAIN, text.data());
}

void compose_row(const board_players& players, int pid, board_lines* out, int* n) {
    const board_row& r = row_of(pid);
    std::array<char, PROT_NAME_MAX + 1> fallback{};
    const char* name = players.names[static_cast<std::size_t>(pid)];
    if (name == nullptr) {
        // The fallback buffer lives until the row is formatted, so name stays valid through
        // snprintf.
        prot_default_name(pid, fallback.data(), fallback.size());
        name = fallback.data();
    }
    std::array<char, BOARD_LINE_SIZE> text{};
    std::snprintf(text.data(), text.size(), ROW_FORMAT, pid == players.own_pid ? '>' : ' ', name,
                  r.frags, r.deaths, r.round_trip);
    // The line takes the player's team colour; board_order yields only pids whose team is 0 or
    // more.
    put(out, n, players.team[static_cast<std::size_t>(pid)], text.data());
}

void compose_result(int64_t now_ms, board_lines* out, int* n) {
    std::array<char, BOARD_LINE_SIZE> text{};
    // While over, this is the pause's remaining seconds, not the match's.
    const int next = board_seconds_left(now_ms);
    if (board.winner == MATCH_DRAW) {
        std::snprintf(text.data(), text.size(), "a draw, %d to %d: next match in %d s",
                      board.scores[0], board.scores[1], next);
        put(out, n, BOARD_PLAIN, text.data());
        return;
    }
    // With two teams the other team is 1 - winner: 0 gives 1 and 1 gives 0.
    const int loser = 1 - board.winner;
    std::snprintf(text.data(), text.size(), "team %d wins, %d to %d: next match in %d s",
                  board.winner, board.scores[static_cast<std::size_t>(board.winner)],
                  board.scores[static_cast<std::size_t>(loser)], next);
    put(out, n, board.winner, text.data());
}

} // namespace

void board_reset() {
    board = NO_MATCH;
}

const board_state& board_get() {
    return board;
}

void board_take(const prot_entry& e, int64_t now_ms) {
    // now_ms matters only to the state and over entries, which stamp their clocks.
    switch (e.kind) {
    case PROT_SCORE:
        take_score(e);
        break;
    case PROT_MATCH_STATE:
        take_state(e, now_ms);
        break;
    case PROT_MATCH_OVER:
        take_over(e, now_ms);
        break;
    case PROT_MATCH_BEGUN:
        take_begun();
        break;
    default:
        break;
    }
}

void board_forget(int pid) {
    if (pid_in_range(pid)) {
        // An empty row clears told and zeroes frags, deaths and round trip.
        board.rows[static_cast<std::size_t>(pid)] = board_row{};
    }
}

bool board_paused() {
    return board.over;
}

int board_seconds_left(int64_t now_ms) {
    if (board.over) {
        // Truncates: 2999 ms gone counts as 2 seconds.
        const int64_t gone = (now_ms - board.over_ms) / 1000;
        // A now_ms earlier than over_ms makes gone negative, and the clamp keeps the full pause.
        return static_cast<int>(
            std::clamp<int64_t>(BOARD_PAUSE_SECONDS - gone, 0, BOARD_PAUSE_SECONDS));
    }
    if (board.seconds_left < 0) {
        return -1;
    }
    const int64_t gone = (now_ms - board.told_ms) / 1000;
    // Told 120 at 5000 ms and asked at 65000 ms gives 60; from 125000 ms on it stays 0.
    return static_cast<int>(std::clamp<int64_t>(board.seconds_left - gone, 0, board.seconds_left));
}

int board_order(const board_players& players, std::array<int, PROT_MAX_PLAYERS>* pids) {
    int n = 0;
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        // Only pids with a team are collected, in pid order, before sorting; rows never told sort
        // as zero frags and zero deaths.
        if (players.team[static_cast<std::size_t>(pid)] >= 0) {
            (*pids)[static_cast<std::size_t>(n++)] = pid;
        }
    }
    // Frags 5 and deaths 2 sort before frags 5 and deaths 3, which sort before frags 4 and deaths
    // 0. The pid tie-break makes the order total, so equal rows always come out the same way.
    std::sort(pids->begin(), pids->begin() + n, [](int a, int b) {
        const board_row& ra = row_of(a);
        const board_row& rb = row_of(b);
        if (ra.frags != rb.frags) {
            return ra.frags > rb.frags;
        }
        if (ra.deaths != rb.deaths) {
            return ra.deaths < rb.deaths;
        }
        return a < b;
    });
    return n;
}

int board_compose(const board_players& players, int64_t now_ms, board_lines* out) {
    int n = 0;
    compose_clock(now_ms, out, &n);
    for (int team = 0; team < PROT_TEAMS; ++team) {
        std::array<char, BOARD_LINE_SIZE> text{};
        std::snprintf(text.data(), text.size(), "team %d: %d", team,
                      board.scores[static_cast<std::size_t>(team)]);
        // Each team's score line takes that team's colour.
        put(out, &n, team, text.data());
    }
    std::array<char, BOARD_LINE_SIZE> heading{};
    std::snprintf(heading.data(), heading.size(), HEADING_FORMAT, ' ', "name", "frags", "deaths",
                  "ping");
    put(out, &n, BOARD_HEADING, heading.data());
    std::array<int, PROT_MAX_PLAYERS> pids{};
    const int count = board_order(players, &pids);
    for (int i = 0; i < count; ++i) {
        compose_row(players, pids[static_cast<std::size_t>(i)], out, &n);
    }
    if (board.over) {
        // The result line comes last and only while the match is over.
        compose_result(now_ms, out, &n);
    }
    return n;
}
