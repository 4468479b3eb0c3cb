/*
 * Tests drive tick_clock the way a game loop would. tick_clock_start records a real time.
 * tick_clock_advance adds the real milliseconds since the last call to an accumulator and returns
 * how many fixed ticks are due. The caller then calls tick_clock_next once per due tick, which
 * takes TICK_MS from the accumulator and advances game_ms and ticks. Blend and wait are read from
 * what is left over.
 */
#include "core/tick.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Real times handed to the clock one after another, and the ticks each advance makes due.
struct advance_case {
    const char* what;
    std::vector<int> real_ms; // the first starts the clock
    std::vector<int> due;     // ticks due at each later time
    int leftover_ms;          // accumulator after running every due tick
};

// Consumes every due tick before returning, as the accumulator and game-time checks expect.
int run(tick_clock* clock, int real_ms) {
    const int due = tick_clock_advance(clock, real_ms);
    for (int i = 0; i < due; ++i) {
        tick_clock_next(clock);
    }
    return due;
}

// Traced with a TICK_MS of 16: the slow case adds 67, 66 and 67 ms, leaving 67, 69 and 72 in the
// accumulator, which is four ticks each and 8 left. The capped cases add at most 250 ms per
// advance, so 5000 ms gives 15 ticks and 10 left.
TEST(TickClock, RunsAsManyWholeTicksAsTheRealTimeHolds) {
    const advance_case cases[] = {
        {"at the cap one frame holds one tick", {1000, 1016, 1032, 1048}, {1, 1, 1}, 0},
        {"a slow machine runs several a frame", {0, 67, 133, 200}, {4, 4, 4}, 8},
        {"a fast machine runs one now and then", {0, 5, 10, 15, 20, 25, 33}, {0, 0, 0, 1, 0, 1}, 1},
        {"a clock going backwards adds nothing", {500, 480, 490, 506}, {0, 0, 1}, 10},
        {"a stall is made up only to 250 ms", {0, 5000}, {15}, 10},
        {"a machine that stays slow owes no more than that", {0, 400, 800, 1200}, {15, 16, 15}, 14},
    };
    for (const advance_case& c : cases) {
        SCOPED_TRACE(c.what);
        tick_clock clock = tick_clock_start(c.real_ms[0]);
        std::vector<int> due;
        for (std::size_t i = 1; i < c.real_ms.size(); ++i) {
            due.push_back(run(&clock, c.real_ms[i]));
        }
        EXPECT_EQ(due, c.due);
        EXPECT_EQ(clock.accumulator_ms, c.leftover_ms);
        int ticks = 0;
        for (int d : due) {
            ticks += d;
        }
        EXPECT_EQ(clock.game_ms, ticks * TICK_MS);
        EXPECT_EQ(static_cast<int>(clock.ticks), ticks);
    }
}

TEST(TickClock, TicksCarryTheirGameTime) {
    tick_clock clock = tick_clock_start(0);
    ASSERT_EQ(tick_clock_advance(&clock, 40), 2);
    const tick_time first = tick_clock_next(&clock);
    const tick_time second = tick_clock_next(&clock);
    EXPECT_EQ(first.now_ms, 16);
    EXPECT_EQ(second.now_ms, 32);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(second.number, 2u);
    EXPECT_EQ(first.dt_ms, 16.0f);
}

TEST(TickClock, BlendAndWaitFollowTheLeftover) {
    struct blend_case {
        int real_ms;
        float blend;
        int wait_ms;
    } const cases[] = {{16, 0.0f, 16}, {20, 0.25f, 12}, {24, 0.5f, 8}, {31, 15.0f / 16.0f, 1}};
    for (const blend_case& c : cases) {
        SCOPED_TRACE(c.real_ms);
        tick_clock clock = tick_clock_start(0);
        run(&clock, c.real_ms);
        EXPECT_FLOAT_EQ(tick_clock_blend(&clock), c.blend);
        EXPECT_EQ(tick_clock_ms_to_next(&clock), c.wait_ms);
    }
}

TEST(TickClock, AnUnstartedClockStartsAtItsFirstAdvance) {
    tick_clock clock{};
    EXPECT_EQ(tick_clock_advance(&clock, 123456), 0);
    EXPECT_EQ(tick_clock_advance(&clock, 123456 + 32), 2);
}

TEST(TickClock, AMillisecondCountThatWrapsKeepsTheTimeBetween) {
    tick_clock clock = tick_clock_start(2147483647 - 8);
    // Subtracting across the wrap gives 17, the distance between the two counts.
    EXPECT_EQ(tick_clock_advance(&clock, -2147483647 - 1 + 8), 1); // 17 ms later, wrapped
    EXPECT_EQ(clock.accumulator_ms, 17);
}

} // namespace
