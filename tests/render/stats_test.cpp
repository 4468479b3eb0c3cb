/*
 * Exercises the HUD that ui_stats_load builds on the text table: three fixed texts in slots 0 to 2
 * for fps, HP and the input line, then HUD_CHAT_LINES chat lines in the slots after them, stacked
 * upward from y -0.91. Each test gets a fresh asset tree, render state and text table in SetUp,
 * then calls load(). load() must come after text_initialize, because the HUD takes its slots from
 * that table and the keyboard is then pointed at the HUD's input slot. The tests read the results
 * back through text_at and text_string. TearDown detaches the chat sink and the keyboard, so
 * printing and typing in later tests touch no text.
 */
#include "render/stats.h"

#include "core/io.h"
#include "input/keyboard.h"
#include "physics/player.h"
#include "render/render_assets.h"
#include "render/text.h"
#include "support/gl_context.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace render_test;
using fixture::capture_chat;

// Key code sent in InputLineEchoesTheTypedLine; the test expects it to end typing and empty the
// input line.
constexpr unsigned char KEY_ESCAPE = 27;

// Screen y of chat line i as the HUD lays it out: 0.06 added i times in single precision.
float chat_line_y(int i) {
    float y = -0.91f;
    for (int k = 0; k < i; ++k) {
        y += 0.06f;
    }
    return y;
}

// A colour given on the 0-255 scale as the texts hold it, 0 to 1.
vec3 unit_color(vec3 bytes) {
    return vec3{bytes.x / 255.0f, bytes.y / 255.0f, bytes.z / 255.0f};
}

// Each test starts from its own asset tree and a newly initialised text table, so the HUD's slot
// numbers are the same every time.
class HudTest : public ::testing::Test {
  protected:
    // Asset files that text_initialize and the HUD read; as a member it lasts for the whole test.
    asset_tree tree;

    void SetUp() override {
        // Order matters: GL and render state come before text_initialize builds the font, and a
        // failed build ends the test through ASSERT_EQ before any HUD call.
        REQUIRE_GL();
        init_render_state();
        captured_output quiet;
        ASSERT_EQ(text_initialize(), 0);
    }

    void TearDown() override {
        // Later printers keep their lines instead of writing into this test's texts.
        io_set_chat_sink(nullptr);
        // -1 is the slot value the text functions ignore, so key presses after this reach no text.
        keyboard_set_output(-1);
    }

    // The HUD takes the chat sink: the capture leaves it alone.
    static void load() {
        captured_output quiet(capture_chat::no);
        ui_stats_load();
        // The input slot number only exists once the HUD has been loaded, so the keyboard is
        // pointed at it afterwards.
        keyboard_set_output(hud_get_input_slot());
    }
};

// Checks each fixed text's position, its scale on the matrix diagonal (e[0], e[5], e[10]) and its
// starting string, then that chat line i sits in slot 3 + i with translation e[13] equal to its y.
TEST_F(HudTest, LoadMakesTheHudTextsInOrder) {
    load();
    struct hud_text {
        int slot;
        vec3 position;
        vec3 scale;
        const char* string;
    };
    const std::array<hud_text, 3> fixed = {{
        {0, {0.74f, 0.96f, 0.0f}, {5.0f, 9.0f, 5.0f}, "fps: ###"},
        {1, {-0.15f, -0.94f, 0.0f}, {10.0f, 18.0f, 10.0f}, "HP: ###"},
        {2, {-0.99f, -0.97f, 0.0f}, {3.0f, 6.5f, 3.0f}, ""},
    }};
    for (const hud_text& h : fixed) {
        const text& t = text_at(h.slot);
        EXPECT_EQ(t.active, 1) << h.slot;
        EXPECT_EQ(t.position.x, h.position.x) << h.slot;
        EXPECT_EQ(t.position.y, h.position.y) << h.slot;
        EXPECT_EQ(t.matrix.e[0], h.scale.x) << h.slot;
        EXPECT_EQ(t.matrix.e[5], h.scale.y) << h.slot;
        EXPECT_EQ(t.matrix.e[10], h.scale.z) << h.slot;
        EXPECT_EQ(text_string(h.slot), h.string) << h.slot;
        EXPECT_VEC3_FLOAT_EQ(text_at(h.slot).color, unit_color(vec3{255, 255, 255}))
            << "slot " << h.slot;
    }
    for (int i = 0; i < HUD_CHAT_LINES; ++i) {
        const int slot = hud_get_chat_slot(i);
        EXPECT_EQ(slot, 3 + i);
        const text& t = text_at(slot);
        EXPECT_EQ(t.position.x, -0.99f) << i;
        EXPECT_EQ(t.position.y, chat_line_y(i)) << i;
        EXPECT_EQ(t.matrix.e[13], chat_line_y(i)) << i;
        EXPECT_EQ(t.matrix.e[5], 6.5f) << i;
        EXPECT_EQ(t.length, 0u) << i;
    }
    // The slot after the last chat line stays unused, and chat indices outside 0 to HUD_CHAT_LINES
    // - 1 give -1.
    EXPECT_EQ(text_at(3 + HUD_CHAT_LINES).active, 0);
    EXPECT_EQ(hud_get_chat_slot(-1), -1);
    EXPECT_EQ(hud_get_chat_slot(HUD_CHAT_LINES), -1);
}

TEST_F(HudTest, InputLineEchoesTheTypedLine) {
    load();
    keyboard_down('t', 0, 0);
    keyboard_down('h', 0, 0);
    keyboard_down('i', 0, 0);
    // Only the tail is compared: after typing t, h, i the line is expected to end in "hi", not
    // "thi", so the first 't' is not echoed as text.
    const std::string shown = text_string(2);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.substr(shown.size() - 2), "hi");
    // Escape is expected to empty the line and leave typing mode, and the key releases after it
    // must not bring any text back.
    keyboard_down(KEY_ESCAPE, 0, 0);
    keyboard_up('t', 0, 0);
    keyboard_up('h', 0, 0);
    keyboard_up('i', 0, 0);
    EXPECT_EQ(text_string(2), "");
    EXPECT_FALSE(keyboard_is_typing());
}

TEST_F(HudTest, ElevenMessagesLeaveTheLastTen) {
    load();
    for (int m = 0; m <= 10; ++m) {
        hud_new_chat(("msg " + std::to_string(m)).c_str(), CHAT_KIND_CHAT);
    }
    // Marks each slot as it is seen, so two chat lines sharing one slot after the rotation fail
    // the test.
    std::array<bool, TEXT_SLOTS> seen{};
    for (int i = 0; i < HUD_CHAT_LINES; ++i) {
        const int slot = hud_get_chat_slot(i);
        ASSERT_GE(slot, 3);
        ASSERT_LT(slot, 3 + HUD_CHAT_LINES);
        EXPECT_FALSE(seen[slot]) << "slot used twice: " << slot;
        seen[slot] = true;
        EXPECT_EQ(text_string(slot), "msg " + std::to_string(10 - i));
        // A tolerance is used because lines that have been rotated may reach their y by moving and
        // differ from chat_line_y by rounding.
        EXPECT_NEAR(text_at(slot).position.y, chat_line_y(i), 1e-5) << i;
        EXPECT_EQ(text_at(slot).matrix.e[13], text_at(slot).position.y) << i;
    }
    EXPECT_EQ(text_at(hud_get_chat_slot(0)).position.y, -0.91f);
    EXPECT_NEAR(text_at(hud_get_chat_slot(9)).position.y, -0.37f, 1e-5);
}

TEST_F(HudTest, KindsHaveTheirColours) {
    load();
    struct kind_case {
        int kind;
        vec3 bytes;
    };
    // Kinds 7 and -1 are not named kinds, and both are expected to fall back to white like
    // CHAT_KIND_CHAT.
    const std::array<kind_case, 6> cases = {{
        {CHAT_KIND_CHAT, {255, 255, 255}},
        {CHAT_KIND_INFO, {66, 226, 255}},
        {CHAT_KIND_NOTICE, {255, 175, 66}},
        {CHAT_KIND_ERROR, {255, 66, 73}},
        {7, {255, 255, 255}},
        {-1, {255, 255, 255}},
    }};
    for (const kind_case& c : cases) {
        hud_new_chat("coloured", c.kind);
        EXPECT_VEC3_FLOAT_EQ(text_at(hud_get_chat_slot(0)).color, unit_color(c.bytes))
            << "kind " << c.kind;
    }
}

TEST_F(HudTest, ClearChatEmptiesEveryLineInPlace) {
    load();
    // Thirteen error lines wrap past every chat line and colour them all, so the clear has to
    // reset the colour to white and keep each line at its own y.
    for (int m = 0; m < 13; ++m) {
        hud_new_chat("error line", CHAT_KIND_ERROR);
    }
    hud_clear_chat();
    for (int i = 0; i < HUD_CHAT_LINES; ++i) {
        const int slot = hud_get_chat_slot(i);
        EXPECT_EQ(text_at(slot).length, 0u) << i;
        EXPECT_VEC3_FLOAT_EQ(text_at(slot).color, unit_color(vec3{255, 255, 255})) << "line " << i;
        EXPECT_NEAR(text_at(slot).position.y, chat_line_y(i), 1e-5) << i;
        EXPECT_EQ(text_at(slot).position.x, -0.99f) << i;
    }
}

TEST_F(HudTest, LongMessageIsCutToTheTextSize) {
    load();
    const std::string long_line(400, 'x');
    hud_new_chat(long_line.c_str(), CHAT_KIND_CHAT);
    // A 400-character message is longer than TEXT_MAX_LENGTH and is expected to be cut, not
    // refused.
    EXPECT_EQ(text_string(hud_get_chat_slot(0)), std::string(TEXT_MAX_LENGTH, 'x'));
}

TEST_F(HudTest, NumbersFollowFrameRateAndHealth) {
    load();
    // player_initialize sets the 100 HP read below; each ui_stats_update call also rewrites the HP
    // text from the player's current health.
    player_initialize();
    struct fps_case {
        int fps;
        const char* shown;
    };
    // A shorter number leaves none of the earlier digits behind; rates that need more than
    // four characters show the largest that fits.
    const std::array<fps_case, 6> cases = {{{144, "fps: 144"},
                                            {60, "fps: 60"},
                                            {0, "fps: 0"},
                                            {12345, "fps: 9999"},
                                            {9999, "fps: 9999"},
                                            {7, "fps: 7"}}};
    for (const fps_case& c : cases) {
        ui_stats_update(c.fps);
        EXPECT_EQ(text_string(0), c.shown);
    }

    EXPECT_EQ(text_string(1), "HP: 100");
    // 100 - 95 leaves 5; player_initialize afterwards brings the text back to 100.
    player_damage(95);
    ui_stats_update(60);
    EXPECT_EQ(text_string(1), "HP: 5");
    player_initialize();
    ui_stats_update(60);
    EXPECT_EQ(text_string(1), "HP: 100");
}

TEST_F(HudTest, MessagesPrintedBeforeTheHudAreShownOnceItExists) {
    {
        captured_output quiet(capture_chat::no); // the lines wait for the HUD
        prnti("%s", "early info");
        prnte("%s", "early error");
    }
    load();
    const int newest = hud_get_chat_slot(0);
    EXPECT_EQ(text_string(newest), "early error");
    EXPECT_VEC3_FLOAT_EQ(text_at(newest).color, unit_color(vec3{255, 66, 73})) << "error";
    EXPECT_EQ(text_string(hud_get_chat_slot(1)), "early info");
    EXPECT_VEC3_FLOAT_EQ(text_at(hud_get_chat_slot(1)).color, unit_color(vec3{66, 226, 255}))
        << "info";

    // From now on the printers write straight into the chat.
    captured_output output(capture_chat::no);
    prnte("%s", "later error");
    output.finish();
    EXPECT_EQ(output.err, "later error");
    EXPECT_EQ(text_string(hud_get_chat_slot(0)), "later error");
    EXPECT_VEC3_FLOAT_EQ(text_at(hud_get_chat_slot(0)).color, unit_color(vec3{255, 66, 73}))
        << "later error";
}

} // namespace
