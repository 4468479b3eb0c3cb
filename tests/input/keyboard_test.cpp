#include "input/keyboard.h"

#include "app/cmd_exec.h"
#include "app/states.h"
#include "core/io.h"
#include "input/cmd.h"
#include "math/vec3.h"
#include "net/clt.h"
#include "net/prot.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "render/render_assets.h"
#include "render/text.h"
#include "resources/shprogram.h"
#include "support/capture.h"
#include "support/gl_context.h"
#include "support/vec3_assert.h"
#include "world/proplist.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned char BACKSPACE = 8;
constexpr unsigned char ENTER = 13;
constexpr unsigned char ESCAPE = 27;

void press(unsigned char key) {
    keyboard_down(key, 0, 0);
}
void release(unsigned char key) {
    keyboard_up(key, 0, 0);
}
void type(const std::string& text) {
    for (char c : text) {
        press(static_cast<unsigned char>(c));
    }
}

bool key_repeat_on() {
    return glutDeviceGet(GLUT_DEVICE_IGNORE_KEY_REPEAT) == 0;
}

using fixture::capture;
using fixture::chat_line;
using fixture::printed;

// Play mode in a local game: no line open, no key held, the player at rest, the console
// ready. Auto-repeat needs the window, hence GL.
struct KeyboardTest : testing::Test {
    void SetUp() override {
        REQUIRE_GL();
        keyboard_set_repeat_sink(states_key_repeat);
        keyboard_reset();
        clt_set_role(CLT_ROLE_NONE);
        keyboard_set_output(-1);
        camera_initialize();
        shprogram_initialize(camera_get_projection_matrix_pointer(),
                             camera_get_view_matrix_pointer());
        proplist_initialize();
        player_initialize();
        states_key_repeat(0);
        cmd_initialize(cmd_exec_commands());
        clt_set_name("tester");
    }
    void TearDown() override {
        keyboard_reset();
        keyboard_set_output(-1);
    }
};

// The keys' part of the next tick's command (the view along -z).
player_cmd take_command() {
    player_cmd cmd{};
    keyboard_fill_command(&cmd, -90.0f);
    return cmd;
}

struct line_kind {
    const char* what;
    unsigned char opener;
    bool (*open)();
    bool (*other_open)();
};

const line_kind LINES[] = {
    {"chat", 't', keyboard_is_typing, keyboard_is_cmd},
    {"command", ':', keyboard_is_cmd, keyboard_is_typing},
};

TEST_F(KeyboardTest, LinesOpenAndEscapeDropsThem) {
    for (const line_kind& l : LINES) {
        SCOPED_TRACE(l.what);
        printed o = capture([&] {
            press(l.opener);
            EXPECT_TRUE(l.open());
            EXPECT_FALSE(l.other_open());
            EXPECT_TRUE(key_repeat_on());
            EXPECT_EQ(keyboard_get_line(), ""); // the prompt is not part of the line

            // Typed keys go to the line, not to the game.
            type("ab nl");
            EXPECT_EQ(keyboard_get_line(), "ab nl");
            const player_cmd typed = take_command();
            EXPECT_EQ(typed.toggle_fly, 0);
            EXPECT_EQ(typed.toggle_ghost, 0);
            EXPECT_EQ(keyboard_is_held('n'), 0);

            press(BACKSPACE);
            EXPECT_EQ(keyboard_get_line(), "ab n");
            for (int i = 0; i < 10; i++) {
                press(BACKSPACE);
            }
            EXPECT_EQ(keyboard_get_line(), "");
            EXPECT_TRUE(l.open()); // still open

            type("dropped");
            press(ESCAPE);
        });
        EXPECT_FALSE(keyboard_is_typing());
        EXPECT_FALSE(keyboard_is_cmd());
        EXPECT_FALSE(key_repeat_on());
        EXPECT_EQ(keyboard_get_line(), "");
        // Nothing was sent or run.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(o.chat.empty());
        EXPECT_EQ(keyboard_is_held(ESCAPE), 0);
    }
    // Back in play the toggles act again.
    press('n');
    press('l');
    const player_cmd played = take_command();
    EXPECT_EQ(played.toggle_fly, 1);
    EXPECT_EQ(played.toggle_ghost, 1);
}

TEST_F(KeyboardTest, TheEchoShowsThePromptWhichBackspaceNeverRemoves) {
    render_test::asset_tree tree; // a small font for the echo text
    ASSERT_EQ(text_initialize(), 0);
    int slot = text_new(vec3{0, 0, 0}, vec3{255, 255, 255}, vec3{1, 1, 1}, "");
    ASSERT_GE(slot, 0);
    keyboard_set_output(slot);
    const text& echo = (*text_get_pointer())[static_cast<std::size_t>(slot)];
    for (const line_kind& l : LINES) {
        SCOPED_TRACE(l.what);
        press(l.opener);
        EXPECT_EQ(echo.length, 1u);
        press(BACKSPACE);
        EXPECT_EQ(echo.length, 1u);
        type("hey");
        EXPECT_EQ(echo.length, 4u);
        for (int i = 0; i < 5; i++) {
            press(BACKSPACE);
        }
        EXPECT_EQ(echo.length, 1u);
        EXPECT_TRUE(l.open());
        press(ESCAPE);
        EXPECT_EQ(echo.length, 0u);
    }
}

TEST_F(KeyboardTest, LinesStopAtTheirLimit) {
    render_test::asset_tree tree; // a small font for the echo text
    ASSERT_EQ(text_initialize(), 0);
    int slot = text_new(vec3{0, 0, 0}, vec3{255, 255, 255}, vec3{1, 1, 1}, "");
    ASSERT_GE(slot, 0);
    keyboard_set_output(slot);
    const text& echo = (*text_get_pointer())[static_cast<std::size_t>(slot)];
    struct limit_case {
        line_kind line;
        std::size_t limit;
    } const cases[] = {{LINES[0], 59 - 8}, {LINES[1], 126}}; // 8: "tester: "
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.line.what);
        press(c.line.opener);
        type(std::string(c.limit - 1, 'x') + "yzz");
        EXPECT_EQ(keyboard_get_line(), std::string(c.limit - 1, 'x') + "y");
        EXPECT_EQ(echo.length, c.limit + 1); // the prompt and the kept characters
        // Backspace frees room again.
        press(BACKSPACE);
        press('w');
        EXPECT_EQ(keyboard_get_line(), std::string(c.limit - 1, 'x') + "w");
        press(ESCAPE);
    }
}

TEST_F(KeyboardTest, EnterRunsTheFull126CharacterCommand) {
    // "man", 122 spaces and "q" are 126 characters; the 127th is dropped, so the manual of
    // q is shown rather than an error about "qz" or a usage line.
    printed o = capture([] {
        press(':');
        type("man" + std::string(122, ' ') + "qz");
        press(ENTER);
    });
    EXPECT_EQ(o.out, "Quits the game.\n");
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(keyboard_is_cmd());
    EXPECT_FALSE(key_repeat_on());
    EXPECT_EQ(keyboard_get_line(), "");
}

TEST_F(KeyboardTest, EnterOnTheCommandLineRunsTheCommand) {
    struct command_case {
        std::string typed;
        std::string out;
        std::string err;
    } const cases[] = {
        {"version", "travik version 3\n", ""},
        {"", "", "Error: no commands given\n"},
        {"man", "", "usage: man <command>\n"},
        {"%s%n", "", "Error: command not recognized: %s%n\n"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.typed);
        printed o = capture([&] {
            press(':');
            type(c.typed);
            press(ENTER);
        });
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
        EXPECT_FALSE(keyboard_is_cmd());
    }
}

TEST_F(KeyboardTest, EnterOnTheChatLineSendsItLiterally) {
    const std::string messages[] = {"50%s %d done %n", "", "gg"};
    for (const std::string& m : messages) {
        SCOPED_TRACE(m);
        printed o = capture([&] {
            press('t');
            type(m);
            press(ENTER);
        });
        EXPECT_EQ(o.chat, (std::vector<chat_line>{{"tester: " + m, 0}}));
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_FALSE(keyboard_is_typing());
        EXPECT_FALSE(key_repeat_on());
    }
}

std::vector<std::string> sent;
void capture_sent(const char* line) {
    sent.emplace_back(line);
}

TEST_F(KeyboardTest, AFullChatLineIsShownAndSentWhole) {
    // The line takes as much text as fits in the chat bundle after "name: ", so that the end
    // of a full line reaches the other players too.
    struct name_case {
        std::string name;
        std::size_t text; // characters the line takes
    } const cases[] = {
        {"tester", 59 - 8},
        {"twenty_characters_xy", 59 - 22}, // the longest name
        {"a", 59 - 3},
    };
    std::string typed;
    for (int i = 0; i < 100; i++) {
        typed += static_cast<char>('A' + i % 26);
    }
    io_set_message_sink(capture_sent);
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        clt_set_name(c.name.c_str());
        sent.clear();
        printed o = capture([&] {
            press('t');
            type(typed);
            EXPECT_EQ(keyboard_get_line(), typed.substr(0, c.text));
            press(ENTER);
        });
        const std::string line = c.name + ": " + typed.substr(0, c.text);
        EXPECT_EQ(o.chat, (std::vector<chat_line>{{line, 0}}));
        ASSERT_EQ(sent, std::vector<std::string>{line});
        // The bundle keeps all of it.
        prot_buffer b{};
        prot_head(&b, 1);
        prot_message(&b, sent[0].c_str());
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(b.data.data()) + PROT_MESSAGE_TEXT_OFFSET),
            line);
    }
    io_set_message_sink(nullptr);
}

TEST_F(KeyboardTest, HeldKeysAreRecordedInPlayOnlyAndReleasedInEveryMode) {
    press('w');
    press('W');
    EXPECT_EQ(keyboard_is_held('w'), 1);
    EXPECT_EQ(keyboard_is_held('W'), 1);
    release('W');
    EXPECT_EQ(keyboard_is_held('W'), 0);
    EXPECT_EQ(keyboard_is_held('w'), 1);

    press('t');
    EXPECT_EQ(keyboard_is_held('t'), 1); // the opening key is a play key press
    press('a');                          // typed, not held
    EXPECT_EQ(keyboard_is_held('a'), 0);
    EXPECT_EQ(keyboard_is_held('w'), 1); // held before the line opened
    release('w');
    EXPECT_EQ(keyboard_is_held('w'), 0);
}

TEST_F(KeyboardTest, JumpAndSinkKeysWhileALineIsOpen) {
    // Held from before a line opened, a key still acts; once released it does not, and pressed
    // again while typing it is typed, not played.
    struct key_case {
        unsigned char key;
        bool player_cmd::*field;
    } const cases[] = {{' ', &player_cmd::jump}, {'c', &player_cmd::sink}};
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.key);
        press(c.key);
        EXPECT_TRUE(take_command().*c.field);
        press('t');
        EXPECT_TRUE(take_command().*c.field) << "held from before the line opened";
        release(c.key);
        EXPECT_FALSE(take_command().*c.field);
        press(c.key); // typed into the line
        EXPECT_FALSE(take_command().*c.field);
        press(ESCAPE);
        release(c.key);
    }
}

TEST_F(KeyboardTest, APressAndReleaseBetweenTwoTicksCountsOnce) {
    // Each key tapped (pressed and released) before the tick acts in that tick, once.
    press('w');
    release('w');
    press(' ');
    release(' ');
    player_cmd cmd = take_command();
    EXPECT_VEC3_NEAR(cmd.wishdir, (vec3{0.0f, 0.0f, -1.0f}), 1e-6f);
    EXPECT_TRUE(cmd.jump);
    cmd = take_command();
    EXPECT_VEC3_NEAR(cmd.wishdir, (vec3{0.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_FALSE(cmd.jump);
    // Held keys act on every tick they are held.
    press('d');
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_VEC3_NEAR(take_command().wishdir, (vec3{1.0f, 0.0f, 0.0f}), 1e-6f);
    }
    release('d');
    EXPECT_VEC3_NEAR(take_command().wishdir, (vec3{0.0f, 0.0f, 0.0f}), 0.0f);
}

TEST_F(KeyboardTest, EscapeInPlayQuitsAtTheNextTickEvenWhenReleasedBefore) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "tapped" : "held");
        press(ESCAPE);
        if (released) {
            release(ESCAPE);
        }
        player_cmd cmd{};
        EXPECT_TRUE(keyboard_fill_command(&cmd, -90.0f)) << "Escape quits";
        // The tap was taken by that tick; a held key still quits.
        EXPECT_EQ(keyboard_fill_command(&cmd, -90.0f), !released);
        keyboard_reset();
    }
}

TEST_F(KeyboardTest, EscapeOnAnOpenLineOnlyClosesIt) {
    for (const line_kind& l : LINES) {
        SCOPED_TRACE(l.what);
        press(l.opener);
        press(ESCAPE);
        EXPECT_FALSE(l.open());
        player_cmd cmd{};
        EXPECT_FALSE(keyboard_fill_command(&cmd, -90.0f)) << "Escape was not played";
        EXPECT_EQ(keyboard_is_held(ESCAPE), 0);
    }
}

} // namespace
