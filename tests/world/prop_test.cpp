/*
 * Tests a single prop's allocation, naming, moving, scaling and rotating, and the queries over
 * props in the prop list for overlapping boxes, contained points and solid collision geometry.
 * geometry_prop builds a prop over a collision model and a box with numbered coordinates so each
 * transform can be checked against a formula. PropBoxTest places props with 2 by 2 by 2 boxes in
 * the list and frees them after emptying it. The moving tests show that transform and position
 * change for every prop, while the collision model and box follow only for solid props that have a
 * collision model.
 */
#include "world/prop.h"

#include "resources/bbox.h"
#include "resources/model.h"
#include "rules/world.h"
#include "support/owned.h"
#include "support/vec3_assert.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A prop with hand-made collision geometry: a collision model of three vertices (followed by
// one spare vertex beyond its count) and a box whose floats and corners are numbered.
struct geometry_prop {
    // collision and box are declared before p and a destructor body runs before any member is
    // destroyed, so the prop is deallocated while both still exist.
    std::unique_ptr<model> collision = std::make_unique<model>();
    std::unique_ptr<bbox> box = std::make_unique<bbox>();
    prop* p = nullptr;

    explicit geometry_prop(int solid) {
        prop_allocate(&p);
        p->solid = solid;
        // Twelve floats with a count of nine: the last three are the spare vertex that transforms
        // must leave alone.
        collision->vertices.positions = {1, 2, 3, 4, 5, 6, 7, 8, 9, 99, 99, 99};
        collision->float_counts.positions = 9;
        for (std::size_t i = 0; i < box->vertices.size(); i++) {
            box->vertices[i] = static_cast<float>(i);
        }
        // Box float i holds i and corner i holds (i, -i, 2i), so after a transform box float 4, a
        // y value, should read (4 + d.y) * s.y.
        box->vertex_float_count = BBOX_FLOAT_COUNT;
        for (std::size_t i = 0; i < box->corners.size(); i++) {
            float f = static_cast<float>(i);
            box->corners[i] = vec3{f, -f, 2 * f};
        }
        p->collision_model = collision.get();
        p->bbox = box.get();
    }
    ~geometry_prop() { prop_deallocate(p); }

    // The geometry as it was built, displaced by d and then scaled by s.
    void expect_geometry(vec3 d, vec3 s = vec3{1, 1, 1}) const {
        const std::vector<float>& pos = collision->vertices.positions;
        for (int i = 0; i < 9; i++) {
            // The axis comes from i % 3 and collision float i started at i + 1; with d = (1.5, 2,
            // 2), float 4 should be (5 + 2) * 1 = 7.
            float scale = i % 3 == 0 ? s.x : (i % 3 == 1 ? s.y : s.z);
            float offset = i % 3 == 0 ? d.x : (i % 3 == 1 ? d.y : d.z);
            EXPECT_FLOAT_EQ(pos[i], (static_cast<float>(i + 1) + offset) * scale) << i;
        }
        // Floats past the model's count are not geometry.
        EXPECT_FLOAT_EQ(pos[9], 99.0f);
        for (int i = 0; i < BBOX_FLOAT_COUNT; i++) {
            float scale = i % 3 == 0 ? s.x : (i % 3 == 1 ? s.y : s.z);
            float offset = i % 3 == 0 ? d.x : (i % 3 == 1 ? d.y : d.z);
            // ASSERT stops the helper at the first wrong box float; callers wrap it in
            // ASSERT_NO_FATAL_FAILURE so the test stops as well.
            ASSERT_FLOAT_EQ(box->vertices[i], (static_cast<float>(i) + offset) * scale) << i;
        }
        for (int i = 0; i < 8; i++) {
            float f = static_cast<float>(i);
            EXPECT_FLOAT_EQ(box->corners[i].x, (f + d.x) * s.x) << i;
            EXPECT_FLOAT_EQ(box->corners[i].y, (-f + d.y) * s.y) << i;
            EXPECT_FLOAT_EQ(box->corners[i].z, (2 * f + d.z) * s.z) << i;
        }
    }
};

void expect_translation(const prop* p, vec3 t) {
    // Elements 12, 13 and 14 of the transform hold its translation.
    EXPECT_FLOAT_EQ(p->transform.e[12], t.x);
    EXPECT_FLOAT_EQ(p->transform.e[13], t.y);
    EXPECT_FLOAT_EQ(p->transform.e[14], t.z);
}

TEST(PropTest, AllocateGivesTheDefaults) {
    prop* p = nullptr;
    EXPECT_EQ(prop_allocate(&p), 0);
    ASSERT_NE(p, nullptr);
    const fixture::owned<prop, prop_deallocate> release_p(p);
    EXPECT_EQ(p->index, -1);
    EXPECT_EQ(p->visible, 1);
    EXPECT_EQ(p->solid, 1);
    EXPECT_EQ(p->type, PROP_TYPE_NONE);
    EXPECT_STREQ(p->name.data(), "");
    ASSERT_NE(p->instance_count, nullptr);
    EXPECT_EQ(*p->instance_count, 1u);
    EXPECT_EQ(p->model, nullptr);
    EXPECT_EQ(p->collision_model, nullptr);
    EXPECT_EQ(p->bbox, nullptr);
    EXPECT_EQ(p->texture, nullptr);
    EXPECT_EQ(p->shprogram, nullptr);
    for (int i = 0; i < 16; i++) {
        float identity = i % 5 == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(p->transform.e[i], identity) << i;
        EXPECT_EQ(p->rotation.e[i], identity) << i;
    }
    // The colour defaults to -1 on each channel rather than to black.
    EXPECT_VEC3_FLOAT_EQ(p->color, vec3{-1, -1, -1});
    EXPECT_VEC3_FLOAT_EQ(p->position, vec3{0, 0, 0});
    EXPECT_VEC3_FLOAT_EQ(p->velocity, vec3{0, 0, 0});

    // Every prop has a counter of its own until the loader makes it share one.
    prop* q = nullptr;
    prop_allocate(&q);
    const fixture::owned<prop, prop_deallocate> release_q(q);
    EXPECT_NE(q->instance_count, p->instance_count);
}

TEST(PropTest, TheNameIsACopyCutTo127Characters) {
    prop* p = nullptr;
    prop_allocate(&p);
    char caller[] = "CRATE";
    prop_set_name(p, caller);
    caller[0] = 'X';
    EXPECT_STREQ(p->name.data(), "CRATE");

    std::string longer(300, 'n');
    prop_set_name(p, longer.c_str());
    // 127 characters plus the terminator are kept; the other 173 of the 300 are dropped.
    EXPECT_EQ(std::strlen(p->name.data()), 127u);
    EXPECT_EQ(std::string(p->name.data()), std::string(127, 'n'));
    prop_deallocate(p);
}

TEST(PropTest, MoveCarriesTheCollisionGeometryOnlyForSolidProps) {
    geometry_prop solid(1);
    prop_move(solid.p, vec3{1, 2, 3});
    prop_move(solid.p, vec3{0.5f, 0, -1});
    // Moves add up: (1, 2, 3) + (0.5, 0, -1) = (1.5, 2, 2), and the collision floats and box
    // follow by the same amount.
    expect_translation(solid.p, vec3{1.5f, 2, 2});
    EXPECT_VEC3_FLOAT_EQ(solid.p->position, vec3{1.5f, 2, 2});
    ASSERT_NO_FATAL_FAILURE(solid.expect_geometry(vec3{1.5f, 2, 2}));

    geometry_prop ghost(0);
    prop_move(ghost.p, vec3{1, 2, 3});
    expect_translation(ghost.p, vec3{1, 2, 3});
    EXPECT_VEC3_FLOAT_EQ(ghost.p->position, vec3{1, 2, 3});
    // The non-solid prop's matrix and position move, but its geometry keeps the values it was
    // built with.
    ASSERT_NO_FATAL_FAILURE(ghost.expect_geometry(vec3{0, 0, 0}));
}

TEST(PropTest, MoveLeavesTheBoxOfAPropWithoutCollisionModel) {
    geometry_prop body(1);
    // Without a collision model the solid prop's box stays put through both calls, and reset_pos
    // sets the position outright instead of adding to the earlier (4, 4, 4).
    body.p->collision_model = nullptr;
    prop_move(body.p, vec3{4, 4, 4});
    prop_reset_pos(body.p, vec3{-3, 0, 1});
    EXPECT_VEC3_FLOAT_EQ(body.p->position, vec3{-3, 0, 1});
    ASSERT_NO_FATAL_FAILURE(body.expect_geometry(vec3{0, 0, 0}));
}

TEST(PropTest, ResetPosTwiceToOnePlaceMovesTheGeometryOnce) {
    geometry_prop g(1);
    prop_move(g.p, vec3{1, 1, 1});
    prop_reset_pos(g.p, vec3{4, -2, 6});
    // reset_pos moves the geometry by the difference from the current position, (3, -3, 5) the
    // first time and nothing the second, so the total is (4, -2, 6) and not twice that.
    prop_reset_pos(g.p, vec3{4, -2, 6});
    expect_translation(g.p, vec3{4, -2, 6});
    EXPECT_VEC3_FLOAT_EQ(g.p->position, vec3{4, -2, 6});
    ASSERT_NO_FATAL_FAILURE(g.expect_geometry(vec3{4, -2, 6}));
}

TEST(PropTest, ScaleIsAboutTheWorldOriginAndSetsTheMatrixScale) {
    geometry_prop g(1);
    prop_reset_pos(g.p, vec3{1, 0, 0});
    prop_scale(g.p, vec3{2, 2, 2});
    // Scaling is about the world origin, not the prop: collision float 0 was 1, moved to 2, then
    // doubled to 4.
    ASSERT_NO_FATAL_FAILURE(g.expect_geometry(vec3{1, 0, 0}, vec3{2, 2, 2}));
    EXPECT_FLOAT_EQ(g.p->transform.e[0], 2.0f);
    EXPECT_FLOAT_EQ(g.p->transform.e[5], 2.0f);
    EXPECT_FLOAT_EQ(g.p->transform.e[10], 2.0f);
    // Scaling leaves the translation at (1, 0, 0).
    expect_translation(g.p, vec3{1, 0, 0});

    // The matrix scale is set, not multiplied; a non-solid prop is scaled as well.
    geometry_prop ghost(0);
    prop_scale(ghost.p, vec3{3, 1, 0.5f});
    prop_scale(ghost.p, vec3{3, 1, 0.5f});
    EXPECT_FLOAT_EQ(ghost.p->transform.e[0], 3.0f);
    EXPECT_FLOAT_EQ(ghost.p->transform.e[10], 0.5f);
    // The geometry compounds over the two calls, 3 * 3 = 9 on x and 0.5 * 0.5 = 0.25 on z, while
    // the matrix holds 3 and 0.5.
    ASSERT_NO_FATAL_FAILURE(ghost.expect_geometry(vec3{0, 0, 0}, vec3{9, 1, 0.25f}));
}

TEST(PropTest, RotateTurnsTheRotationMatrixOnly) {
    geometry_prop g(1);
    prop_reset_pos(g.p, vec3{2, 0, 0});
    // 1.5707964 radians is a quarter turn about y; the sign of element 2 depends on the matrix
    // convention, so only its size is checked, and translation and geometry stay as they were.
    prop_rotate(g.p, quat_from_axis_angle(1.5707964f, vec3{0, 1, 0}));
    EXPECT_NEAR(g.p->rotation.e[0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(g.p->rotation.e[2]), 1.0f, 1e-6f);
    expect_translation(g.p, vec3{2, 0, 0});
    ASSERT_NO_FATAL_FAILURE(g.expect_geometry(vec3{2, 0, 0}));
}

// Box tests: props with centred 2 by 2 by 2 boxes placed in the list.
class PropBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { proplist_initialize(); }
    // The list is emptied before the props are freed so it never holds a freed prop.
    void TearDown() override {
        proplist_initialize();
        for (prop* p : made) {
            prop_deallocate(p);
        }
    }
    prop* add(const char* name, vec3 at, int solid = 1) {
        boxes.push_back(std::make_unique<bbox>());
        bbox* b = boxes.back().get();
        bbox_build_centred(b, 2, 2, 2);
        bbox_move(b, at);
        prop* p = nullptr;
        prop_allocate(&p);
        prop_set_name(p, name);
        p->bbox = b;
        p->solid = solid;
        // The slot returned by proplist_add becomes the prop's index, since adding does not set
        // it.
        p->index = proplist_add(p);
        made.push_back(p);
        return p;
    }
    std::vector<std::unique_ptr<bbox>> boxes;
    std::vector<prop*> made;
    std::array<prop*, PROPLIST_CAPACITY> out{};
    // Starts at -1 so each check shows that the call wrote the count.
    int count = -1;
};

TEST_F(PropBoxTest, MovingBoxTestSkipsSkyAndPlayerNamesButNotItself) {
    prop* mover = add("MOVER", vec3{0, 0, 0});
    add("ENV_SKYBOX", vec3{0, 0, 0});
    add("ENT_PLAYER", vec3{0.5f, 0, 0});
    add("GHOST", vec3{0, 0.5f, 0}, 0);
    prop* wall = add("WALL", vec3{1.5f, 0, 0});
    prop* ahead = add("AHEAD", vec3{4.5f, 0, 0});
    add("FAR", vec3{10, 0, 0});

    // The mover's box spans [-1, 1] on each axis and WALL at 1.5 spans [0.5, 2.5], so they
    // overlap. ENV_SKYBOX and ENT_PLAYER overlap but are skipped for their names, GHOST for not
    // being solid, and the mover meets its own box.
    EXPECT_EQ(prop_check_colliding_bboxes(mover, out.data(), &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(out[0], mover);
    EXPECT_EQ(out[1], wall);

    // The box is tested where the velocity takes it.
    mover->velocity = vec3{3, 0, 0};
    // With velocity (3, 0, 0) the tested box spans [2, 4] on x: WALL [0.5, 2.5] and AHEAD [3.5,
    // 5.5] overlap, while the mover's own box at [-1, 1] no longer does.
    EXPECT_EQ(prop_check_colliding_bboxes(mover, out.data(), &count), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(out[0], wall);
    EXPECT_EQ(out[1], ahead);

    mover->velocity = vec3{0, 40, 0};
    // Nothing overlaps, so the call returns 0 and writes a zero count.
    EXPECT_EQ(prop_check_colliding_bboxes(mover, out.data(), &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(PropBoxTest, PointTestTakesEverySolidPropWhateverItsName) {
    prop* sky = add("ENV_SKYBOX", vec3{0, 0, 0});
    prop* player = add("ENT_PLAYER", vec3{0.5f, 0, 0});
    add("GHOST", vec3{0, 0, 0}, 0);
    prop* wall = add("WALL", vec3{1.9f, 0, 0});
    add("FAR", vec3{10, 0, 0});

    // The point lies on box faces: y = 1 and z = -1 bound the sky box, and x = 0.9 is WALL's lower
    // face at 1.9 - 1, so a point on a face counts. Names are not skipped here; only GHOST is left
    // out for not being solid.
    EXPECT_EQ(prop_point_check_colliding_bboxes(vec3{0.9f, 1, -1}, out.data(), &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0], sky);
    EXPECT_EQ(out[1], player);
    EXPECT_EQ(out[2], wall);

    EXPECT_EQ(prop_point_check_colliding_bboxes(vec3{5, 5, 5}, out.data(), &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(PropBoxTest, TheListsSolidsAreItsSolidPropsWithGeometryInSlotOrder) {
    // One triangle of collision geometry, shared by the props that have some.
    model geometry{};
    geometry.vertices.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    geometry.float_counts.positions = 9;
    const auto with_geometry = [&](prop* p) {
        p->collision_model = &geometry;
        return p;
    };
    with_geometry(add("ENV_SKYBOX", vec3{0, 0, 0}));
    with_geometry(add("ENT_PLAYER", vec3{0, 0, 0}));
    with_geometry(add("GHOST", vec3{0, 0, 0}, 0));
    add("BARE", vec3{0, 0, 0}); // a box and no geometry
    with_geometry(add("FIRST", vec3{4, 0, 0}));
    with_geometry(add("SECOND", vec3{-8, 1, 0}));

    rules_world world{};
    world.count = 99; // whatever it held goes
    // Only FIRST and SECOND count: the sky and player names are left out though solid with
    // geometry, GHOST is not solid, and BARE has no collision model.
    prop_list_solids(&world);
    ASSERT_EQ(world.count, 2);
    // The solid points at the model's own float buffer rather than a copy, with the model's float
    // count.
    EXPECT_EQ(world.solids[0].triangles, geometry.vertices.positions.data());
    EXPECT_EQ(world.solids[0].float_count, 9u);
    // lo and hi come from the box: FIRST's 2-wide box at (4, 0, 0) spans (3, -1, -1) to (5, 1, 1).
    EXPECT_VEC3_NEAR(world.solids[0].lo, (vec3{3, -1, -1}), 0.0f);
    EXPECT_VEC3_NEAR(world.solids[0].hi, (vec3{5, 1, 1}), 0.0f);
    EXPECT_VEC3_NEAR(world.solids[1].lo, (vec3{-9, 0, -1}), 0.0f);
    EXPECT_VEC3_NEAR(world.solids[1].hi, (vec3{-7, 2, 1}), 0.0f);
}

TEST_F(PropBoxTest, AnEmptyListMeetsNothing) {
    std::unique_ptr<bbox> b = std::make_unique<bbox>();
    bbox_build_centred(b.get(), 2, 2, 2);
    prop* loose = nullptr;
    prop_allocate(&loose);
    loose->bbox = b.get();
    // loose is never added, so the empty list gives nothing even against a box centred where the
    // point test will look.
    EXPECT_EQ(prop_check_colliding_bboxes(loose, out.data(), &count), 0);
    EXPECT_EQ(count, 0);
    // Reset so the point check is seen to write the count too.
    count = -1;
    EXPECT_EQ(prop_point_check_colliding_bboxes(vec3{0, 0, 0}, out.data(), &count), 0);
    EXPECT_EQ(count, 0);
    prop_deallocate(loose);
}

} // namespace
