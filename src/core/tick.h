#pragma once

#include <cstdint>

// The game's rules advance in fixed ticks of game time, apart from drawing. Real time is added
// to an accumulator and spent in whole ticks; after a stall at most TICK_CATCH_UP_MS is made
// up at once, so a machine that cannot keep up plays slower instead of falling further behind.

// One tick of game time, in milliseconds: the 16 ms frame the timer has always asked for.
constexpr int TICK_MS = 16;
// The most real time one advance takes into account; the rest of a longer stall is dropped.
constexpr int TICK_CATCH_UP_MS = 250;

// The time of one tick, handed down to every rule that runs in it.
struct tick_time {
    int now_ms;      // game time at the end of this tick
    float dt_ms;     // the tick's length: TICK_MS
    uint32_t number; // 1 for the first tick
};

struct tick_clock {
    int game_ms;        // game time of the last tick run
    int accumulator_ms; // real time not yet spent in ticks
    int last_real_ms;   // the real time of the last advance
    uint32_t ticks;     // ticks run so far
    bool started;
};

// A clock at game time 0 that counts real time from real_ms on.
tick_clock tick_clock_start(int real_ms);
// Adds the real time since the last advance (at most TICK_CATCH_UP_MS); the number of whole
// ticks now due. A clock going backwards adds nothing.
int tick_clock_advance(tick_clock* clock, int real_ms);
// Spends one tick's worth of the accumulator and returns that tick's time.
tick_time tick_clock_next(tick_clock* clock);
// How far the real time has gone from the last tick towards the next, 0 to 1: the picture is
// drawn that far between the last two ticks.
float tick_clock_blend(const tick_clock* clock);
// Milliseconds of real time until the next tick is due (at least 1).
int tick_clock_ms_to_next(const tick_clock* clock);
// Milliseconds of a steady clock (never set back), for what is timed on arrival.
int64_t tick_steady_ms();
// Microseconds of the same clock, for what takes a fraction of a tick (drawing a frame).
int64_t tick_steady_us();
