#include "input/keyboard.h"

#include "core/io.h"
#include "data/keynames.h"
#include "input/bind.h"
#include "input/cmd.h"
#include "physics/player.h"
#include "render/text.h"

#include <array>
#include <cstdlib>

namespace {

constexpr unsigned char KEY_BACKSPACE = 8;
constexpr unsigned char KEY_ENTER = 13;
constexpr unsigned char KEY_ESCAPE = 27;
constexpr unsigned char KEY_SCORES = '\t';
constexpr char CHAT_PROMPT = '>';
constexpr char COMMAND_PROMPT = ':';
// A command line keeps room for the newline that Enter appends before it is run, and for
// the terminator. A chat line is shorter (io_chat_text_max).
constexpr int COMMAND_MAX_CHARS = KEYBOARD_LINE_SIZE - 2;
static_assert(IO_CHAT_LINE_MAX < KEYBOARD_LINE_SIZE);

struct keyboard_state {
    std::array<bool, 256> key_states; // held now
    std::array<char, KEYBOARD_LINE_SIZE> command;
    int command_index;
    int cmd_string;
    bool typing;       // the chat line is open
    bool command_line; // the command line is open
    void (*repeat_sink)(bool on);
};

keyboard_state KB = {{}, {}, 0, -1, false, false, nullptr};

void key_repeat(bool on) {
    if (KB.repeat_sink != nullptr) {
        KB.repeat_sink(on);
    }
}

void line_open(bool* flag, char prompt) {
    key_repeat(true);
    *flag = true;
    KB.command_index = 0;
    KB.command[0] = '\0';
    text_append_char(KB.cmd_string, prompt);
}

void line_close() {
    KB.typing = false;
    KB.command_line = false;
    KB.command_index = 0;
    KB.command[0] = '\0';
    text_empty(KB.cmd_string);
    key_repeat(false);
}

// Stores and echoes one typed character while the line holds fewer than limit characters.
void line_append(unsigned char key, int limit) {
    if (KB.command_index >= limit) {
        return;
    }
    KB.command[KB.command_index] = static_cast<char>(key);
    KB.command_index++;
    KB.command[KB.command_index] = '\0';
    text_append_char(KB.cmd_string, static_cast<char>(key));
}

void line_backspace() {
    if (KB.command_index <= 0) {
        return;
    }
    KB.command_index--;
    KB.command[KB.command_index] = '\0';
    text_remove_chars(KB.cmd_string, 1);
}

void chat_enter() {
    KB.command[KB.command_index] = '\0';
    // The typed line is text, never a format.
    prntm("%s", KB.command.data());
}

void command_enter() {
    // At most 126 characters were typed, so the newline and terminator fit.
    KB.command[KB.command_index] = '\n';
    KB.command[KB.command_index + 1] = '\0';
    cmd_exec(KB.command.data());
}

// A key for the open line: Escape drops it, Backspace removes the last character, Enter
// hands the line to enter and closes it, any other key is typed while fewer than limit
// characters are held.
void line_key(unsigned char key, int limit, void (*enter)()) {
    switch (key) {
    case KEY_ESCAPE:
        line_close();
        break;
    case KEY_BACKSPACE:
        line_backspace();
        break;
    case KEY_ENTER:
        enter();
        line_close();
        break;
    default:
        line_append(key, limit);
        break;
    }
}

// A key or button's action in play; the lines open at once, the rest waits for the tick.
void play_code(int code) {
    switch (bind_press(code)) {
    case SETTINGS_CHAT:
        line_open(&KB.typing, CHAT_PROMPT);
        break;
    case SETTINGS_CONSOLE:
        line_open(&KB.command_line, COMMAND_PROMPT);
        break;
    default:
        break;
    }
}

void play_key(unsigned char key) {
    KB.key_states[key] = true;
    play_code(keynames_of_char(key));
}

} // namespace

void keyboard_down(unsigned char key, int /*x*/, int /*y*/) {
    if (KB.typing) {
        // Only as much as the chat bundle carries after "name: ", in every role: what the
        // line shows is what every player reads.
        line_key(key, io_chat_text_max(), chat_enter);
    } else if (KB.command_line) {
        line_key(key, COMMAND_MAX_CHARS, command_enter);
    } else {
        play_key(key);
    }
}

void keyboard_up(unsigned char key, int /*x*/, int /*y*/) {
    // Releases count in every mode, so a key held when a line opened does not stay held. A
    // press since the last tick stays latched: the tick still sees it once.
    KB.key_states[key] = false;
    bind_release(keynames_of_char(key));
}

void keyboard_special(int key, int /*x*/, int /*y*/) {
    if (!KB.typing && !KB.command_line) {
        play_code(keynames_of_special(key));
    }
}

void keyboard_special_up(int key, int /*x*/, int /*y*/) {
    bind_release(keynames_of_special(key));
}

void keyboard_button(int button, bool down) {
    if (!down) {
        bind_release(keynames_of_button(button));
    } else if (!KB.typing && !KB.command_line) {
        play_code(keynames_of_button(button));
    }
}

bool keyboard_fill_command(player_cmd* cmd, float yaw_degrees) {
    const bool forward = bind_take_down(SETTINGS_FORWARD);
    const bool left = bind_take_down(SETTINGS_LEFT);
    const bool back = bind_take_down(SETTINGS_BACK);
    const bool right = bind_take_down(SETTINGS_RIGHT);
    cmd->wishdir = player_wish(forward, left, back, right, yaw_degrees);
    cmd->jump = bind_take_down(SETTINGS_JUMP);
    cmd->sink = bind_take_down(SETTINGS_SINK);
    cmd->toggle_fly = bind_take_presses(SETTINGS_FLY);
    cmd->toggle_ghost = bind_take_presses(SETTINGS_GHOST);
    return bind_take_down(SETTINGS_QUIT);
}

void keyboard_set_repeat_sink(void (*sink)(bool on)) {
    KB.repeat_sink = sink;
}

bool keyboard_is_typing() {
    return KB.typing;
}

bool keyboard_is_cmd() {
    return KB.command_line;
}

void keyboard_reset() {
    line_close();
    KB.key_states.fill(false);
    bind_reset();
}

void keyboard_set_output(int id) {
    KB.cmd_string = id;
}

bool keyboard_scores_held() {
    return KB.key_states[KEY_SCORES];
}

bool keyboard_is_held(unsigned char key) {
    return KB.key_states[key];
}

std::string_view keyboard_get_line() {
    return std::string_view(KB.command.data(), static_cast<std::size_t>(KB.command_index));
}
