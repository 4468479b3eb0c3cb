#include "rules/collision.h"

#include "rules/collision_shapes.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr float GRAVITY_PER_MS = 0.0009f;
constexpr float FRAME_MS = 16.7f;

struct sweep_result {
    int result;
    vec3 position;
    vec3 velocity;
    collision_packet packet;
};

// The velocity with its component along the unit normal n removed.
vec3 along_plane(vec3 v, vec3 n) {
    return vec3_subtract(v, vec3_multiply_float(n, vec3_dot(v, n)));
}

vec3 ramp_normal(float degrees) {
    const double a = 3.141592653589793 * degrees / 180.0;
    return vec3{-static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)), 0.0f};
}

bool is_finite(vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class CollisionTest : public ::testing::Test {
  protected:
    // The gravity step every sweep hands in; floors give it back.
    const float gravity = GRAVITY_PER_MS * FRAME_MS;
    shape_world shapes;
    rules_solid_list candidates{};

    int add_mesh(const triangle_list& triangles) { return shape_world_add(&shapes, triangles); }

    // A packet over the world with the solids as candidates, in the order given.
    collision_packet packet_of(const std::vector<int>& solids) {
        for (std::size_t i = 0; i < solids.size(); ++i) {
            candidates[i] = static_cast<int16_t>(solids[i]);
        }
        collision_packet packet{};
        packet.world = &shapes.world;
        packet.solids = &candidates;
        packet.solid_count = static_cast<int>(solids.size());
        packet.gravity_step = gravity;
        return packet;
    }

    sweep_result sweep(const std::vector<int>& solids, vec3 position, vec3 velocity) {
        sweep_result r{};
        r.packet = packet_of(solids);
        r.position = position;
        r.velocity = velocity;
        r.result = collision_check(&r.packet, &r.position, &r.velocity);
        return r;
    }

    // Two tall walls meeting at x = 30 with 30 degrees between them, open towards -x; each
    // stands wall_angle off the x axis.
    static constexpr double wall_angle = 3.141592653589793 * 15.0 / 180.0;
    int add_closing_walls() {
        const float c = static_cast<float>(std::cos(wall_angle));
        const float s = static_cast<float>(std::sin(wall_angle));
        const vec3 crease{30.0f, 0.0f, 0.0f};
        const vec3 up{0.0f, 20.0f, 0.0f};
        const vec3 half_low{-10.0f * c, 0.0f, -10.0f * s};
        const vec3 half_high{-10.0f * c, 0.0f, 10.0f * s};
        return add_mesh(
            join({quad(vec3_add(crease, half_low), half_low, up, vec3{-s, 0.0f, c}),
                  quad(vec3_add(crease, half_high), half_high, up, vec3{-s, 0.0f, -c})}));
    }
};

} // namespace

TEST_F(CollisionTest, LandingOnAFloorStopsShortAndKeepsOnlyTheHorizontalVelocity) {
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    struct landing {
        vec3 velocity;
    };
    for (const landing& c : {landing{{0.0f, -3.0f, 0.0f}}, landing{{0.3f, -3.0f, 0.4f}}}) {
        SCOPED_TRACE(testing::Message()
                     << "velocity " << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
        const vec3 start{0.0f, 5.0f, 0.0f};
        const sweep_result r = sweep({floor}, start, c.velocity);
        ASSERT_EQ(r.result, 1);
        EXPECT_EQ(r.packet.airborne, 0);
        const vec3 horizontal{c.velocity.x, 0.0f, c.velocity.z};
        EXPECT_VEC3_NEAR(r.velocity, horizontal, 1e-5f);
        // The centre stops 0.02 short of the contact along the movement, then slides.
        const float speed = vec3_length(c.velocity);
        const float travelled = (5.0f - 2.5f) / 3.0f * speed - 0.02f;
        const vec3 base = vec3_add(start, vec3_multiply_float(c.velocity, travelled / speed));
        EXPECT_VEC3_NEAR(r.position, vec3_add(base, horizontal), 1e-4f);
        EXPECT_EQ(r.packet.response_count, 1);
    }
    const sweep_result straight = sweep({floor}, vec3{0.0f, 5.0f, 0.0f}, vec3{0.0f, -3.0f, 0.0f});
    EXPECT_NEAR(straight.position.y, 2.52f, 1e-4f);
}

TEST_F(CollisionTest, WallKeepsOnlyTheVelocityAlongIt) {
    // A wall at x = 10 facing -x.
    const int wall = add_mesh(quad(vec3{10.0f, 0.0f, 0.0f}, vec3{0.0f, 20.0f, 0.0f},
                                   vec3{0.0f, 0.0f, 50.0f}, vec3{-1.0f, 0.0f, 0.0f}));
    const vec3 velocity{4.0f, 0.0f, 2.0f};
    const sweep_result r = sweep({wall}, vec3{5.0f, 0.0f, 0.0f}, velocity);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.packet.airborne, 1);
    EXPECT_VEC3_NEAR(r.velocity, (vec3{0.0f, 0.0f, 2.0f}), 1e-5f);
    EXPECT_NEAR(r.position.x, 7.5f - 0.02f * 4.0f / vec3_length(velocity), 1e-4f);
    EXPECT_NEAR(r.position.y, 0.0f, 1e-5f);
}

TEST_F(CollisionTest, CeilingCountsAsFloorLike) {
    const int ceiling = add_mesh(quad(vec3{0.0f, 10.0f, 0.0f}, vec3{50.0f, 0.0f, 0.0f},
                                      vec3{0.0f, 0.0f, 50.0f}, vec3{0.0f, -1.0f, 0.0f}));
    const sweep_result r = sweep({ceiling}, vec3{0.0f, 5.0f, 0.0f}, vec3{1.0f, 4.0f, 0.0f});
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.packet.airborne, 0);
    EXPECT_VEC3_NEAR(r.velocity, (vec3{1.0f, 0.0f, 0.0f}), 1e-5f);
    EXPECT_LT(r.position.y, 7.5f);
}

TEST_F(CollisionTest, RampsGiveGravityBackOnlyWhenFloorLikeAndFastRisingSlidesAreAirborne) {
    struct ramp_case {
        float degrees;
        vec3 velocity;
        float gap; // start this far from touching, along the ramp's normal
        bool floor_like;
        int airborne;
    };
    const ramp_case cases[] = {
        {30.0f, {0.0f, -3.0f, 0.0f}, 1.0f, true, 0},  // walkable: the slide runs down it
        {60.0f, {0.0f, -3.0f, 0.0f}, 1.0f, false, 1}, // too steep: a wall
        {40.0f, {2.0f, 0.0f, 0.0f}, 1.0f, true, 1},   // walkable, but climbing faster than 0.4
        {40.0f, {0.5f, 0.0f, 0.0f}, 0.1f, true, 0},   // walkable, slow climb
    };
    for (const ramp_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.degrees << " degrees, velocity " << c.velocity.x << " " << c.velocity.y);
        const vec3 n = ramp_normal(c.degrees);
        const int slope = add_mesh(ramp(vec3{0.0f, 0.0f, 0.0f}, c.degrees, 60.0f));
        const vec3 start = vec3_multiply_float(n, 2.5f + c.gap);
        const sweep_result r = sweep({slope}, start, c.velocity);
        ASSERT_EQ(r.result, 1);
        EXPECT_EQ(r.packet.airborne, c.airborne);
        EXPECT_EQ(r.packet.response_count, 1);
        vec3 corrected = c.velocity;
        if (c.floor_like) {
            corrected.y += gravity;
        }
        EXPECT_VEC3_NEAR(r.velocity, along_plane(corrected, n), 1e-4f);
    }
}

TEST_F(CollisionTest, ContactNearerThanTheMarginDoesNotMoveTheBodyButStillSlides) {
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    // Straight down from 0.01 above touching: no advance, nothing left to slide.
    const sweep_result down = sweep({floor}, vec3{0.0f, 2.51f, 0.0f}, vec3{0.0f, -0.5f, 0.0f});
    ASSERT_EQ(down.result, 1);
    EXPECT_NEAR(down.position.y, 2.51f, 1e-6f);
    EXPECT_VEC3_NEAR(down.velocity, (vec3{0.0f, 0.0f, 0.0f}), 1e-5f);

    // At an angle: the response itself stays put, and only the slide moves the body.
    const vec3 start{0.0f, 2.51f, 0.0f};
    const sweep_result slanted = sweep({floor}, start, vec3{0.5f, -0.5f, 0.0f});
    ASSERT_EQ(slanted.result, 1);
    EXPECT_NEAR(slanted.velocity.x, 0.5f, 1e-2f);
    EXPECT_NEAR(slanted.velocity.y, 0.0f, 1e-2f);
    EXPECT_VEC3_NEAR(slanted.position, vec3_add(start, slanted.velocity), 1e-5f);
    EXPECT_EQ(slanted.packet.response_count, 1);
}

TEST_F(CollisionTest, ContactExactlyAtTheMarginStaysFinite) {
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    // 0.02 from touching, moving 0.04 straight down: the margin leaves no advance at all.
    const sweep_result r = sweep({floor}, vec3{0.0f, 2.52f, 0.0f}, vec3{0.0f, -0.04f, 0.0f});
    ASSERT_EQ(r.result, 1);
    EXPECT_TRUE(is_finite(r.position));
    EXPECT_TRUE(is_finite(r.velocity));
    EXPECT_NEAR(r.position.y, 2.52f, 1e-5f);
}

TEST_F(CollisionTest, EqualDistancesKeepTheFirstCandidate) {
    // Two mirrored triangles whose nearest corners (2, 0, 0) and (-2, 0, 0) are met at
    // exactly the same distance. The movement is kept tiny so that one response is all.
    const triangle_list right{2.0f, 0.0f, 0.0f, 3.0f, 0.0f, 1.0f, 3.0f, 0.0f, -1.0f};
    const triangle_list left{-2.0f, 0.0f, 0.0f, -3.0f, 0.0f, -1.0f, -3.0f, 0.0f, 1.0f};
    const int a = add_mesh(right);
    const int b = add_mesh(left);
    const vec3 start{0.0f, 1.5002f, 0.0f};
    const vec3 velocity{0.0f, -0.0004f, 0.0f};

    const sweep_result ab = sweep({a, b}, start, velocity);
    ASSERT_EQ(ab.result, 1);
    EXPECT_VEC3_NEAR(vec3_multiply_float(ab.packet.intersection_point, 2.5f),
                     (vec3{2.0f, 0.0f, 0.0f}), 1e-5f);
    EXPECT_LT(ab.velocity.x, 0.0f); // pushed away from the right-hand corner

    const sweep_result ba = sweep({b, a}, start, velocity);
    ASSERT_EQ(ba.result, 1);
    EXPECT_VEC3_NEAR(vec3_multiply_float(ba.packet.intersection_point, 2.5f),
                     (vec3{-2.0f, 0.0f, 0.0f}), 1e-5f);
    EXPECT_GT(ba.velocity.x, 0.0f);

    // Within one solid the earlier triangle wins the same way.
    const int both = add_mesh(join({left, right}));
    const sweep_result one = sweep({both}, start, velocity);
    ASSERT_EQ(one.result, 1);
    EXPECT_VEC3_NEAR(vec3_multiply_float(one.packet.intersection_point, 2.5f),
                     (vec3{-2.0f, 0.0f, 0.0f}), 1e-5f);
}

TEST_F(CollisionTest, AnEdgeMetBeforeAReachableCornerWins) {
    // The edge x = 1 (z from -2 to 2) passes under the falling sphere; its corner (1, 0, -2)
    // is reachable too, but later. The face lies beside the path.
    const int tri = add_mesh({1.0f, 0.0f, -2.0f, 1.0f, 0.0f, 2.0f, 4.0f, 0.0f, 0.0f});
    const vec3 velocity{0.0f, -4.0f, 0.0f};
    const sweep_result r = sweep({tri}, vec3{0.0f, 5.0f, 0.0f}, velocity);
    ASSERT_EQ(r.result, 1);
    EXPECT_VEC3_NEAR(vec3_multiply_float(r.packet.intersection_point, 2.5f),
                     (vec3{1.0f, 0.0f, 0.0f}), 1e-4f);
    // Touching the edge puts the centre sqrt(2.5^2 - 1) above it; it stops 0.02 higher and
    // slides off along the plane through the edge, away from the triangle.
    const float touch_y = std::sqrt(6.25f - 1.0f);
    const vec3 n = vec3_normalize(vec3{-1.0f, touch_y, 0.0f});
    const vec3 slide = along_plane(vec3{0.0f, velocity.y + gravity, 0.0f}, n);
    EXPECT_VEC3_NEAR(r.velocity, slide, 1e-3f);
    EXPECT_VEC3_NEAR(r.position, vec3_add(vec3{0.0f, touch_y + 0.02f, 0.0f}, slide), 1e-3f);
    EXPECT_EQ(r.packet.airborne, 0);
}

TEST_F(CollisionTest, OnlyTheFirstCornerThatTouchesIsTaken) {
    // A vertical triangle in the plane of the path (no face contact). Corner b = (0, 0.5, 2)
    // is met first (centre at y = 2), corner a = (0, -2.5, 0) later (centre at y = 0); the
    // corners are tried in the order a, b, c and the search ends at the first one that
    // touches, so the body goes on to a. No edge is met inside its segment.
    const int tri = add_mesh({0.0f, -2.5f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, -2.5f, 3.0f});
    const sweep_result r = sweep({tri}, vec3{0.0f, 5.0f, 0.0f}, vec3{0.0f, -6.0f, 0.0f});
    ASSERT_EQ(r.result, 1);
    EXPECT_VEC3_NEAR(vec3_multiply_float(r.packet.intersection_point, 2.5f),
                     (vec3{0.0f, -2.5f, 0.0f}), 1e-4f);
    EXPECT_NEAR(r.position.y, 0.02f, 1e-4f);
    EXPECT_EQ(r.packet.airborne, 0);
}

TEST_F(CollisionTest, SlideChainStopsAfterFiveResponses) {
    // Two tall walls closing in at x = 30 with 30 degrees between them: each slide along one
    // runs on into the other, a little shorter every time.
    const int walls = add_closing_walls();
    const vec3 start{12.0f, 0.0f, 0.0f};
    const vec3 velocity{9.0f, 0.0f, 0.5f};

    const sweep_result first = sweep({walls}, start, velocity);
    ASSERT_EQ(first.result, 1);
    EXPECT_EQ(first.packet.response_count, 5);
    // Stopped by the limit, not because the slide ran out.
    EXPECT_GT(vec3_length(first.velocity), 0.0005f);
    EXPECT_TRUE(is_finite(first.position));
    EXPECT_LT(first.position.x, 30.0f - 2.5f / static_cast<float>(std::sin(wall_angle)));

    // The same packet handed in again, after a call that touched nothing: the count is the
    // call's own and the next chain gets its five responses again, to the same place.
    collision_packet packet = first.packet;
    vec3 position{12.0f, 50.0f, 0.0f}; // above the walls
    vec3 moving{0.0f, 1.0f, 0.0f};
    EXPECT_EQ(collision_check(&packet, &position, &moving), 0);
    EXPECT_EQ(packet.response_count, 0);
    position = start;
    moving = velocity;
    ASSERT_EQ(collision_check(&packet, &position, &moving), 1);
    EXPECT_EQ(packet.response_count, 5);
    EXPECT_VEC3_NEAR(position, first.position, 0.0f);
    EXPECT_VEC3_NEAR(moving, first.velocity, 0.0f);
}

TEST_F(CollisionTest, OneTriangleSolidCollides) {
    const int tri = add_mesh({-50.0f, 0.0f, -50.0f, -50.0f, 0.0f, 50.0f, 50.0f, 0.0f, 0.0f});
    const sweep_result r = sweep({tri}, vec3{0.0f, 5.0f, 0.0f}, vec3{0.0f, -3.0f, 0.0f});
    ASSERT_EQ(r.result, 1);
    EXPECT_NEAR(r.position.y, 2.52f, 1e-4f);
}

TEST_F(CollisionTest, OnlyWholeTrianglesOfTheSolidAreRead) {
    // 9 floats of a triangle far away, then 5 floats that would reach under the sphere.
    triangle_list floats{100.0f, 0.0f, 100.0f, 100.0f, 0.0f, 101.0f, 101.0f, 0.0f, 100.0f};
    for (float f : {-50.0f, 0.0f, -50.0f, -50.0f, 0.0f}) {
        floats.push_back(f);
    }
    const int p = add_mesh(floats);
    const sweep_result r = sweep({p}, vec3{0.0f, 5.0f, 0.0f}, vec3{0.0f, -3.0f, 0.0f});
    EXPECT_EQ(r.result, 0);
    EXPECT_VEC3_NEAR(r.position, (vec3{0.0f, 2.0f, 0.0f}), 0.0f);
}

TEST_F(CollisionTest, DegenerateTriangleHasNoFaceButItsEdgesStillCount) {
    // Three corners on one line across the path, below the sphere: no plane, so no face
    // contact, but the middle of the edge a-b is met.
    const int line = add_mesh({-5.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f});
    const sweep_result hit = sweep({line}, vec3{0.0f, 5.0f, 1.0f}, vec3{0.0f, -3.0f, 0.0f});
    ASSERT_EQ(hit.result, 1);
    EXPECT_VEC3_NEAR(vec3_multiply_float(hit.packet.intersection_point, 2.5f),
                     (vec3{0.0f, 0.0f, 0.0f}), 1e-4f);
    EXPECT_TRUE(is_finite(hit.position));
    EXPECT_TRUE(is_finite(hit.velocity));
    EXPECT_GT(hit.position.z, 1.0f); // pushed off the line

    // Zero-area triangles whose corners and edges stay out of reach give no contact, even
    // where a plane through them would be crossed.
    for (const triangle_list& degenerate :
         {triangle_list{10.0f, 0.0f, -5.0f, 10.0f, 0.0f, 0.0f, 10.0f, 0.0f, 5.0f},
          triangle_list{4.0f, 0.0f, 4.0f, 4.0f, 0.0f, 4.0f, 4.0f, 0.0f, 4.0f}}) {
        const int p = add_mesh(degenerate);
        const sweep_result miss = sweep({p}, vec3{0.0f, 5.0f, 0.0f}, vec3{0.0f, -10.0f, 0.0f});
        EXPECT_EQ(miss.result, 0);
        EXPECT_VEC3_NEAR(miss.position, (vec3{0.0f, -5.0f, 0.0f}), 0.0f);
        EXPECT_VEC3_NEAR(miss.velocity, (vec3{0.0f, -10.0f, 0.0f}), 0.0f);
    }
}

TEST_F(CollisionTest, NothingToHitAdvancesByTheWholeVelocity) {
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    const int no_triangles = shape_world_add_box_only(&shapes, floor_quad(4.0f, 50.0f));
    struct free_case {
        const char* what;
        std::vector<int> solids;
        vec3 start;
        vec3 velocity;
    };
    const free_case cases[] = {
        {"no candidates", {}, {0.0f, 5.0f, 0.0f}, {0.0f, -3.0f, 0.0f}},
        {"solid without triangles", {no_triangles}, {0.0f, 5.0f, 0.0f}, {0.0f, -3.0f, 0.0f}},
        {"floor out of reach", {floor}, {0.0f, 9.0f, 0.0f}, {0.3f, -3.0f, 0.0f}},
        {"moving parallel above", {floor}, {0.0f, 2.6f, 0.0f}, {5.0f, 0.0f, 0.0f}},
        {"zero movement inside the floor's band", {floor}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const free_case& c : cases) {
        SCOPED_TRACE(c.what);
        const sweep_result r = sweep(c.solids, c.start, c.velocity);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.packet.response_count, 0);
        EXPECT_VEC3_NEAR(r.position, vec3_add(c.start, c.velocity), 0.0f);
        EXPECT_VEC3_NEAR(r.velocity, c.velocity, 0.0f);
    }
}

TEST_F(CollisionTest, OnlyTheCandidatesCount) {
    // The floor is in the world but not among the candidates: nothing stops the sphere.
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    const int far_wall = add_mesh(quad(vec3{100.0f, 0.0f, 0.0f}, vec3{0.0f, 20.0f, 0.0f},
                                       vec3{0.0f, 0.0f, 50.0f}, vec3{-1.0f, 0.0f, 0.0f}));
    const vec3 start{0.0f, 5.0f, 0.0f};
    const vec3 velocity{0.0f, -3.0f, 0.0f};
    EXPECT_EQ(sweep({far_wall}, start, velocity).result, 0);
    EXPECT_EQ(sweep({far_wall, floor}, start, velocity).result, 1);
}

TEST_F(CollisionTest, PushOutLeavesTheSphereJustShortOfTouching) {
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    // A wall facing -x at x = 10, standing on the floor.
    const int wall = add_mesh(quad(vec3{10.0f, 10.0f, 0.0f}, vec3{0.0f, 10.0f, 0.0f},
                                   vec3{0.0f, 0.0f, 50.0f}, vec3{-1.0f, 0.0f, 0.0f}));
    struct push_case {
        const char* what;
        std::vector<int> solids;
        vec3 start;
        int moved;
        vec3 out;
    };
    const float r = 2.52f * 0.70710678f;
    const push_case cases[] = {
        {"into a face", {floor}, {0.0f, 1.0f, 0.0f}, 1, {0.0f, 2.52f, 0.0f}},
        {"from below the face", {floor}, {0.0f, -1.0f, 0.0f}, 1, {0.0f, -2.52f, 0.0f}},
        {"over an edge", {floor}, {51.0f, 1.0f, 0.0f}, 1, {50.0f + r, r, 0.0f}},
        {"touching is not inside", {floor}, {0.0f, 2.5001f, 0.0f}, 0, {0.0f, 2.5001f, 0.0f}},
        {"floor and wall, deepest first",
         {floor, wall},
         {8.0f, 2.0f, 0.0f},
         1,
         {7.48f, 2.52f, 0.0f}},
        {"inside a solid that is no candidate", {wall}, {0.0f, 1.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}},
    };
    for (const push_case& c : cases) {
        SCOPED_TRACE(c.what);
        collision_packet packet = packet_of(c.solids);
        vec3 position = c.start;
        EXPECT_EQ(collision_push_out(&packet, &position), c.moved);
        EXPECT_VEC3_NEAR(position, c.out, 1e-4f);
    }
}

TEST_F(CollisionTest, SphereInsideMayLeaveFreelyButNotGoDeeper) {
    const int floor = add_mesh(floor_quad(0.0f, 50.0f));
    const vec3 sunk{0.0f, 2.0f, 0.0f}; // 0.5 into the floor
    // Leaving (up, or up and sideways): no contact at all, the whole movement is made.
    for (const vec3 velocity : {vec3{0.0f, 1.0f, 0.0f}, vec3{0.7f, 0.2f, 0.0f}}) {
        const sweep_result r = sweep({floor}, sunk, velocity);
        EXPECT_EQ(r.result, 0);
        EXPECT_VEC3_NEAR(r.position, vec3_add(sunk, velocity), 1e-6f);
    }
    // Going deeper: held where it is on the way out and left to slide along the floor, as
    // when standing on it.
    const sweep_result deeper = sweep({floor}, sunk, vec3{1.0f, -1.0f, 0.0f});
    ASSERT_EQ(deeper.result, 1);
    EXPECT_EQ(deeper.packet.airborne, 0);
    EXPECT_VEC3_NEAR(deeper.velocity, (vec3{1.0f, 0.0f, 0.0f}), 1e-5f);
    EXPECT_VEC3_NEAR(deeper.position, (vec3{1.0f, 2.0f, 0.0f}), 1e-5f);
}

TEST_F(CollisionTest, ReachCoversEveryResponseOfACall) {
    // Five responses, each moving at most its movement, each slide at most that movement
    // with the gravity step given back.
    EXPECT_NEAR(collision_reach(vec3{0.3f, 0.0f, 0.4f}, 0.01f), 5 * 0.5f + 10 * 0.01f, 1e-6f);
    EXPECT_EQ(collision_reach(vec3{0.0f, 0.0f, 0.0f}, 0.0f), 0.0f);
    // The slide chain of the closing walls moves no farther than that.
    const int walls = add_closing_walls();
    const vec3 start{12.0f, 0.0f, 0.0f};
    const vec3 velocity{9.0f, 0.0f, 0.5f};
    const sweep_result r = sweep({walls}, start, velocity);
    ASSERT_EQ(r.packet.response_count, 5);
    EXPECT_LE(vec3_distance(r.position, start), collision_reach(velocity, gravity));
}
