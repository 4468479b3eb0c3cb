#include "core/io.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The printers' shared line: each call overwrites it; 127 bytes with the terminator, so a
// line keeps at most its first 126 characters.
constexpr std::size_t LINE_SIZE = 128;
constexpr std::size_t LINE_LIMIT = 127;
char s[LINE_SIZE];

// Messages printed before the HUD exists; the last ten are shown once it does.
constexpr int PENDING_LINES = 10;
struct pending_line {
    std::array<char, LINE_SIZE + IO_NAME_MAX + 8> text;
    int kind;
};
std::array<pending_line, PENDING_LINES> pending{};
int pending_count = 0; // lines held, at most PENDING_LINES
int pending_next = 0;  // ring position of the next line

io_chat_sink chat_sink = nullptr;
io_message_sink message_sink = nullptr;
// The local player's name, put in front of the chat lines it writes.
std::array<char, IO_NAME_MAX + 1> player_name = {'p', 'l', 'a', 'y', 'e', 'r', '\0'};

// Every console line starts with the UTC time when a service asks for it.
bool timestamps = false;

void format_line(const char* fmt, va_list args) {
    std::vsnprintf(s, LINE_LIMIT, fmt, args);
}

void write_console(std::FILE* to, const char* text) {
    if (timestamps) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm utc{};
        gmtime_r(&now.tv_sec, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
        std::fprintf(to, "%s.%03dZ ", stamp, static_cast<int>(now.tv_nsec / 1000000));
    }
    std::fputs(text, to);
}

// Formats into a buffer of the line's own size, so that nothing is cut.
void write_whole(std::FILE* to, const char* fmt, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length < 0) {
        return;
    }
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    write_console(to, text.data());
}

void keep_pending(const char* message, int kind) {
    pending_line& line = pending[static_cast<std::size_t>(pending_next)];
    std::snprintf(line.text.data(), line.text.size(), "%s", message);
    line.kind = kind;
    pending_next = (pending_next + 1) % PENDING_LINES;
    if (pending_count < PENDING_LINES) {
        ++pending_count;
    }
}

void show_chat(const char* message, int kind) {
    if (chat_sink != nullptr) {
        chat_sink(message, kind);
    } else {
        keep_pending(message, kind);
    }
}

} // namespace

void io_set_chat_sink(io_chat_sink sink) {
    chat_sink = sink;
    if (sink == nullptr) {
        return;
    }
    int first = (pending_next - pending_count + PENDING_LINES) % PENDING_LINES;
    for (int i = 0; i < pending_count; ++i) {
        const pending_line& line = pending[static_cast<std::size_t>((first + i) % PENDING_LINES)];
        sink(line.text.data(), line.kind);
    }
    pending_count = 0;
    pending_next = 0;
}

void io_set_message_sink(io_message_sink sink) {
    message_sink = sink;
}

void io_set_name(const char* name) {
    std::snprintf(player_name.data(), player_name.size(), "%s", name);
}

const char* io_get_name() {
    return player_name.data();
}

int io_chat_text_max() {
    static_assert(IO_NAME_MAX + 2 < IO_CHAT_LINE_MAX, "the longest name leaves room for text");
    return IO_CHAT_LINE_MAX - static_cast<int>(std::strlen(player_name.data())) - 2;
}

void prnt(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_line(fmt, args);
    va_end(args);
    write_console(stdout, s);
}

void prnti(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_line(fmt, args);
    va_end(args);
    write_console(stdout, s);
    show_chat(s, CHAT_KIND_INFO);
}

void prnte(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_line(fmt, args);
    va_end(args);
    write_console(stderr, s);
    show_chat(s, CHAT_KIND_ERROR);
}

void prntm(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_line(fmt, args);
    va_end(args);
    // The whole name, the separator and the whole formatted text always fit.
    char composed[IO_NAME_MAX + 2 + LINE_SIZE + 1];
    std::snprintf(composed, sizeof composed, "%s: %s", player_name.data(), s);
    show_chat(composed, CHAT_KIND_CHAT);
    if (message_sink != nullptr) {
        message_sink(composed);
    }
}

void io_out(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_line(fmt, args);
    va_end(args);
    write_console(stdout, s);
}

void io_err(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format_line(fmt, args);
    va_end(args);
    write_console(stderr, s);
}

void io_out_whole(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write_whole(stdout, fmt, args);
    va_end(args);
}

void io_err_whole(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write_whole(stderr, fmt, args);
    va_end(args);
}

void io_set_timestamps(bool on) {
    timestamps = on;
}
