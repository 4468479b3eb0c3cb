/*
 * Checks the collision module's segment queries on props that a PhysicsWorld fixture builds. A
 * query lives in one coll_info: segment sets the origin and the full travel vector, and candidates
 * fills the props list. coll_ray_collide_bbox gathers the solid props whose boxes the segment
 * crosses. coll_point_collide tests the candidates' triangles and keeps the nearest hit through
 * coll_compare_t. t runs along the travel vector, so a wall at x = 3 on a travel of 10 lies at t
 * 0.3.
 */
#include "physics/coll.h"

#include "physics/physics_world.h"
#include "world/prop.h"

#include <gtest/gtest.h>

namespace {

// A closed cube of half size h around c, faces outwards.
triangle_list cube(vec3 c, float h) {
    const vec3 x{h, 0.0f, 0.0f};
    const vec3 y{0.0f, h, 0.0f};
    const vec3 z{0.0f, 0.0f, h};
    return join({quad(vec3_add(c, x), y, z, x),
                 quad(vec3_subtract(c, x), y, z, vec3_multiply_float(x, -1.0f)),
                 quad(vec3_add(c, y), x, z, y),
                 quad(vec3_subtract(c, y), x, z, vec3_multiply_float(y, -1.0f)),
                 quad(vec3_add(c, z), x, y, z),
                 quad(vec3_subtract(c, z), x, y, vec3_multiply_float(z, -1.0f))});
}

// A wall across the x axis at x, facing -x.
triangle_list wall_at(float x) {
    return quad(vec3{x, 0.0f, 0.0f}, vec3{0.0f, 5.0f, 0.0f}, vec3{0.0f, 0.0f, 5.0f},
                vec3{-1.0f, 0.0f, 0.0f});
}

class CollTest : public PhysicsWorld {
  protected:
    void SetUp() override {
        PhysicsWorld::SetUp();
        info = new coll_info{};
        // A nearest_t of 1 admits hits up to the segment's end, and a hit_index of -1 means no hit
        // yet.
        info->nearest_t = 1.0f;
        info->hit_index = -1;
    }
    void TearDown() override {
        delete info;
        PhysicsWorld::TearDown();
    }
    void segment(vec3 origin, vec3 direction) {
        info->origin = origin;
        info->direction = direction;
    }
    // Replaces the whole list in the order given; hit_index counts in that order.
    void candidates(std::initializer_list<prop*> props) {
        info->prop_count = 0;
        for (prop* p : props) {
            info->props[info->prop_count++] = p;
        }
    }
    coll_info* info = nullptr; // large: kept off the stack
};

} // namespace

TEST_F(CollTest, CompareTKeepsTheStrictlyNearest) {
    // The point and t are recorded, and 1 returned, only when t is strictly below nearest_t: 0.5
    // beats 1, a second 0.5 or 0.7 does not, and 0.2 does.
    EXPECT_EQ(coll_compare_t(info, vec3{1.0f, 0.0f, 0.0f}, 0.5f), 1);
    EXPECT_EQ(info->nearest_t, 0.5f);
    EXPECT_EQ(coll_compare_t(info, vec3{2.0f, 0.0f, 0.0f}, 0.5f), 0); // a tie keeps the first
    EXPECT_EQ(coll_compare_t(info, vec3{3.0f, 0.0f, 0.0f}, 0.7f), 0);
    EXPECT_VEC3_NEAR(info->hit_point, (vec3{1.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(coll_compare_t(info, vec3{4.0f, 0.0f, 0.0f}, 0.2f), 1);
    EXPECT_VEC3_NEAR(info->hit_point, (vec3{4.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(info->nearest_t, 0.2f);
}

TEST_F(CollTest, PointCollideFindsTheNearestHitAmongCandidates) {
    prop* far_wall = add_mesh(wall_at(8.0f));
    prop* no_model = add_box_only(wall_at(1.0f));
    prop* near_wall = add_mesh(wall_at(3.0f));
    prop* single = add_mesh({6.0f, -1.0f, -1.0f, 6.0f, 1.0f, 0.0f, 6.0f, -1.0f, 1.0f});
    // The box-only wall at x = 1 would be nearest, at t 0.1, yet the hit is the wall at x = 3,
    // index 2: a prop without a collision model has no triangles tested.
    candidates({far_wall, no_model, near_wall, single});
    segment(vec3{0.0f, 0.0f, 0.0f}, vec3{10.0f, 0.0f, 0.0f});
    ASSERT_EQ(coll_point_collide(info), 1);
    EXPECT_EQ(info->hit_prop, near_wall);
    EXPECT_EQ(info->hit_index, 2);
    EXPECT_FLOAT_EQ(info->nearest_t, 0.3f);
    EXPECT_VEC3_NEAR(info->hit_point, (vec3{3.0f, 0.0f, 0.0f}), 1e-5f);

    // A model of one triangle stops the segment.
    info->nearest_t = 1.0f;
    // Only nearest_t was reset, so hit_prop must be overwritten by the new hit.
    candidates({single});
    ASSERT_EQ(coll_point_collide(info), 1);
    EXPECT_EQ(info->hit_prop, single);
    EXPECT_FLOAT_EQ(info->nearest_t, 0.6f);
}

TEST_F(CollTest, PointCollideTiesAndEarlierHitsAreKept) {
    prop* first = add_mesh(wall_at(4.0f));
    prop* second = add_mesh(wall_at(4.0f));
    candidates({first, second});
    segment(vec3{0.0f, 0.0f, 0.0f}, vec3{10.0f, 0.0f, 0.0f});
    ASSERT_EQ(coll_point_collide(info), 1);
    EXPECT_EQ(info->hit_prop, first);
    EXPECT_EQ(info->hit_index, 0);

    // A crossing farther than what the query already holds still counts as crossed, but
    // records nothing.
    info->nearest_t = 0.1f;
    info->hit_prop = nullptr;
    info->hit_index = -1;
    // Both walls still cross at t 0.4, but 0.4 is not below 0.1.
    EXPECT_EQ(coll_point_collide(info), 1);
    EXPECT_EQ(info->hit_prop, nullptr);
    EXPECT_EQ(info->hit_index, -1);
    EXPECT_EQ(info->nearest_t, 0.1f);
}

TEST_F(CollTest, PointCollideMissLeavesTheQueryAlone) {
    prop* wall = add_mesh(wall_at(4.0f));
    candidates({wall});
    segment(vec3{0.0f, 0.0f, 0.0f}, vec3{3.9f, 0.0f, 0.0f}); // stops short
    EXPECT_EQ(coll_point_collide(info), 0);
    EXPECT_EQ(info->nearest_t, 1.0f);
    EXPECT_EQ(info->hit_prop, nullptr);
    segment(vec3{0.0f, 6.0f, 0.0f}, vec3{10.0f, 0.0f, 0.0f}); // passes above
    EXPECT_EQ(coll_point_collide(info), 0);
    candidates({});
    segment(vec3{0.0f, 0.0f, 0.0f}, vec3{10.0f, 0.0f, 0.0f});
    EXPECT_EQ(coll_point_collide(info), 0);
}

TEST_F(CollTest, BoxPassTestsEveryFaceOfEveryBox) {
    prop* box = add_mesh(cube(vec3{0.0f, 0.0f, 0.0f}, 2.0f));
    // From the centre out through each face alone: every one of the twelve triangles of
    // the box counts.
    const vec3 outwards[] = {{3.0f, 0.5f, 0.3f},    {-3.0f, 0.5f, 0.3f},   {0.5f, 3.0f, 0.3f},
                             {0.5f, -3.0f, 0.3f},   {0.3f, 0.5f, 3.0f},    {0.3f, 0.5f, -3.0f},
                             {3.0f, -0.5f, -0.3f},  {-3.0f, -0.5f, -0.3f}, {-0.5f, 3.0f, -0.3f},
                             {-0.5f, -3.0f, -0.3f}, {-0.3f, -0.5f, 3.0f},  {-0.3f, -0.5f, -3.0f}};
    // prop_count is cleared before each ray and comes back as 1, with the box as its only entry.
    for (const vec3 d : outwards) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        info->prop_count = 0;
        segment(vec3{0.0f, 0.0f, 0.0f}, d);
        ASSERT_EQ(coll_ray_collide_bbox(info), 1);
        EXPECT_EQ(info->prop_count, 1u);
        EXPECT_EQ(info->props[0], box);
    }
    // Staying inside the box crosses none of them.
    info->prop_count = 77;
    segment(vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 1.0f, 1.0f});
    // A miss leaves prop_count at 77: the count is written only when some box is crossed.
    EXPECT_EQ(coll_ray_collide_bbox(info), 0);
    EXPECT_EQ(info->prop_count, 77u);
}

TEST_F(CollTest, BoxPassKeepsSolidPropsWithCollisionModelsInSlotOrder) {
    prop* first = add_mesh(cube(vec3{5.0f, 0.0f, 0.0f}, 1.0f));
    prop* no_model = add_box_only(cube(vec3{10.0f, 0.0f, 0.0f}, 1.0f));
    prop* not_solid = add_mesh(cube(vec3{15.0f, 0.0f, 0.0f}, 1.0f));
    not_solid->solid = 0;
    prop* aside = add_mesh(cube(vec3{20.0f, 10.0f, 0.0f}, 1.0f));
    prop* last = add_mesh(cube(vec3{25.0f, 0.0f, 0.0f}, 1.0f));
    segment(vec3{0.0f, 0.0f, 0.0f}, vec3{30.0f, 0.0f, 0.0f});
    // The segment crosses the cubes at x = 5, 10, 15 and 25, while the one raised to y = 10 lies
    // aside. Only first and last remain, in the order they were added; the box-only prop and the
    // one with solid 0 are left out.
    ASSERT_EQ(coll_ray_collide_bbox(info), 1);
    ASSERT_EQ(info->prop_count, 2u);
    EXPECT_EQ(info->props[0], first);
    EXPECT_EQ(info->props[1], last);
    (void)no_model;
    (void)aside;
}
