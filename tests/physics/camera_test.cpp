/*
 * Drives the global camera through its public calls and checks its yaw, pitch, front vector, view
 * matrix and projection against values worked by hand. Each test starts from camera_initialize. By
 * default each pointer pixel turns the camera 0.06 degrees. Turning or moving does not rebuild the
 * view; camera_update_view_matrix does, and so does a turn made through camera_check_movement.
 * Tests that change look settings put them back at their end.
 */
#include "physics/camera.h"

#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Yaw turns about the y axis from +x and pitch lifts towards +y. Yaw -90 with pitch 0 gives (0, 0,
// -1), the start direction.
vec3 front_for(float yaw_degrees, float pitch_degrees) {
    const double yaw = 3.141592653589793 * yaw_degrees / 180.0;
    const double pitch = 3.141592653589793 * pitch_degrees / 180.0;
    return vec3{static_cast<float>(std::cos(yaw) * std::cos(pitch)),
                static_cast<float>(std::sin(pitch)),
                static_cast<float>(std::sin(yaw) * std::cos(pitch))};
}

// Equality is exact, so the view must come from this same look-at: eye at the position, target one
// front ahead, +y up.
void expect_view_of_camera() {
    mat4 expected{};
    const vec3 eye = camera_get_position();
    mat4_look_at(&expected, eye, vec3_add(eye, camera_get_front()), vec3{0.0f, 1.0f, 0.0f});
    const mat4* view = camera_get_view_matrix_pointer();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(view->e[i], expected.e[i]) << "element " << i;
    }
}

} // namespace

TEST(Camera, StartsLookingAlongMinusZ) {
    camera_initialize();
    EXPECT_EQ(camera_get_yaw(), -90.0f);
    EXPECT_EQ(camera_get_pitch(), 0.0f);
    EXPECT_VEC3_NEAR(camera_get_front(), (vec3{0.0f, 0.0f, -1.0f}), 0.0f);
    EXPECT_VEC3_NEAR(camera_get_position(), (vec3{0.0f, 0.0f, 0.0f}), 0.0f);
    expect_view_of_camera();
    const mat4 projection = mat4_projection(80.0f, 0.1f, 600.0f, 16.0f / 9.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(camera_get_projection_matrix_pointer()->e[i], projection.e[i]) << i;
    }
}

TEST(Camera, YawWrapsOncePerCall) {
    struct wrap_case {
        const char* what;
        std::vector<int> moves; // pointer offsets in pixels, one call each
        float yaw;
    };
    // The yaw starts at -90 and wraps by one 360 per call. One pixel right gives -89.94, wrapped
    // to 270.06. Adding 1499 after -1 gives 359.88. Three more pixels reach 360.06, which wraps to
    // 0.06. 6100 pixels add 366 and reach 725.88, which one wrap leaves at 365.88.
    const wrap_case cases[] = {
        {"just right of the start", {1}, 270.06f},
        {"just left of the start", {-1}, 269.94f},
        {"to just below a full turn", {-1, 1499}, 359.88f},
        {"over a full turn", {-1, 1499, 3}, 0.06f},
        {"366 degrees in one call", {-1, 1499, 6100}, 365.88f},
        {"far left in one call", {-1, -10000}, 29.94f},
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.what);
        camera_initialize();
        for (int dx : c.moves) {
            camera_rotate(dx, 0);
        }
        EXPECT_NEAR(camera_get_yaw(), c.yaw, 1e-3f);
        EXPECT_EQ(camera_get_pitch(), 0.0f);
        // Whatever is left of the angle, the direction follows it through cos and sin.
        EXPECT_VEC3_NEAR(camera_get_front(), front_for(camera_get_yaw(), 0.0f), 1e-6f);
    }
}

TEST(Camera, PitchFollowsThePointerAndStopsShortOfVertical) {
    struct pitch_case {
        int dy;
        float pitch;
    };
    // Pitch is -0.06 times dy, held within plus or minus 89 degrees.
    const pitch_case cases[] = {
        {100, -6.0f}, // pointer down looks down
        {-100, 6.0f},
        {-10000, 89.0f},
        {10000, -89.0f},
    };
    for (const pitch_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dy " << c.dy);
        camera_initialize();
        camera_rotate(0, c.dy);
        EXPECT_NEAR(camera_get_pitch(), c.pitch, 1e-5f);
        EXPECT_VEC3_NEAR(camera_get_front(), front_for(camera_get_yaw(), camera_get_pitch()),
                         1e-6f);
    }
    // At the clamp, pitch and front.y match exactly, so the clamp sets the value outright.
    camera_initialize();
    camera_rotate(0, -10000);
    EXPECT_EQ(camera_get_pitch(), 89.0f);
    EXPECT_EQ(camera_get_front().y, static_cast<float>(std::sin(3.141592653589793 * 89.0 / 180.0)));
}

TEST(Camera, RotatingLeavesTheViewMatrixUntilItIsRebuilt) {
    camera_initialize();
    mat4* view = camera_get_view_matrix_pointer();
    const mat4 before = *view;
    // Neither the turn nor the move writes the stored view matrix.
    camera_rotate(300, -200);
    camera_set_position(vec3{1.0f, 2.0f, 3.0f});
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(view->e[i], before.e[i]) << "element " << i;
    }
    camera_update_view_matrix();
    // The same matrix, rewritten in place: other modules keep its address.
    EXPECT_EQ(camera_get_view_matrix_pointer(), view);
    expect_view_of_camera();
    EXPECT_NE(view->e[14], before.e[14]);
}

TEST(Camera, MotionAtTheWindowCentreChangesNothing) {
    struct centre_case {
        int width;
        int height;
        int x;
        int y;
    };
    // The centre is width and height halved with integer division, so a 1279x719 window centres on
    // 639, 359.
    const centre_case cases[] = {{1280, 720, 640, 360}, {1279, 719, 639, 359}, {0, 0, 0, 0}};
    for (const centre_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        camera_initialize();
        camera_set_window_size(c.width, c.height);
        EXPECT_EQ(camera_check_movement(c.x, c.y), 0);
        EXPECT_EQ(camera_get_yaw(), -90.0f);
        EXPECT_EQ(camera_get_pitch(), 0.0f);
        EXPECT_VEC3_NEAR(camera_get_front(), (vec3{0.0f, 0.0f, -1.0f}), 0.0f);
    }
}

TEST(Camera, MotionOffCentreTurnsAndRebuildsTheView) {
    camera_initialize();
    camera_set_window_size(1280, 720);
    camera_set_position(vec3{0.0f, 5.0f, 0.0f});
    // The pointer is 10 right of and 20 above 640, 360. Yaw becomes -89.4, which wraps to 270.6,
    // and pitch becomes 1.2. The call returns 1 with the view already rebuilt.
    EXPECT_EQ(camera_check_movement(650, 340), 1);
    EXPECT_NEAR(camera_get_yaw(), 270.6f, 1e-4f);
    EXPECT_NEAR(camera_get_pitch(), 1.2f, 1e-5f);
    expect_view_of_camera();
}

// The player's sensitivity and inversion: a measured turn per pixel of pointer motion.
TEST(Camera, SensitivityAndInversionSetTheTurnPerPixel) {
    // Pitch is minus sensitivity times dy, or plus when inverted: at 0.25 inverted, dy 100 gives
    // 25.
    struct look_case {
        double sensitivity;
        bool invert;
        int dx;
        int dy;
        float yaw_turn;
        float pitch_turn;
    } const cases[] = {
        {0.06, false, 100, 0, 6.0f, 0.0f},   {0.06, false, 0, 100, 0.0f, -6.0f},
        {0.25, false, -40, 0, -10.0f, 0.0f}, {0.25, true, 0, 100, 0.0f, 25.0f},
        {0.01, true, 10, -100, 0.1f, -1.0f},
    };
    for (const look_case& c : cases) {
        camera_initialize();
        camera_set_look(c.sensitivity, c.invert);
        camera_rotate(c.dx, c.dy);
        // The turn from the start, whichever way round the yaw was wrapped.
        const float turned = std::fmod(camera_get_yaw() + 90.0f + 540.0f, 360.0f) - 180.0f;
        // The line above maps the yaw back to the turn from -90, in the range -180 to 180. A 6
        // degree turn leaves the yaw at 276, and (276 + 630) mod 360 - 180 gives 6.
        EXPECT_NEAR(turned, c.yaw_turn, 1e-4) << c.sensitivity << " " << c.dx;
        EXPECT_NEAR(camera_get_pitch(), c.pitch_turn, 1e-4) << c.sensitivity << " " << c.dy;
    }
    camera_set_look(CAMERA_DEFAULT_SENSITIVITY, false);
}

// The field of view and the window's shape make the projection: the picture follows a resized
// window instead of stretching.
TEST(Camera, TheProjectionTakesTheFieldOfViewAndTheWindowsShape) {
    struct view_case {
        float fov;
        int width;
        int height;
    } const cases[] = {{80.0f, 1280, 720},
                       {100.0f, 1280, 720},
                       {60.0f, 800, 600},
                       {120.0f, 1920, 1080},
                       {90.0f, 640, 1000}};
    camera_initialize();
    for (const view_case& c : cases) {
        camera_set_fov(c.fov);
        camera_set_window_size(c.width, c.height);
        const mat4* p = camera_get_projection_matrix_pointer();
        // Half the field of view, in radians. e[5] is 1 over its tangent, and e[0] is that divided
        // by the window's aspect: 90 degrees on 640x1000 gives e[0] = 1.5625.
        const float focal = 1.0f / std::tan(c.fov * 3.14159265f / 360.0f);
        EXPECT_NEAR(p->e[5], focal, 1e-5) << c.fov;
        EXPECT_NEAR(p->e[0] * static_cast<float>(c.width) / static_cast<float>(c.height), focal,
                    1e-5)
            << c.width << "x" << c.height;
    }
    camera_set_fov(CAMERA_DEFAULT_FOV);
    camera_set_window_size(0, 0);
}
