#include "input/cmd.h"

#include "core/io.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view WORD_DELIMITERS = "\n ";
// Conversions run into scratch buffers one byte wider than an argument buffer, so an
// argument that does not fit shows up as one character too long instead of overrunning.
constexpr int SCRATCH_WIDTH = CMD_ARG_SIZE;
constexpr int SCRATCH_SIZE = CMD_ARG_SIZE + 1;
constexpr int FORMAT_SIZE = 64;

using arg_buffer = std::array<char, CMD_ARG_SIZE>;

struct cmd_state {
    std::array<cmd, CMD_COUNT> cmds;
    std::array<arg_buffer, CMD_ARG_COUNT> args;
};

cmd_state CMD = {};

bool is_delimiter(char c) {
    return c != '\0' && WORD_DELIMITERS.find(c) != std::string_view::npos;
}

void args_clear() {
    for (arg_buffer& a : CMD.args) {
        a.fill('\0');
    }
}

// Copies fmt into out with the width SCRATCH_WIDTH added to every conversion that has
// none. false when the result does not fit.
bool bounded_format(const char* fmt, std::array<char, FORMAT_SIZE>* out) {
    std::size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 >= out->size()) {
            return false;
        }
        (*out)[o++] = c;
        return true;
    };
    for (const char* p = fmt; *p != '\0'; p++) {
        if (!put(*p)) {
            return false;
        }
        if (*p != '%') {
            continue;
        }
        char next = p[1];
        if (next == '%') {
            if (!put(next)) {
                return false;
            }
            p++;
        } else if (next != '*' && (next < '0' || next > '9')) {
            char width[8];
            std::snprintf(width, sizeof width, "%d", SCRATCH_WIDTH);
            for (const char* w = width; *w != '\0'; w++) {
                if (!put(*w)) {
                    return false;
                }
            }
        }
    }
    (*out)[o] = '\0';
    return true;
}

// Nothing but delimiters (spaces, the line's end) to its end.
bool blank(const char* text) {
    while (is_delimiter(*text)) {
        ++text;
    }
    return *text == '\0';
}

} // namespace

void cmd_initialize(const cmd_table& commands) {
    CMD.cmds = commands;
    args_clear();
}

int cmd_parse(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; i < CMD_COUNT; i++) {
        const char* n = CMD.cmds[static_cast<std::size_t>(i)].name;
        if (n != nullptr && std::strcmp(n, name) == 0) {
            return i;
        }
    }
    return -1;
}

int cmd_parse_args(const char* text, const cmd* command) {
    if (text == nullptr || command == nullptr) {
        return -1;
    }
    if (command->format == nullptr) {
        return command->argc == 0 ? 0 : -1;
    }
    std::array<char, FORMAT_SIZE> format{};
    if (!bounded_format(command->format, &format)) {
        return -1;
    }
    std::array<std::array<char, SCRATCH_SIZE>, CMD_ARG_COUNT> scratch{};
    int converted = std::sscanf(text, format.data(), scratch[0].data(), scratch[1].data());
    if (converted != command->argc || converted <= 0) {
        return -1;
    }
    for (int i = 0; i < converted && i < CMD_ARG_COUNT; i++) {
        const auto& s = scratch[static_cast<std::size_t>(i)];
        std::size_t length = std::strlen(s.data());
        if (length >= CMD_ARG_SIZE) {
            return -1;
        }
        std::memcpy(CMD.args[static_cast<std::size_t>(i)].data(), s.data(), length + 1);
    }
    return 0;
}

void cmd_exec(const char* line) {
    std::array<char, CMD_LINE_SIZE> work{};
    if (line != nullptr) {
        // A longer line is cut; the last byte stays the terminator.
        for (std::size_t i = 0; i + 1 < work.size() && line[i] != '\0'; i++) {
            work[i] = line[i];
        }
    }

    // The first word, as strtok would split it: leading delimiters skipped, the delimiter
    // after the word overwritten by a terminator.
    std::size_t start = 0;
    while (is_delimiter(work[start])) {
        start++;
    }
    if (work[start] == '\0') {
        prnte("Error: no commands given\n");
        return;
    }
    std::size_t end = start;
    while (work[end] != '\0' && !is_delimiter(work[end])) {
        end++;
    }
    // The arguments start right after the one delimiter that ended the name.
    std::size_t rest = end;
    if (work[end] != '\0') {
        work[end] = '\0';
        rest = end + 1;
    }
    const char* name = work.data() + start;

    int index = cmd_parse(name);
    if (index < 0) {
        prnte("Error: command not recognized: %s\n", name);
        return;
    }
    const cmd& command = CMD.cmds[static_cast<std::size_t>(index)];
    if (command.argc == 0) {
        command.handler();
        return;
    }
    args_clear();
    if (command.args_optional && blank(work.data() + rest)) {
        command.handler();
        return;
    }
    if (cmd_parse_args(work.data() + rest, &command) != 0) {
        prnte("usage: %s\n", command.usage != nullptr ? command.usage : "");
        args_clear();
        return;
    }
    command.handler();
    args_clear();
}

void cmd_show_manual(const char* name) {
    int index = cmd_parse(name);
    if (index < 0) {
        prnte("Error: no commands exist under the name %s\n", name != nullptr ? name : "");
        return;
    }
    const cmd& command = CMD.cmds[static_cast<std::size_t>(index)];
    prnti("%s\n", command.manual);
    if (command.usage != nullptr) {
        prnti("%s\n", command.usage);
    }
}

char* cmd_get_arg(int i) {
    if (i < 0 || i >= CMD_ARG_COUNT) {
        return nullptr;
    }
    return CMD.args[static_cast<std::size_t>(i)].data();
}

const cmd* cmd_get(int i) {
    if (i < 0 || i >= CMD_COUNT) {
        return nullptr;
    }
    return &CMD.cmds[static_cast<std::size_t>(i)];
}
