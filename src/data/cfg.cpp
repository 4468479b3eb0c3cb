#include "data/cfg.h"

#include "data/line_reader.h"

#include <array>
#include <cstring>

namespace {

// The reader's shared line buffer.
std::array<char, CFG_LINE_SIZE> line;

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
    const line_reader_status status = line_reader_read(file, line);
    if (status == line_reader_status::end) {
        return -1;
    }
    if (status == line_reader_status::overlong || line[0] == '#') {
        return 1;
    }
    if (!cfg_extract_key(line.data(), key) || !cfg_extract_value(line.data(), value)) {
        return 1;
    }
    return 0;
}
