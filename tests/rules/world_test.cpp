// The world as the rules read it: which solids a box or a segment reaches, allowing for what
// a model may stick out of its box, and the nearest triangle a segment crosses.

#include "rules/world.h"

#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

TEST(RulesWorld, ABoxReachesTheSolidsWithinItsGrowthAndTheSlack) {
    // A mover's box 0..2 on every axis, grown by what its step can reach.
    const vec3 lo{0, 0, 0};
    const vec3 hi{2, 2, 2};
    struct {
        const char* what;
        vec3 solid_lo, solid_hi;
        float grow;
        bool expected;
    } const cases[] = {
        {"gap on +x within the growth", {2.5f, 0, 0}, {4, 2, 2}, 0.5f, true},
        {"gap on +x within growth and slack",
         {2.5f, 0, 0},
         {4, 2, 2},
         0.5f - RULES_BOX_SLACK + 0.001f,
         true},
        {"gap on +x beyond both", {2.5f, 0, 0}, {4, 2, 2}, 0.5f - RULES_BOX_SLACK - 0.01f, false},
        {"gap on -y within it", {0, -3, 0}, {2, -0.25f, 2}, 0.25f, true},
        {"gap on -z beyond it", {0, 0, -3}, {2, 2, -0.5f}, 0.25f, false},
        {"touching with no growth", {2, 0, 0}, {4, 2, 2}, 0.0f, true},
        {"NaN growth", {0, 0, 0}, {2, 2, 2}, NAN_F, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rules_world w{};
        rules_world_add(&w, rules_solid{vec3{-9, -9, -9}, vec3{-8, -8, -8}, nullptr, 0});
        rules_world_add(&w, rules_solid{c.solid_lo, c.solid_hi, nullptr, 0});
        rules_solid_list found{};
        const int n = rules_world_near(w, lo, hi, c.grow, &found);
        ASSERT_EQ(n, c.expected ? 1 : 0);
        if (c.expected) {
            EXPECT_EQ(found[0], 1);
        }
    }
}

TEST(RulesWorld, ASegmentMeetsABoxAnywhereAlongIt) {
    const vec3 lo{4, -1, -1}; // a thin wall across +x
    const vec3 hi{4.05f, 1, 1};
    struct {
        const char* what;
        vec3 start, end;
        float grow;
        bool expected;
    } const cases[] = {
        {"crosses the thin wall", {3.5f, 0, 0}, {4.7f, 0, 0}, 0.0f, true},
        {"crosses it backwards", {4.7f, 0, 0}, {3.5f, 0, 0}, 0.0f, true},
        {"ends inside", {3.5f, 0, 0}, {4.02f, 0, 0}, 0.0f, true},
        {"starts inside", {4.02f, 0, 0}, {6, 0, 0}, 0.0f, true},
        {"stops short", {3, 0, 0}, {3.99f, 0, 0}, 0.0f, false},
        {"stops short within the growth", {3, 0, 0}, {3.95f, 0, 0}, 0.1f, true},
        {"passes beside it", {3.5f, 1.2f, 0}, {4.7f, 1.2f, 0}, 0.0f, false},
        {"diagonal through a corner", {3.9f, 0.9f, 0}, {4.1f, 1.1f, 0}, 0.0f, true},
        {"diagonal missing the corner", {3.9f, 1.05f, 0}, {4.1f, 1.25f, 0}, 0.0f, false},
        {"along the wall inside it", {4.02f, -2, 0}, {4.02f, 2, 0}, 0.0f, true},
        {"along the wall outside it", {4.1f, -2, 0}, {4.1f, 2, 0}, 0.0f, false},
        {"a point inside", {4.02f, 0, 0}, {4.02f, 0, 0}, 0.0f, true},
        {"a point outside", {5, 0, 0}, {5, 0, 0}, 0.0f, false},
        {"NaN end", {3.5f, 0, 0}, {NAN_F, 0, 0}, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rules_segment_meets_box(lo, hi, c.start, c.end, c.grow), c.expected);
    }
}

// A square of two triangles at x, facing the segment, and its box.
struct wall {
    std::vector<float> triangles;
    rules_solid solid(float x) {
        triangles = {x, -1, -1, x, 1, -1, x, 1, 1, x, -1, -1, x, 1, 1, x, -1, 1};
        return rules_solid{vec3{x, -1, -1}, vec3{x, 1, 1}, triangles.data(),
                           static_cast<uint32_t>(triangles.size())};
    }
};

TEST(RulesWorld, ASegmentStopsAtTheNearestTriangleAndTiesKeepTheEarlierSolid) {
    wall far;
    wall near;
    wall same;
    rules_world w{};
    rules_world_add(&w, far.solid(6));
    rules_world_add(&w, near.solid(4));
    rules_world_add(&w, same.solid(4));
    const rules_hit hit = rules_world_segment(w, vec3{0, 0, 0}, vec3{10, 0, 0});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.solid, 1);
    EXPECT_FLOAT_EQ(hit.t, 0.4f);
    EXPECT_VEC3_NEAR(hit.point, (vec3{4, 0, 0}), 1e-5f);

    // A step that stops 0.05 short of the wall crosses no triangle; one past a wall as thin as
    // nothing does.
    EXPECT_FALSE(rules_world_segment(w, vec3{3, 0, 0}, vec3{3.95f, 0, 0}).hit);
    EXPECT_TRUE(rules_world_segment(w, vec3{3.5f, 0, 0}, vec3{4.7f, 0, 0}).hit);
    // Beside every wall, and in an empty world.
    EXPECT_FALSE(rules_world_segment(w, vec3{0, 3, 0}, vec3{10, 3, 0}).hit);
    EXPECT_FALSE(rules_world_segment(rules_world{}, vec3{0, 0, 0}, vec3{10, 0, 0}).hit);
}

TEST(RulesWorld, AFullWorldTakesNoMoreSolids) {
    rules_world w{};
    for (int i = 0; i < RULES_WORLD_CAPACITY; ++i) {
        ASSERT_TRUE(rules_world_add(&w, rules_solid{}));
    }
    EXPECT_FALSE(rules_world_add(&w, rules_solid{}));
    EXPECT_EQ(w.count, RULES_WORLD_CAPACITY);
}

} // namespace
