// How loud the game's effects are chosen from what happened.

#include "app/sfx.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Each case bounds sfx_landing_gain for one speed, with inclusive low and high limits; equal
// limits demand that exact gain, so a settle and a rising speed must give 0.
TEST(SfxLanding, TheThudGrowsWithTheFallAndASettleIsSilent) {
    struct landing_case {
        const char* what;
        float speed; // units per tick
        float low;
        float high;
    };
    const std::vector<landing_case> cases{
        {"a settle on a ramp", 0.05f, 0.0f, 0.0f},
        {"rising (never a landing)", -0.3f, 0.0f, 0.0f},
        {"a hop (the jump's own speed)", 0.35f, 0.2f, 0.3f},
        {"a fall from 50 units", 1.2f, 0.75f, 0.85f},
        {"the fastest fall", 2.95f, 1.0f, 1.0f},
    };
    for (const landing_case& c : cases) {
        SCOPED_TRACE(c.what);
        const float gain = sfx_landing_gain(c.speed);
        EXPECT_GE(gain, c.low);
        EXPECT_LE(gain, c.high);
    }
    // The ranges alone would allow a flat gain from a hop to a faster fall; this strict comparison
    // makes the thud grow.
    EXPECT_LT(sfx_landing_gain(0.35f), sfx_landing_gain(0.8f));
    EXPECT_EQ(sfx_landing_gain(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

} // namespace
