#include "input/keyboard.h"

#include "core/io.h"
#include "core/states.h"
#include "input/cmd.h"
#include "physics/player.h"
#include "render/text.h"

#include <array>
#include <cstdlib>

namespace {

constexpr unsigned char KEY_BACKSPACE = 8;
constexpr unsigned char KEY_ENTER = 13;
constexpr unsigned char KEY_ESCAPE = 27;
constexpr unsigned char KEY_SPACE = ' ';
constexpr unsigned char KEY_CHAT = 't';
constexpr unsigned char KEY_COMMAND = ':';
constexpr char CHAT_PROMPT = '>';
constexpr char COMMAND_PROMPT = ':';
// A command line keeps room for the newline that Enter appends before it is run, and for
// the terminator. A chat line is shorter (io_chat_text_max).
constexpr int COMMAND_MAX_CHARS = KEYBOARD_LINE_SIZE - 2;
static_assert(IO_CHAT_LINE_MAX < KEYBOARD_LINE_SIZE);

struct keyboard_state {
    std::array<bool, 256> key_states;
    std::array<char, KEYBOARD_LINE_SIZE> command;
    int command_index;
    int cmd_string;
};

keyboard_state KB = {{}, {}, 0, -1};

void line_open(int* flag, char prompt) {
    states_key_repeat(true);
    *flag = 1;
    KB.command_index = 0;
    KB.command[0] = '\0';
    text_append_char(KB.cmd_string, prompt);
}

void line_close() {
    extern_is_typing = 0;
    extern_is_cmd = 0;
    KB.command_index = 0;
    KB.command[0] = '\0';
    text_empty(KB.cmd_string);
    states_key_repeat(false);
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

void play_key(unsigned char key) {
    KB.key_states[key] = true;
    switch (key) {
    case KEY_CHAT:
        line_open(&extern_is_typing, CHAT_PROMPT);
        break;
    case KEY_COMMAND:
        line_open(&extern_is_cmd, COMMAND_PROMPT);
        break;
    case 'n':
        player_toggle_noclip();
        break;
    case 'l':
        player_toggle_collisions();
        break;
    default:
        break;
    }
}

} // namespace

void keyboard_down(unsigned char key, int /*x*/, int /*y*/) {
    if (extern_is_typing) {
        // Only as much as the chat bundle carries after "name: ", in every role: what the
        // line shows is what every player reads.
        line_key(key, io_chat_text_max(), chat_enter);
    } else if (extern_is_cmd) {
        line_key(key, COMMAND_MAX_CHARS, command_enter);
    } else {
        play_key(key);
    }
}

void keyboard_up(unsigned char key, int /*x*/, int /*y*/) {
    // Releases count in every mode, so a key held when a line opened does not stay held.
    KB.key_states[key] = false;
    if (key == KEY_SPACE) {
        player_jump_stop();
    } else if (key == 'c') {
        player_crouch_stop();
    }
}

void keyboard_special(int /*key*/, int /*x*/, int /*y*/) {}

void keyboard_process() {
    if (KB.key_states['w']) {
        player_move_forward();
    }
    if (KB.key_states['a']) {
        player_move_left();
    }
    if (KB.key_states['s']) {
        player_move_backward();
    }
    if (KB.key_states['d']) {
        player_move_right();
    }
    if (KB.key_states[KEY_SPACE]) {
        player_move_up();
    }
    if (KB.key_states['c']) {
        player_move_down();
    }
    if (KB.key_states[KEY_ESCAPE]) {
        std::exit(0);
    }
}

void keyboard_set_output(int id) {
    KB.cmd_string = id;
}

bool keyboard_is_held(unsigned char key) {
    return KB.key_states[key];
}

std::string_view keyboard_get_line() {
    return std::string_view(KB.command.data(), static_cast<std::size_t>(KB.command_index));
}
