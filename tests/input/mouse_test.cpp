#include "input/mouse.h"

#include "editor/edit.h"
#include "editor/hand_props.h"
#include "math/vec3.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "support/capture.h"
#include "support/projectiles.h"
#include "support/vec3_assert.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int LEFT = 0;
constexpr int PRESSED = 0;
constexpr int RELEASED = 1;

void click(int button = LEFT) {
    mouse_update(button, PRESSED, 640, 360);
    mouse_update(button, RELEASED, 640, 360);
}

// What the mouse hands the next tick.
player_cmd take_command() {
    player_cmd cmd{};
    mouse_fill_command(&cmd);
    return cmd;
}

// Play in a local game: the camera looking along -z, no projectile in flight, nothing
// pending from an earlier test.
struct MouseTest : testing::Test {
    void SetUp() override {
        mouse_set_editing(false);
        mouse_reset();
        camera_initialize();
        player_initialize();
        medit_reset();
        clear_projectiles();
    }
    void TearDown() override {
        clear_projectiles();
        medit_reset();
        mouse_set_editing(false);
        mouse_reset();
    }
};

TEST_F(MouseTest, AClickBetweenTwoTicksFiresOnceAlongTheView) {
    click();
    const player_cmd cmd = take_command();
    EXPECT_TRUE(cmd.fire);
    EXPECT_VEC3_NEAR(cmd.aim, camera_get_front(), 0.0f);
    // The press was taken: the next tick fires nothing more.
    EXPECT_FALSE(take_command().fire);
    // Two clicks before a tick are one shot, as the game allows no more in 16 ms.
    click();
    click();
    EXPECT_TRUE(take_command().fire);
    EXPECT_FALSE(take_command().fire);
    // A press held over ticks is one shot too.
    mouse_update(LEFT, PRESSED, 0, 0);
    EXPECT_TRUE(take_command().fire);
    EXPECT_FALSE(take_command().fire);
    mouse_update(LEFT, RELEASED, 0, 0);
    // Nothing is fired by the mouse itself: the tick does it.
    EXPECT_TRUE(live_projectiles().empty());
}

TEST_F(MouseTest, OnlyTheLeftButtonFires) {
    for (int button : {1, 2, 3, 4, 5, 7}) {
        click(button);
    }
    EXPECT_FALSE(take_command().fire);
    mouse_update(2, PRESSED, 0, 0);
    EXPECT_EQ(mouse_get_button_state(2), PRESSED);
    mouse_update(2, RELEASED, 0, 0);
    EXPECT_EQ(mouse_get_button_state(2), RELEASED);
}

TEST_F(MouseTest, ButtonNumbersOutsideTheTableAreIgnored) {
    for (int button : {-1, MOUSE_BUTTON_COUNT, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(button);
        mouse_update(button, PRESSED, 0, 0);
        mouse_update(button, RELEASED, 0, 0);
        EXPECT_EQ(mouse_get_button_state(button), -1);
    }
    EXPECT_FALSE(take_command().fire);
    EXPECT_EQ(mouse_get_button_state(LEFT), RELEASED);
}

TEST_F(MouseTest, InEditorModeTheButtonPicksAndDrags) {
    mouse_set_editing(true);
    proplist_initialize();
    std::vector<prop*> handles;
    for (int i = 0; i < MEDIT_CONTROL_COUNT; i++) {
        std::string name = "HANDLE_" + std::to_string(i);
        handles.push_back(i == MEDIT_X_TRANSLATE
                              ? hand_props::make_cube(name.c_str(), 1.0f, vec3{0, 0, 0})
                              : hand_props::make(name.c_str(), {}, vec3{0, 0, 0}));
        medit_set_control(i, handles.back());
    }
    prop* crate = hand_props::make_cube("CRATE", 2.0f, vec3{0, 3, -5});
    hand_props::add_to_list(crate);
    ASSERT_TRUE(hand_props::camera_place(vec3{0, 3, 10}, 270, 0));

    // A press selects the crate instead of firing.
    fixture::captured_output output;
    mouse_update(LEFT, PRESSED, 10, 20);
    output.finish();
    EXPECT_EQ(output.out, "a collision happened with CRATE\n");
    EXPECT_FALSE(take_command().fire);
    EXPECT_EQ(medit_get_selected_prop(), crate);
    mouse_update(LEFT, RELEASED, 10, 20);

    // The next press grabs the x handle that now sits on the crate; each frame with the
    // button held drags it with the view.
    mouse_update(LEFT, PRESSED, 10, 20);
    ASSERT_TRUE(hand_props::camera_turn_to(300, 0));
    mouse_process();
    EXPECT_NEAR(crate->position.x, 15.0f * 0.57735f, 2e-3f);
    ASSERT_TRUE(hand_props::camera_turn_to(315, 0));
    mouse_process();
    EXPECT_NEAR(crate->position.x, 15.0f, 2e-3f);

    // Released: the poll no longer drags, and no rocket was ever fired.
    mouse_update(LEFT, RELEASED, 10, 20);
    ASSERT_TRUE(hand_props::camera_turn_to(270, 0));
    mouse_process();
    EXPECT_NEAR(crate->position.x, 15.0f, 2e-3f);
    EXPECT_NEAR(handles[MEDIT_X_TRANSLATE]->position.x, 15.0f, 2e-3f);
    EXPECT_FALSE(take_command().fire);
}

TEST_F(MouseTest, OutsideEditorModeHoldingTheButtonDragsNothing) {
    prop* x = hand_props::make_cube("HANDLE_X", 1.0f, vec3{0, 0, 0});
    medit_set_control(MEDIT_X_TRANSLATE, x);
    ASSERT_TRUE(hand_props::camera_place(vec3{0, 0, 10}, 270, 0));
    mouse_update(LEFT, PRESSED, 0, 0);
    ASSERT_TRUE(hand_props::camera_turn_to(315, 0));
    mouse_process();
    mouse_update(LEFT, RELEASED, 0, 0);
    EXPECT_FLOAT_EQ(x->position.x, 0.0f);
    EXPECT_TRUE(take_command().fire);
}

} // namespace
