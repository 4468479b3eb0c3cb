#include "net/playout.h"

#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr quat STILL{0.0f, 0.0f, 0.0f, 1.0f};
// A player running along x at 0.5 a tick.
constexpr float STEP = 0.5f;

struct arrival {
    int tick;      // which state (x = tick * STEP)
    int64_t at_ms; // when it arrived
};

// Draws a frame every 16 ms from first to last; the largest move of the figure between two
// frames, and the distance it strayed from the owner's path (the x axis) at most.
struct drawn {
    float largest_move;
    float last_x;
};

drawn draw(const playout& p, int64_t first, int64_t last) {
    drawn d{0.0f, 0.0f};
    vec3 before{};
    bool has_before = false;
    for (int64_t now = first; now <= last; now += 16) {
        vec3 at{};
        quat q{};
        if (!playout_sample(&p, now, &at, &q)) {
            continue;
        }
        EXPECT_FLOAT_EQ(at.y, 0.0f);
        if (has_before) {
            d.largest_move = std::max(d.largest_move, vec3_distance(at, before));
        }
        before = at;
        has_before = true;
        d.last_x = at.x;
    }
    return d;
}

playout fed(const std::vector<arrival>& arrivals) {
    playout p{};
    playout_clear(&p);
    for (const arrival& a : arrivals) {
        playout_push(&p, vec3{static_cast<float>(a.tick) * STEP, 0.0f, 0.0f}, STILL, a.at_ms);
    }
    return p;
}

TEST(Playout, NoStateNoFigure) {
    playout p{};
    playout_clear(&p);
    vec3 at{};
    quat q{};
    EXPECT_FALSE(playout_sample(&p, 1000, &at, &q));
}

TEST(Playout, BunchedStatesAreSpreadSoTheFigureNeverJumps) {
    // States of a steady runner arriving in bunches of three every 48 ms (a link with jitter),
    // and the same arriving on time: drawn a frame every 16 ms, the figure moves no farther
    // between two frames than the runner does in a tick (on time) or in about two (bunched).
    struct link {
        const char* what;
        int bunch;
        float largest_allowed;
    } const links[] = {{"on time", 1, STEP * 1.01f}, {"bunched by three", 3, STEP * 2.01f}};
    for (const link& l : links) {
        SCOPED_TRACE(l.what);
        std::vector<arrival> arrivals;
        for (int tick = 0; tick < 120; ++tick) {
            const int64_t sent = 1000 + tick * 16;
            arrivals.push_back({tick, sent + (l.bunch - 1 - tick % l.bunch) * 16});
        }
        playout p{};
        playout_clear(&p);
        drawn worst{0.0f, 0.0f};
        std::size_t next = 0;
        vec3 before{};
        bool has_before = false;
        for (int64_t now = 1000; now < 1000 + 130 * 16; now += 16) {
            while (next < arrivals.size() && arrivals[next].at_ms <= now) {
                playout_push(&p, vec3{static_cast<float>(arrivals[next].tick) * STEP, 0, 0}, STILL,
                             arrivals[next].at_ms);
                ++next;
            }
            vec3 at{};
            quat q{};
            if (!playout_sample(&p, now, &at, &q)) {
                continue;
            }
            if (has_before) {
                worst.largest_move = std::max(worst.largest_move, vec3_distance(at, before));
            }
            before = at;
            has_before = true;
        }
        EXPECT_LE(worst.largest_move, l.largest_allowed);
        EXPECT_GE(playout_delay_ms(&p), PLAYOUT_MIN_DELAY_MS);
        EXPECT_LE(playout_delay_ms(&p), PLAYOUT_MAX_DELAY_MS);
        EXPECT_NEAR(before.x, 119 * STEP, 0.01f) << "the figure reached the last state";
    }
}

TEST(Playout, TheDelayCoversTheJitterWithinItsBounds) {
    struct case_ {
        const char* what;
        int late_every;
        int late_by_ms;
        int delay_low;
        int delay_high;
    } const cases[] = {
        {"a steady link", 0, 0, PLAYOUT_MIN_DELAY_MS, PLAYOUT_MIN_DELAY_MS},
        {"states 40 ms late now and then", 10, 40, 40 + 16 - 8, 40 + 16 + 1},
        {"states 300 ms late", 10, 300, PLAYOUT_MAX_DELAY_MS, PLAYOUT_MAX_DELAY_MS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<arrival> arrivals;
        int64_t at = 1000;
        for (int tick = 0; tick < 60; ++tick) {
            at += 16 + (c.late_every > 0 && tick % c.late_every == 5 ? c.late_by_ms : 0);
            arrivals.push_back({tick, at});
        }
        const playout p = fed(arrivals);
        EXPECT_GE(playout_delay_ms(&p), c.delay_low);
        EXPECT_LE(playout_delay_ms(&p), c.delay_high);
    }
}

TEST(Playout, ALongGapHoldsTheLastStateInsteadOfGuessing) {
    std::vector<arrival> arrivals;
    for (int tick = 0; tick < 20; ++tick) {
        arrivals.push_back({tick, 1000 + tick * 16});
    }
    const playout p = fed(arrivals);
    // A second after the last state, the figure stands where that state put it.
    const drawn d = draw(p, 1000 + 20 * 16, 1000 + 20 * 16 + 1000);
    EXPECT_FLOAT_EQ(d.last_x, 19 * STEP);
    EXPECT_LE(d.largest_move, STEP * 1.01f);
}

TEST(Playout, ASenderThatCatchesUpRestartsTheTimeline) {
    // 40 states at once (a sender back from a stall): spread a tick apart they would stand
    // far behind their arrival, so the timeline starts over at the arrival.
    std::vector<arrival> arrivals;
    for (int tick = 0; tick < 40; ++tick) {
        arrivals.push_back({tick, 5000});
    }
    const playout p = fed(arrivals);
    vec3 at{};
    quat q{};
    ASSERT_TRUE(playout_sample(&p, 5000 + 2000, &at, &q));
    EXPECT_FLOAT_EQ(at.x, 39 * STEP);
    EXPECT_LE(p.count, PLAYOUT_STATES);
}

} // namespace
