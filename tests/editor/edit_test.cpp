#include "editor/edit.h"

#include "editor/hand_props.h"
#include "math/vec3.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/gl_context.h"
#include "support/projectiles.h"
#include "support/vec3_assert.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using hand_props::camera_place;
using hand_props::camera_turn_to;

using fixture::captured_output;

// Where a handle or prop lands after a grab or drag: the ray and axis arithmetic in single
// precision leaves about a thousandth.
constexpr float TOLERANCE = 1e-3f;
constexpr float DRAG_TOLERANCE = 2e-3f;
// Where a drag stops at the far plane: a root taken in double precision, rounded to float
// coordinates some hundreds of units out.
constexpr float FAR_TOLERANCE = 0.05f;

// Eight handles at the origin; only the one of index grabbable is solid geometry (a cube),
// so the view ray can only ever grab that one.
struct EditTest : testing::Test {
    std::array<prop*, MEDIT_CONTROL_COUNT> handles{};

    void SetUp() override {
        medit_reset();
        proplist_initialize();
        camera_initialize();
    }
    void TearDown() override { medit_reset(); }

    void install_handles(int grabbable, float half_edge = 4.0f) {
        for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
            std::string name = "HANDLE_" + std::to_string(i);
            handles[i] = i == grabbable
                             ? hand_props::make_cube(name.c_str(), half_edge, vec3{0, 0, 0})
                             : hand_props::make(name.c_str(), {}, vec3{0, 0, 0});
            medit_set_control(i, handles[i]);
        }
    }
};

TEST_F(EditTest, DraggingAHandleMovesAlongItsAxisOnly) {
    struct drag_case {
        const char* what;
        int handle;
        vec3 camera;
        float grab_yaw, grab_pitch;
        float drag_yaw, drag_pitch;
        vec3 expected; // handle position after the drag
    } const cases[] = {
        // Looking along -z at the x handle 10 units away, then 45 degrees to the right.
        {"x, yaw 270 to 315", MEDIT_X_TRANSLATE, {0, 3, 10}, 270, 0, 315, 0, {10, 0, 0}},
        // From the other side, yaw below 180 takes the negated angle.
        {"x, yaw 90 to 45", MEDIT_X_TRANSLATE, {0, 3, -10}, 90, 0, 45, 0, {10, 0, 0}},
        {"x, yaw 270 to 240", MEDIT_X_TRANSLATE, {0, 3, 10}, 270, 0, 240, 0, {-5.7735f, 0, 0}},
        // Horizontal distance 5, pitch 45: the axis point rises by 5.
        {"y, pitch 0 to 45", MEDIT_Y_TRANSLATE, {0, 3, 5}, 270, 0, 270, 45, {0, 5, 0}},
        {"y, pitch 0 to -30", MEDIT_Y_TRANSLATE, {0, 3, 5}, 270, 0, 270, -30, {0, -2.88675f, 0}},
        {"z, yaw 180 to 225", MEDIT_Z_TRANSLATE, {10, 3, 0}, 180, 0, 225, 0, {0, 0, -10}},
        {"z, yaw 0 to 45", MEDIT_Z_TRANSLATE, {-10, 3, 0}, 0, 0, 45, 0, {0, 0, 10}},
        {"z, yaw 180 to 135", MEDIT_Z_TRANSLATE, {10, 3, 0}, 180, 0, 135, 0, {0, 0, 10}},
        {"z, yaw 0 to 315", MEDIT_Z_TRANSLATE, {-10, 3, 0}, 0, 0, 315, 0, {0, 0, -10}},
        // The view and rotate handles have no axis: grabbing them moves nothing.
        {"view translate", 0, {0, 3, 10}, 270, 0, 315, 30, {0, 0, 0}},
        {"view rotate", 1, {0, 3, 10}, 270, 0, 315, 30, {0, 0, 0}},
        {"x rotate", 3, {0, 3, 10}, 270, 0, 315, 30, {0, 0, 0}},
        {"y rotate", 5, {0, 3, 5}, 270, 0, 270, 45, {0, 0, 0}},
        {"z rotate", 7, {10, 3, 0}, 180, 0, 225, 30, {0, 0, 0}},
    };
    for (const drag_case& c : cases) {
        SCOPED_TRACE(c.what);
        medit_reset();
        install_handles(c.handle);
        ASSERT_TRUE(camera_place(c.camera, c.grab_yaw, c.grab_pitch));

        captured_output output;
        medit_select(640, 360);
        output.finish();
        // A press on a handle grabs it; it is not a selection.
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(medit_get_selected_prop(), nullptr);
        // The grab itself does not move the handle.
        EXPECT_VEC3_NEAR(handles[c.handle]->position, vec3{0, 0, 0}, TOLERANCE);

        ASSERT_TRUE(camera_turn_to(c.drag_yaw, c.drag_pitch));
        EXPECT_EQ(medit_drag(), 1);
        for (prop* h : handles) {
            EXPECT_VEC3_NEAR(h->position, c.expected, DRAG_TOLERANCE);
        }
        medit_clear_controls();
    }
}

TEST_F(EditTest, GrabbingAgainRecordsANewOffset) {
    install_handles(MEDIT_X_TRANSLATE);
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));
    medit_select(0, 0);
    ASSERT_TRUE(camera_turn_to(315, 0));
    ASSERT_EQ(medit_drag(), 1);
    ASSERT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, 10.0f, 2e-3f);
    medit_clear_controls();

    // Released: turning no longer moves anything, and a drag finds no handle off the ray.
    ASSERT_TRUE(camera_turn_to(210, 0));
    EXPECT_EQ(medit_drag(), 0);
    EXPECT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, 10.0f, 2e-3f);

    // Grab again off centre: the line of sight meets the axis at x = 10 tan(30), about 5.77,
    // while the handle is at 10. It must stay where it is.
    ASSERT_TRUE(camera_turn_to(300, 0));
    medit_select(0, 0);
    EXPECT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, 10.0f, 2e-3f);
    // And keep that offset: back at yaw 315 the axis point is 10, the handle 10 + 4.23.
    ASSERT_TRUE(camera_turn_to(315, 0));
    ASSERT_EQ(medit_drag(), 1);
    EXPECT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, 10.0f + (10.0f - 5.7735f), 2e-3f);
}

TEST_F(EditTest, TurningOntoAHandleWhileHoldingGrabsIt) {
    install_handles(MEDIT_X_TRANSLATE, 1.0f);
    ASSERT_TRUE(camera_place(vec3{0, 0, 10}, 210, 0));
    EXPECT_EQ(medit_drag(), 0); // looking away: nothing grabbed
    ASSERT_TRUE(camera_turn_to(270, 0));
    EXPECT_EQ(medit_drag(), 1);
    ASSERT_TRUE(camera_turn_to(315, 0));
    EXPECT_EQ(medit_drag(), 1);
    EXPECT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, 10.0f, 2e-3f);
}

TEST_F(EditTest, PressOnAPropSelectsItAndSnapsTheHandles) {
    install_handles(MEDIT_X_TRANSLATE, 1.0f);
    prop* crate = hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -5});
    hand_props::add_to_list(crate);
    ASSERT_TRUE(
        camera_place(vec3{0, 3, 10}, 270, 0)); // the ray passes above the handles at the origin

    captured_output output;
    medit_select(0, 0);
    output.finish();
    EXPECT_EQ(output.out, "a collision happened with CRATE\n");
    EXPECT_EQ(medit_get_selected_prop(), crate);
    // The crate's face is met 13 units off, nearer than handles stand: they stand 15 units
    // straight ahead, which here is the crate's centre.
    for (prop* h : handles) {
        EXPECT_VEC3_NEAR(h->position, vec3{0, 3, -5}, TOLERANCE);
    }
    EXPECT_VEC3_NEAR(crate->position, vec3{0, 3, -5}, TOLERANCE);
}

TEST_F(EditTest, DraggingMovesTheSelectedPropWithTheHandles) {
    install_handles(MEDIT_X_TRANSLATE, 1.0f);
    prop* crate = hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -5});
    hand_props::add_to_list(crate);
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));
    captured_output output;
    medit_select(0, 0); // selects the crate and puts the handles onto it
    medit_select(0, 0); // the x handle, inside the crate, is now on the ray: a grab
    output.finish();
    EXPECT_EQ(output.out, "a collision happened with CRATE\n");

    ASSERT_TRUE(camera_turn_to(315, 0));
    ASSERT_EQ(medit_drag(), 1);
    // Camera 15 units from the axis line: the axis point moves to x = 15.
    EXPECT_VEC3_NEAR(handles[MEDIT_X_TRANSLATE]->position, vec3{15, 3, -5}, DRAG_TOLERANCE);
    EXPECT_VEC3_NEAR(crate->position, vec3{15, 3, -5}, DRAG_TOLERANCE);
    // Its collision geometry went along.
    medit_clear_controls();
    EXPECT_NEAR(crate->collision_model->vertices.positions[0], 15.0f - 2.0f, 2e-3f);
}

TEST_F(EditTest, PressesThatMissChangeNothing) {
    struct miss_case {
        const char* what;
        std::vector<float> triangles;
    } const cases[] = {
        // Within the box (which surrounds the whole square) but off the one triangle.
        {"box but not model", {-2, -2, 0, 2, -2, 0, -2, 2, 0}},
        {"nothing in view", {}},
    };
    for (const miss_case& c : cases) {
        SCOPED_TRACE(c.what);
        medit_reset();
        proplist_initialize();
        install_handles(MEDIT_X_TRANSLATE, 1.0f);
        if (!c.triangles.empty()) {
            hand_props::add_to_list(hand_props::make("SLAB", c.triangles, vec3{0, 3, -5}));
        }
        // The ray crosses the slab's plane at (1.5, 4.5): inside its box, outside x + y <= 0.
        ASSERT_TRUE(camera_place(vec3{1.5f, 4.5f, 10}, 270, 0));
        captured_output output;
        medit_select(0, 0);
        output.finish();
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(medit_get_selected_prop(), nullptr);
        for (prop* h : handles) {
            EXPECT_VEC3_NEAR(h->position, vec3{0, 0, 0}, TOLERANCE);
        }
    }
}

// A slab 200 by 200 whose top, at the prop's origin, is where one stands: the arena's floor,
// or a ceiling when it is placed above the eye.
std::vector<float> slab_positions() {
    std::vector<float> out = hand_props::cube_positions(1.0f);
    for (std::size_t i = 0; i < out.size(); i += 3) {
        out[i] *= 100.0f;
        out[i + 1] = out[i + 1] < 0.0f ? -4.0f : 0.0f;
        out[i + 2] *= 100.0f;
    }
    return out;
}

// The standing player's eye above the floor: the centre 2.5 above it, the eye 3 above that.
constexpr float EYE_HEIGHT = 5.5f;
// The loaded handles reach 12.2 units from where they stand (the view ring's radius); an eye
// that near stands among them and sees little else.
constexpr float HANDLE_REACH = 12.2f;

TEST_F(EditTest, PickedFromNearbyTheHandlesStandInSightNeverAroundTheEye) {
    // No handle is grabbable here, so every press picks.
    struct near_case {
        const char* what;
        bool crate; // a crate of half edge 2 at (0, 3, -3), else a slab at slab_y
        float slab_y;
        vec3 eye;
        float yaw, pitch;
        vec3 expected; // where the handles stand
    } const cases[] = {
        // The floor 5.5 below the eye, met 7.8 units off: the handles move ahead on the floor to
        // 15 units from the eye, sqrt(15^2 - 5.5^2) = 13.955 ahead of its foot.
        {"floor, looking down 45", false, 0, {0, EYE_HEIGHT, 0}, 270, -45, {0, 0, -13.955f}},
        // Straight down at the feet: the same spot ahead, not at the floor's origin below.
        {"floor, looking down 89", false, 0, {0, EYE_HEIGHT, 0}, 270, -88.98f, {0, 0, -13.955f}},
        {"floor, facing +x", false, 0, {20, EYE_HEIGHT, -30}, 0, -60, {33.955f, 0, -30}},
        // Far enough: where the view ray meets the floor, 5.5 / tan(10.02) = 31.129 ahead.
        {"floor, looking down 10", false, 0, {0, EYE_HEIGHT, 0}, 270, -10.02f, {0, 0, -31.129f}},
        // A ceiling whose underside is 6.5 above the eye: ahead at that height,
        // sqrt(15^2 - 6.5^2) = 13.519 off.
        {"ceiling, looking up 60", false, 16, {0, EYE_HEIGHT, 0}, 270, 60, {0, 12, -13.519f}},
        // The crate's face 3 units off: 15 units ahead, beyond the crate.
        {"crate at arm's length", true, 0, {0, 3, 2}, 270, 0, {0, 3, -13}},
        // From 21 units off: on the face the view ray meets, not at the crate's centre.
        {"crate far off", true, 0, {0, 3, 20}, 270, 0, {0, 3, -1}},
    };
    for (const near_case& c : cases) {
        SCOPED_TRACE(c.what);
        medit_reset();
        proplist_initialize();
        install_handles(-1);
        prop* target = c.crate ? hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -3})
                               : hand_props::make("SLAB", slab_positions(), vec3{0, c.slab_y, 0});
        hand_props::add_to_list(target);
        const vec3 origin = target->position;
        ASSERT_TRUE(camera_place(c.eye, c.yaw, c.pitch));
        {
            captured_output quiet;
            medit_select(0, 0);
        }
        EXPECT_EQ(medit_get_selected_prop(), target);
        const vec3 front = camera_get_front();
        for (prop* h : handles) {
            EXPECT_VEC3_NEAR(h->position, c.expected, DRAG_TOLERANCE);
            EXPECT_GT(vec3_distance(h->position, c.eye), HANDLE_REACH);
            // In front of the eye, not behind it or beside it.
            EXPECT_GT(vec3_dot(vec3_subtract(h->position, c.eye), front), 0.0f);
        }
        // A pick moves nothing of the map.
        EXPECT_VEC3_NEAR(target->position, origin, TOLERANCE);
    }
}

TEST_F(EditTest, APropPickedAwayFromItsOriginMovesAsFarAsItsHandles) {
    install_handles(MEDIT_X_TRANSLATE, 1.0f);
    // As loaded, the handles wait hidden at the origin for the first pick.
    for (prop* h : handles) {
        h->visible = false;
    }
    prop* floor = hand_props::make("FLOOR", slab_positions(), vec3{0, 0, 0});
    hand_props::add_to_list(floor);
    // Looking straight down at the feet: the handles stand 13.955 ahead on the floor.
    ASSERT_TRUE(camera_place(vec3{0, EYE_HEIGHT, 0}, 270, -88.98f));
    {
        captured_output quiet;
        medit_select(0, 0);
    }
    ASSERT_EQ(medit_get_selected_prop(), floor);
    ASSERT_VEC3_NEAR(handles[MEDIT_X_TRANSLATE]->position, vec3{0, 0, -13.955f}, DRAG_TOLERANCE);
    // Down 21.48 degrees the line of sight meets them; the floor under them does not hide the
    // handles of its own pick.
    ASSERT_TRUE(camera_turn_to(270, -21.48f));
    ASSERT_EQ(medit_drag(), 1);
    // 13.955 from the axis line, turned 45 degrees: the handles move 13.955 along x, and the
    // floor as far, its origin staying 13.955 behind them.
    ASSERT_TRUE(camera_turn_to(315, -21.48f));
    ASSERT_EQ(medit_drag(), 1);
    medit_clear_controls();
    EXPECT_VEC3_NEAR(handles[MEDIT_X_TRANSLATE]->position, vec3{13.955f, 0, -13.955f},
                     DRAG_TOLERANCE);
    EXPECT_VEC3_NEAR(floor->position, vec3{13.955f, 0, 0}, DRAG_TOLERANCE);
    EXPECT_NEAR(floor->collision_model->vertices.positions[0], 13.955f - 100.0f, DRAG_TOLERANCE);
}

TEST_F(EditTest, AHandleThatFailedToLoadIsSkipped) {
    // Only two of the eight handles exist; picking, snapping and dragging use those.
    prop* x = hand_props::make_cube("HANDLE_X", 1.0f, vec3{0, 0, 0});
    prop* view = hand_props::make("HANDLE_VIEW", {}, vec3{0, 0, 0});
    medit_set_control(MEDIT_X_TRANSLATE, x);
    medit_set_control(0, view);
    prop* crate = hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -5});
    hand_props::add_to_list(crate);
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));

    captured_output output;
    medit_select(0, 0);
    output.finish();
    EXPECT_EQ(output.out, "a collision happened with CRATE\n");
    EXPECT_VEC3_NEAR(x->position, vec3{0, 3, -5}, TOLERANCE);
    EXPECT_VEC3_NEAR(view->position, vec3{0, 3, -5}, TOLERANCE);

    medit_select(0, 0);
    ASSERT_TRUE(camera_turn_to(315, 0));
    ASSERT_EQ(medit_drag(), 1);
    EXPECT_VEC3_NEAR(x->position, vec3{15, 3, -5}, DRAG_TOLERANCE);
    EXPECT_VEC3_NEAR(view->position, vec3{15, 3, -5}, DRAG_TOLERANCE);
    EXPECT_EQ(medit_get_control(1), nullptr);
}

TEST_F(EditTest, NoHandlesAtAllNeverGrab) {
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));
    EXPECT_EQ(medit_drag(), 0);
    medit_select(0, 0);
    EXPECT_EQ(medit_get_selected_prop(), nullptr);
}

// Where a point of an axis line stands when it is the far plane's distance from an eye that
// is `off_axis` away from that line: `along` from the eye's foot on the line, at most.
float far_along(float off_axis) {
    return std::sqrt(CAMERA_FAR_PLANE * CAMERA_FAR_PLANE - off_axis * off_axis);
}

TEST_F(EditTest, ADragNeverTakesTheHandlesBeyondTheFarPlane) {
    // A sight line a step of the pointer (0.06 degrees) off the axis meets the axis thousands
    // of units away; the handles stop where they reach the far plane on their axis.
    struct far_case {
        const char* what;
        int handle;
        vec3 camera;
        float grab_yaw, grab_pitch;
        float drag_yaw, drag_pitch;
        vec3 expected;
    } const cases[] = {
        {"x, a step left of +x",
         MEDIT_X_TRANSLATE,
         {0, 3, 10},
         270,
         0,
         359.94f,
         0,
         {far_along(std::sqrt(109.0f)), 0, 0}},
        {"x, a step right of +x",
         MEDIT_X_TRANSLATE,
         {0, 3, 10},
         270,
         0,
         0.06f,
         0,
         {far_along(std::sqrt(109.0f)), 0, 0}},
        {"x, a step off -x",
         MEDIT_X_TRANSLATE,
         {0, 3, 10},
         270,
         0,
         180.06f,
         0,
         {-far_along(std::sqrt(109.0f)), 0, 0}},
        {"z, a step off -z",
         MEDIT_Z_TRANSLATE,
         {10, 3, 0},
         180,
         0,
         269.94f,
         0,
         {0, 0, -far_along(std::sqrt(109.0f))}},
        // Looking nearly straight up from 20 away: 3 + 20 tan(88.98) is about 1127.
        {"y, pitch 88.98",
         MEDIT_Y_TRANSLATE,
         {0, 3, 20},
         270,
         0,
         270,
         88.98f,
         {0, 3 + far_along(20), 0}},
    };
    for (const far_case& c : cases) {
        SCOPED_TRACE(c.what);
        medit_reset();
        proplist_initialize();
        install_handles(c.handle);
        prop* crate = hand_props::make_cube("CRATE", 1.0f, vec3{0, 0, 0});
        ASSERT_TRUE(camera_place(c.camera, c.grab_yaw, c.grab_pitch));
        ASSERT_EQ(medit_drag(), 1);
        ASSERT_TRUE(camera_turn_to(c.drag_yaw, c.drag_pitch));
        ASSERT_EQ(medit_drag(), 1);
        for (prop* h : handles) {
            EXPECT_VEC3_NEAR(h->position, c.expected, FAR_TOLERANCE);
            EXPECT_LE(vec3_distance(h->position, c.camera), CAMERA_FAR_PLANE + 1e-3f);
        }
        medit_clear_controls();
        prop_deallocate(crate);
    }
}

TEST_F(EditTest, APropLeftBeyondTheFarPlaneComesBackButGoesNoFarther) {
    install_handles(MEDIT_X_TRANSLATE);
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));
    ASSERT_EQ(medit_drag(), 1);
    // Walking away while holding: the handles stand 707 units off; a step that brings them
    // nearer is kept even though they stay beyond the far plane.
    camera_set_position(vec3{-100, 3, 700});
    ASSERT_EQ(medit_drag(), 1);
    EXPECT_VEC3_NEAR(handles[MEDIT_X_TRANSLATE]->position, vec3{-100, 0, 0}, FAR_TOLERANCE);
    // Turning right would carry them to x = 88 and farther off: they stay.
    ASSERT_TRUE(camera_turn_to(285, 0));
    ASSERT_EQ(medit_drag(), 1);
    EXPECT_VEC3_NEAR(handles[MEDIT_X_TRANSLATE]->position, vec3{-100, 0, 0}, FAR_TOLERANCE);
}

TEST_F(EditTest, AHandleIsGrabbedOnlyWhenNothingButTheSelectedPropIsNearer) {
    // The x handle (a cube of half edge 1) at the origin, the eye 10 units in front of it.
    struct hide_case {
        const char* what;
        vec3 block_at;
        float block_half_edge;
        int presses; // the first press selects the block when it is on the ray first
        bool grabbed;
        bool block_selected;
        float handle_x; // where the x handle ends
    } const cases[] = {
        // A pick of the block puts the handles 15 units ahead of the eye, at (0, 0, -5).
        {"a wall in front", {0, 0, 5}, 1.0f, 1, false, true, 0},
        {"a wall behind", {0, 0, -5}, 1.0f, 1, true, false, 10},
        {"inside another prop", {0, 0, 0}, 3.0f, 1, false, true, 0},
        // The pick puts the handles inside the block; the turn takes them 15 along x.
        {"inside the selected prop", {0, 0, 0}, 6.0f, 2, true, true, 15},
    };
    for (const hide_case& c : cases) {
        SCOPED_TRACE(c.what);
        medit_reset();
        proplist_initialize();
        install_handles(MEDIT_X_TRANSLATE, 1.0f);
        prop* block = hand_props::make_cube("BLOCK", c.block_half_edge, c.block_at);
        hand_props::add_to_list(block);
        ASSERT_TRUE(camera_place(vec3{0, 0, 10}, 270, 0));
        {
            captured_output quiet;
            for (int i = 0; i < c.presses; i++) {
                medit_select(0, 0);
            }
        }
        EXPECT_EQ(medit_get_selected_prop(), c.block_selected ? block : nullptr);
        // Held: a grabbed handle follows the turn; otherwise the drag finds none again.
        ASSERT_TRUE(camera_turn_to(315, 0));
        EXPECT_EQ(medit_drag(), c.grabbed ? 1 : 0);
        EXPECT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, c.handle_x, 2e-3f);
        medit_clear_controls();
    }
}

// A world of props built by hand with the player and the projectiles running: handles are
// tools, and nothing of the world bumps into them.
struct HandleWorldTest : EditTest {
    void SetUp() override {
        EditTest::SetUp();
        clear_projectiles();
    }
    void TearDown() override {
        clear_projectiles();
        proplist_initialize();
        EditTest::TearDown();
    }
    // The player's body, where the player starts: a 5 by 8 by 5 box and no triangles, as the
    // loader makes it.
    static void add_player(vec3 start) {
        prop* body = hand_props::make("ENT_PLAYER", {}, start);
        body->type = PROP_TYPE_PLAYER;
        bbox_allocate(&body->bbox);
        bbox_build_centred(body->bbox, 5.0f, 8.0f, 5.0f);
        hand_props::add_to_list(body);
        proplist_set_player(body);
        player_initialize();
    }
    // A cube of half edge 4 at the origin: a handle, or an ordinary prop for comparison.
    static void add_cube(bool is_handle) {
        prop* cube = hand_props::make_cube(is_handle ? "HANDLE" : "CRATE", 4.0f, vec3{0, 0, 0});
        hand_props::add_to_list(cube);
        if (is_handle) {
            medit_set_control(MEDIT_X_TRANSLATE, cube);
        }
    }
    static void frame() {
        const tick_time tick{.now_ms = 0, .dt_ms = static_cast<float>(TICK_MS), .number = 0};
        player_update(player_cmd{}, props_world(), tick);
        proj_update_all(tick, props_world(), 0, player_local(), true);
    }
};

TEST_F(HandleWorldTest, ThePlayerAndRocketsPassThroughHandles) {
    for (bool is_handle : {true, false}) {
        SCOPED_TRACE(is_handle ? "handle" : "crate");
        proplist_initialize();
        clear_projectiles();
        medit_reset();
        add_cube(is_handle);
        // Dropped onto the cube (top at y = 4) from above, and a rocket fired across it.
        add_player(vec3{0, 12, 0});
        proj_load(vec3{0, 0, 10.3f}, vec3{0, 0, -1}, 1.2f, -1, PROJ_KIND_ROCKET);
        for (int i = 0; i < 60; i++) {
            frame();
        }
        bool rocket_flies = false;
        for (const proj* p : live_projectiles()) {
            rocket_flies = rocket_flies || (p->collides && p->position.z < -4.0f);
        }
        if (is_handle) {
            EXPECT_LT(player_get_position().y, -4.0f); // fell through
            EXPECT_TRUE(rocket_flies);
        } else {
            EXPECT_GT(player_get_position().y, 4.0f); // stands on the crate
            EXPECT_FALSE(rocket_flies);
        }
    }
}

// The handles loaded from the asset files: GL and the repository's assets/.
struct EditAssetsTest : testing::Test {
    void SetUp() override {
        REQUIRE_GL();
        camera_initialize();
        shprogram_initialize(camera_get_projection_matrix_pointer(),
                             camera_get_view_matrix_pointer());
        proplist_initialize();
        medit_reset();
    }
    void TearDown() override { medit_reset(); }
};

TEST_F(EditAssetsTest, InitialisationLoadsTheEightHandlesAtTheOrigin) {
    const char* const names[MEDIT_CONTROL_COUNT] = {
        "MEDIT_VIEW_TRANSLATE", "MEDIT_VIEW_ROTATE", "MEDIT_X_TRANSLATE", "MEDIT_X_ROTATE",
        "MEDIT_Y_TRANSLATE",    "MEDIT_Y_ROTATE",    "MEDIT_Z_TRANSLATE", "MEDIT_Z_ROTATE"};
    {
        captured_output quiet;
        medit_initialize();
    }
    for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
        SCOPED_TRACE(names[i]);
        prop* c = medit_get_control(i);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->name.data(), names[i]);
        EXPECT_EQ(c->type, PROP_TYPE_PLAIN);
        EXPECT_EQ(proplist_get_by_index(c->index), c); // drawn like every prop
        EXPECT_VEC3_NEAR(c->position, vec3{0, 0, 0}, TOLERANCE);
    }
}

TEST_F(EditAssetsTest, LoadedHandlesWaitHiddenForAPickThenDragWherever) {
    {
        captured_output quiet;
        medit_initialize();
    }
    prop* x = medit_get_control(MEDIT_X_TRANSLATE);
    ASSERT_NE(x, nullptr);
    // The x handle reaches from x = 0.8 to 10.5 along its axis. Nothing is picked yet: the
    // handles are not drawn and cannot be grabbed, and they are in nobody's way.
    ASSERT_TRUE(camera_place(vec3{5, 0, 10}, 270, 0));
    EXPECT_EQ(medit_drag(), 0);
    for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
        EXPECT_FALSE(medit_get_control(i)->visible) << i;
    }
    std::vector<prop*> found(PROPLIST_CAPACITY);
    int count = -1;
    EXPECT_EQ(prop_point_check_colliding_bboxes(vec3{5, 0, 0}, found.data(), &count), 0);
    EXPECT_EQ(count, 0);

    // A pick shows them on the crate; then the x handle is grabbed where it now stands (its
    // geometry stayed at the origin) and dragged with the crate.
    prop* crate = hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -5});
    hand_props::add_to_list(crate);
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));
    {
        captured_output output;
        medit_select(0, 0);
        output.finish();
        EXPECT_EQ(output.out, "a collision happened with CRATE\n");
    }
    for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
        EXPECT_TRUE(medit_get_control(i)->visible) << i;
    }
    // Above the flat rings (y 2.83 to 3.17 there), within the x handle's shaft (0.25 thick).
    ASSERT_TRUE(camera_place(vec3{5, 3.2f, 10}, 270, 0));
    ASSERT_EQ(medit_drag(), 1);
    ASSERT_TRUE(camera_turn_to(315, 0)); // the sight line meets the axis at x = 5 + 15
    ASSERT_EQ(medit_drag(), 1);
    medit_clear_controls();
    EXPECT_VEC3_NEAR(x->position, vec3{15, 3, -5}, DRAG_TOLERANCE);
    EXPECT_VEC3_NEAR(crate->position, vec3{15, 3, -5}, DRAG_TOLERANCE);
}

TEST_F(EditAssetsTest, PickingTheFloorUnderTheFeetLeavesTheEyeOutsideEveryHandle) {
    {
        captured_output quiet;
        medit_initialize();
    }
    // How far each loaded handle reaches from where it stands: its geometry stayed at the
    // origin, where it was loaded.
    std::array<float, MEDIT_CONTROL_COUNT> reach{};
    for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
        const prop* c = medit_get_control(i);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->collision_model, nullptr);
        const std::vector<float>& v = c->collision_model->vertices.positions;
        for (std::size_t k = 0; k + 2 < v.size(); k += 3) {
            reach[i] = std::max(reach[i], vec3_length(vec3{v[k], v[k + 1], v[k + 2]}));
        }
        ASSERT_GT(reach[i], 0.0f) << i;
    }
    prop* floor = hand_props::make("FLOOR", slab_positions(), vec3{0, 0, 0});
    hand_props::add_to_list(floor);
    for (float pitch : {-30.0f, -60.0f, -88.98f}) {
        SCOPED_TRACE(pitch);
        ASSERT_TRUE(camera_place(vec3{0, EYE_HEIGHT, 0}, 270, pitch));
        {
            captured_output quiet;
            medit_select(0, 0);
        }
        ASSERT_EQ(medit_get_selected_prop(), floor);
        for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
            const prop* c = medit_get_control(i);
            EXPECT_TRUE(c->visible) << i;
            // Beyond the handle's reach and the near plane (0.1): the eye is not inside it.
            EXPECT_GT(vec3_distance(c->position, camera_get_position()), reach[i] + 0.1f)
                << c->name.data();
        }
    }
}

TEST_F(EditAssetsTest, HandlesThatCannotBeLoadedStayEmptyAndAreSkipped) {
    {
        // A working directory without assets: every load fails.
        fixture::dir empty;
        ASSERT_FALSE(empty.root.empty());
        captured_output quiet;
        medit_initialize();
    }
    for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
        EXPECT_EQ(medit_get_control(i), nullptr) << i;
    }
    prop* crate = hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -5});
    hand_props::add_to_list(crate);
    ASSERT_TRUE(camera_place(vec3{0, 3, 10}, 270, 0));
    captured_output output;
    medit_select(0, 0);
    output.finish();
    EXPECT_EQ(output.out, "a collision happened with CRATE\n");
    EXPECT_EQ(medit_get_selected_prop(), crate);
    EXPECT_EQ(medit_drag(), 0);
    medit_clear_controls();
    EXPECT_VEC3_NEAR(crate->position, vec3{0, 3, -5}, TOLERANCE);
}

} // namespace
