#pragma once

#include <array>

constexpr int CMD_COUNT = 15;
constexpr int CMD_ARG_SIZE = 64;
constexpr int CMD_ARG_COUNT = 2;
constexpr int CMD_LINE_SIZE = 128;

// One console command.
struct cmd {
    const char* name;
    const char* format; // scanf format of the arguments, or null
    int argc;
    const char* usage; // or null
    const char* manual;
    int (*handler)();
    bool args_optional; // a line without arguments runs it too, its arguments empty
};

using cmd_table = std::array<cmd, CMD_COUNT>;

// Takes the commands that lines run (their handlers live with the program's top).
void cmd_initialize(const cmd_table& commands);
// Parses and runs one typed line (with its final newline).
void cmd_exec(const char* line);
void cmd_show_manual(const char* name);
// Slot of the command of that name, or -1.
int cmd_parse(const char* name);
// Converts text with the command's format into the argument buffers: 0 when exactly argc
// values converted, -1 otherwise, and -1 when an argument is longer than
// CMD_ARG_SIZE - 1 characters.
int cmd_parse_args(const char* text, const cmd* command);
// The argument buffers shared with the handlers (null for i outside 0 and 1).
char* cmd_get_arg(int i);
// The command of slot i, or null (tests).
const cmd* cmd_get(int i);
