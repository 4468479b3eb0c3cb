#include "core/states.h"

#include <gtest/gtest.h>

namespace {

TEST(States, FrameTimingFollowsTheClock) {
    extern_current_time = 0;
    extern_fps = 0;
    states_advance_time(1234); // the first frame counts from the clock's start
    EXPECT_EQ(extern_last_time, 0);
    EXPECT_EQ(extern_delta_time, 1234.0f);
    EXPECT_EQ(extern_fps, 0); // 1000 / 1234 truncated
    states_advance_time(1250);
    EXPECT_EQ(extern_last_time, 1234);
    EXPECT_EQ(extern_current_time, 1250);
    EXPECT_EQ(extern_delta_time, 16.0f);
    EXPECT_EQ(extern_fps, 62);
    states_advance_time(1267);
    EXPECT_EQ(extern_fps, 58); // 1000 / 17 = 58.8 truncated
}

TEST(States, AFrameInTheSameMillisecondKeepsTheLastRate) {
    extern_current_time = 500;
    extern_fps = 0;
    states_advance_time(516);
    ASSERT_EQ(extern_fps, 62);
    states_advance_time(516);
    EXPECT_EQ(extern_delta_time, 0.0f);
    EXPECT_EQ(extern_fps, 62);
}

TEST(States, FpsFromDeltaTable) {
    struct {
        float delta;
        int previous;
        int fps;
    } const cases[] = {
        {16.0f, 0, 62}, {1.0f, 0, 1000}, {0.0f, 41, 41}, {1000.0f, 5, 1}, {3000.0f, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(states_fps_from_delta(c.delta, c.previous), c.fps) << c.delta;
    }
}

} // namespace
