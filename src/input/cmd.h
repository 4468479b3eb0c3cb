#pragma once

constexpr int CMD_COUNT = 8;
constexpr int CMD_ARG_SIZE = 64;

// One console command.
struct cmd {
    const char* name;
    const char* format; // scanf format of the arguments, or null
    int argc;
    const char* usage; // or null
    const char* manual;
    int (*handler)();
};

void cmd_initialize();
// Parses and runs one typed line (with its final newline).
void cmd_exec(const char* line);
void cmd_show_manual(const char* name);
// Slot of the command of that name, or -1.
int parse(const char* name);
// The argument buffers shared with the handlers.
char* cmd_get_arg(int i);
