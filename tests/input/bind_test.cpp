/*
 * Tests the binding layer between keys and actions. A settings line edits the fixture's own
 * settings copy, and that copy's bind table is handed to the binder. Key codes are then pressed
 * and released, and each action's held state and press count are read back. Every test starts from
 * a reset binder and ends by restoring the default table, so one test's rebinding does not reach
 * the next.
 */
#include "input/bind.h"

#include <gtest/gtest.h>

namespace {

struct BindTest : testing::Test {
    settings s = settings_defaults();
    void SetUp() override { bind_reset(); }
    void TearDown() override {
        bind_set_table(settings_defaults().binds);
        bind_reset();
    }
    void set(const char* line) {
        std::string why;
        // In a void helper ASSERT_TRUE only returns from the helper; a refused line fails the test
        // with the reason it gave, and the table is still handed over.
        ASSERT_TRUE(settings_apply_line(line, &s, &why)) << why;
        bind_set_table(s.binds);
    }
};

TEST_F(BindTest, AnActionIsDownWhileAnyOfItsKeysIsHeldAndOnceForATap) {
    set("bind Up forward");
    const int w = keynames_code("w");
    const int up = keynames_code("Up");
    // w keeps its default forward binding, so two keys now lead to the same action.
    EXPECT_EQ(bind_press(w), SETTINGS_FORWARD);
    EXPECT_EQ(bind_press(up), SETTINGS_FORWARD);
    bind_release(w);
    EXPECT_TRUE(bind_take_down(SETTINGS_FORWARD)) << "Up is still held";
    bind_release(up);
    EXPECT_FALSE(bind_take_down(SETTINGS_FORWARD));
    // A tap between two ticks counts once, then no more.
    bind_press(up);
    bind_release(up);
    EXPECT_TRUE(bind_take_down(SETTINGS_FORWARD));
    EXPECT_FALSE(bind_take_down(SETTINGS_FORWARD));
}

TEST_F(BindTest, ReboundKeysActAndUnboundOnesDoNothing) {
    set("bind mouse3 jump");
    set("unbind space");
    set("bind w fire");
    EXPECT_EQ(bind_press(keynames_code("space")), SETTINGS_NO_ACTION);
    EXPECT_FALSE(bind_take_down(SETTINGS_JUMP));
    // The button index counts from zero: button 2 is the one named mouse3.
    EXPECT_EQ(bind_press(keynames_of_button(2)), SETTINGS_JUMP);
    EXPECT_TRUE(bind_take_down(SETTINGS_JUMP));
    bind_press(keynames_code("w"));
    bind_press(keynames_of_button(0));
    // Presses are counted rather than flagged: w and button 0 add one each, and taking the count
    // resets it to zero.
    EXPECT_EQ(bind_take_presses(SETTINGS_FIRE), 2);
    EXPECT_EQ(bind_take_presses(SETTINGS_FIRE), 0);
    EXPECT_FALSE(bind_take_down(SETTINGS_FORWARD)) << "w moves no more";
    // Codes out of range and actions out of range are nothing.
    EXPECT_EQ(bind_press(-1), SETTINGS_NO_ACTION);
    EXPECT_EQ(bind_press(KEYNAMES_CODE_COUNT), SETTINGS_NO_ACTION);
    bind_release(KEYNAMES_CODE_COUNT);
    EXPECT_FALSE(bind_take_down(SETTINGS_ACTION_COUNT));
    EXPECT_EQ(bind_take_presses(-1), 0);
}

} // namespace
