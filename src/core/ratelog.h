#pragma once

#include <cstddef>
#include <cstdint>

// Lines that outside input can cause (a peer's broken bundles, refused connections) are
// printed at most once a RATELOG_INTERVAL_MS for each source and kind; the ones held back are
// counted and told with the next line, or by ratelog_flush: "... (and 262,143 more)".

constexpr int64_t RATELOG_INTERVAL_MS = 1000;

struct ratelog {
    int64_t last_ms = 0; // when the last line was printed
    int64_t held = 0;    // occurrences held back since then
    bool printed = false;
};

// Counts count occurrences at now_ms (a steady clock). True when a line is due: *held then
// holds the occurrences to tell as "(and N more)" (0: none), and they count as told.
bool ratelog_take(ratelog* r, int64_t now_ms, int64_t count, int64_t* held);
// Occurrences held back for at least the interval (or at all, when force), to be told now
// with a line of their own; 0 when nothing is to be told. They count as told.
int64_t ratelog_flush(ratelog* r, int64_t now_ms, bool force);
// " (and N more)" with thousands separators, or "" for 0.
void ratelog_suffix(int64_t held, char* out, std::size_t size);

// Whole seconds in a row (of a steady clock) in which something happened: a peer refused,
// a connection held back.
struct streak {
    int64_t second = 0; // the last second it happened in
    int in_a_row = 0;   // seconds in a row, that one included
};
// Notes an occurrence at now_ms; the seconds in a row so far, this one's included.
int streak_note(streak* s, int64_t now_ms);
