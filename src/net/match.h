#pragma once

#include "net/prot.h"

#include <array>
#include <cstdint>

// The match a refereeing server keeps: every player's frags and deaths, the teams' scores, the
// limits that end it, and the pause between two matches. It sends nothing itself: what changes
// goes to the sinks.

// The defaults of the limits: a team's score, and minutes (0: none).
constexpr int MATCH_DEFAULT_FRAG_LIMIT = 20;
constexpr int MATCH_DEFAULT_TIME_LIMIT_MINUTES = 10;
// The largest limits an option takes.
constexpr int MATCH_MAX_FRAG_LIMIT = 1000;
constexpr int MATCH_MAX_TIME_LIMIT_MINUTES = 1000;
// How long the result shows before the next match starts.
constexpr int MATCH_PAUSE_MS = 10000;
// Counts stay within these, so that no word of a score can read as a mark (0xF000 is 61440).
constexpr int32_t MATCH_MIN_FRAGS = -9999;
constexpr int32_t MATCH_MAX_COUNT = 9999;
static_assert(MATCH_MAX_COUNT < PROT_START_MARK && MATCH_MAX_COUNT < PROT_END_MARK);
// So are the seconds left of the longest match.
static_assert(MATCH_MAX_TIME_LIMIT_MINUTES * 60 < PROT_START_MARK);
// A draw, where a winning team's number would be.
constexpr int MATCH_DRAW = -1;

struct match_limits {
    int frag_limit;    // a team's score that ends the match; 0: none
    int time_limit_ms; // 0: none
};
constexpr match_limits MATCH_DEFAULT_LIMITS{MATCH_DEFAULT_FRAG_LIMIT,
                                            MATCH_DEFAULT_TIME_LIMIT_MINUTES * 60 * 1000};

// The command-line options of the limits, as both programs read them: the option, the field
// it sets, its bounds, and the milliseconds one of its units is.
struct match_option {
    const char* name;
    int match_limits::*field;
    int low;
    int high;
    int scale;
};
constexpr std::array<match_option, 2> MATCH_OPTIONS = {{
    {"--frag-limit", &match_limits::frag_limit, 0, MATCH_MAX_FRAG_LIMIT, 1},
    {"--time-limit", &match_limits::time_limit_ms, 0, MATCH_MAX_TIME_LIMIT_MINUTES, 60 * 1000},
}};

struct match_row {
    bool present;
    int32_t frags;
    int32_t deaths;
};

struct match_sinks {
    // The row of pid changed.
    void (*row)(int pid, const match_row& r);
    // The match ended: winner is a team or MATCH_DRAW.
    void (*over)(int winner, const std::array<int32_t, PROT_TEAMS>& scores);
    // A new match began: every score is 0 and everybody respawns.
    void (*begun)();
};

// A new match with these limits; forgets every row.
void match_start(const match_limits& limits, const match_sinks& sinks);
const match_limits& match_get_limits();
// A player joins with no frags and no deaths; one who leaves keeps no row.
void match_join(int pid);
void match_leave(int pid);
// A death the referee decided: a frag for another player's killer, a suicide (one frag less,
// nobody gains) for a death by one's own rocket or on request. Ignored during the pause.
void match_death(int killer, int killer_team, int victim);
// Game time passes: the time limit, and the end of the pause.
void match_tick(int dt_ms);
// True between the end of a match and the start of the next: nobody fires.
bool match_paused();
const match_row& match_row_of(int pid);
// The teams' scores: every frag their players made in this match, kept when a player leaves.
const std::array<int32_t, PROT_TEAMS>& match_scores();
// Milliseconds left of the match (-1: no time limit); during the pause, of the pause.
int match_ms_left();
