#include "data/cfg.h"

#include <array>
#include <cstring>

namespace {

// Lines hold at most 127 characters, line end included.
constexpr int CFG_LINE_SIZE = 128;

// The reader's shared line buffer.
std::array<char, CFG_LINE_SIZE> line;

enum class line_status { read, overlong, end };

// Reads one line, line end included, into line. A line that does not fit is read to its end
// and reported overlong, so that its tail is not taken for a line of its own.
line_status cfg_read_line(std::FILE* file) {
    std::size_t length = 0;
    bool overlong = false;
    int ch = EOF;
    while ((ch = std::getc(file)) != EOF) {
        if (length + 1 < line.size()) {
            line[length++] = static_cast<char>(ch);
        } else {
            overlong = true;
        }
        if (ch == '\n') {
            break;
        }
    }
    line[length] = '\0';
    if (length == 0 && ch == EOF) {
        return line_status::end;
    }
    return overlong ? line_status::overlong : line_status::read;
}

// The key runs to the first '=' or '#' not escaped by a backslash, within the first 32
// characters. A backslash makes the next '=', '#' or backslash ordinary and is dropped before
// any other character.
bool cfg_extract_key(const char* text, char* key) {
    int j = 0;
    char previous = '\0';
    for (int i = 0; i < CFG_KEY_SIZE; ++i) {
        const char c = text[i];
        if (c == '\0') {
            return false;
        }
        if (previous == '\\' && (c == '\\' || c == '=' || c == '#')) {
            key[j++] = c;
            previous = '\0';
        } else if (c == '\\') {
            previous = c;
        } else if (c == '=' || c == '#') {
            key[j] = '\0';
            return j > 0;
        } else {
            key[j++] = c;
            previous = c;
        }
    }
    return false;
}

// The value runs from after the last '=' of the line to the line feed, a '#' or the end of
// the line, within 96 characters.
bool cfg_extract_value(const char* text, char* value) {
    const char* start = std::strrchr(text, '=');
    if (start == nullptr) {
        return false;
    }
    ++start;
    for (int i = 0; i < CFG_VALUE_SIZE; ++i) {
        const char c = start[i];
        if (c == '\n' || c == '#' || c == '\0') {
            value[i] = '\0';
            return i > 0;
        }
        value[i] = c;
    }
    return false;
}

} // namespace

int cfg_read(std::FILE* file, char* key, char* value) {
    const line_status status = cfg_read_line(file);
    if (status == line_status::end) {
        return -1;
    }
    if (status == line_status::overlong || line[0] == '#') {
        return 1;
    }
    if (!cfg_extract_key(line.data(), key) || !cfg_extract_value(line.data(), value)) {
        return 1;
    }
    return 0;
}
