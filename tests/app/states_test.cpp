/*
 * Checks states_fps_from_delta against a table of frame times and previous readings with the whole
 * frames per second expected.
 */
#include "app/states.h"

#include <gtest/gtest.h>

namespace {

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
