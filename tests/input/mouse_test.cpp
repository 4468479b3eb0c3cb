#include "input/mouse.h"

#include "core/states.h"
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

// Play in a local game: the player at the origin, the camera looking along -z, no
// projectile in flight, and a time stamp far beyond any earlier click.
struct MouseTest : testing::Test {
    void SetUp() override {
        extern_is_server = 0;
        extern_is_client = 0;
        extern_is_editing = 0;
        extern_is_typing = 0;
        extern_is_cmd = 0;
        camera_initialize();
        player_initialize();
        medit_reset();
        clear_projectiles();
        extern_current_time = mouse_get_last_click() + 100000;
    }
    void TearDown() override {
        clear_projectiles();
        medit_reset();
        extern_is_editing = 0;
    }
};

TEST_F(MouseTest, ALeftClickFiresARocketFromAboveThePlayer) {
    click();
    std::vector<proj*> fired = live_projectiles();
    ASSERT_EQ(fired.size(), 1u);
    const proj* r = fired[0];
    EXPECT_VEC3_FLOAT_EQ(r->position, vec3{0.0f, 2.0f, 0.0f});
    EXPECT_VEC3_NEAR(r->velocity, vec3{0.0f, 0.0f, -1.2f}, 1e-6);
    EXPECT_FLOAT_EQ(r->speed, 1.2f);
    EXPECT_EQ(r->owner, -1);
    EXPECT_EQ(r->damage, 10); // the local rocket kind
    EXPECT_EQ(r->collides, 1);
    EXPECT_EQ(mouse_get_last_click(), extern_current_time);
}

TEST_F(MouseTest, RocketsAreAtLeast500MillisecondsApart) {
    struct gap_case {
        int gap;
        std::size_t rockets;
    } const cases[] = {{0, 1}, {1, 1}, {499, 1}, {500, 2}, {501, 2}, {10000, 2}};
    for (const gap_case& c : cases) {
        SCOPED_TRACE(c.gap);
        clear_projectiles();
        extern_current_time += 100000;
        int first = extern_current_time;
        click();
        extern_current_time += c.gap;
        click();
        EXPECT_EQ(live_projectiles().size(), c.rockets);
        // A refused click does not restart the wait.
        EXPECT_EQ(mouse_get_last_click(), c.rockets == 2 ? first + c.gap : first);
    }
}

TEST_F(MouseTest, RefusedClicksDoNotDelayTheNextRocket) {
    int first = extern_current_time;
    click();
    for (int t : {100, 250, 499}) {
        extern_current_time = first + t;
        click();
    }
    extern_current_time = first + 500;
    click();
    EXPECT_EQ(live_projectiles().size(), 2u);
}

TEST_F(MouseTest, RightAfterStartUpTheFirstRocketWaits500Milliseconds) {
    // A fresh process, where no click has happened yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            clear_projectiles();
            extern_current_time = 499;
            click();
            std::size_t at_499 = live_projectiles().size();
            extern_current_time = 500;
            click();
            std::size_t at_500 = live_projectiles().size();
            std::exit(at_499 == 0 && at_500 == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MouseTest, OnlyTheLeftButtonFires) {
    for (int button : {1, 2, 3, 4, 5, 7}) {
        click(button);
    }
    EXPECT_TRUE(live_projectiles().empty());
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
    EXPECT_TRUE(live_projectiles().empty());
    EXPECT_EQ(mouse_get_button_state(LEFT), RELEASED);
}

TEST_F(MouseTest, FiringWorksWhileALineIsOpen) {
    extern_is_typing = 1;
    click();
    extern_is_typing = 0;
    extern_is_cmd = 1;
    extern_current_time += 500;
    click();
    EXPECT_EQ(live_projectiles().size(), 2u);
}

TEST_F(MouseTest, InEditorModeTheButtonPicksAndDrags) {
    extern_is_editing = 1;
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
    EXPECT_TRUE(live_projectiles().empty());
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
    EXPECT_TRUE(live_projectiles().empty());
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
    EXPECT_EQ(live_projectiles().size(), 1u);
}

} // namespace
