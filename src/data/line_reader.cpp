/*
 * Reads one line at a time with getc, storing what fits and consuming the rest, so the next call
 * starts at the following line.
 */
#include "data/line_reader.h"

line_reader_status line_reader_read(std::FILE* file, std::span<char> buffer) {
    std::size_t length = 0;
    bool overlong = false;
    int ch = EOF;
    while ((ch = std::getc(file)) != EOF) {
        // One byte stays free for the terminator, so a 512-byte buffer stores 511 characters.
        if (length + 1 < buffer.size()) {
            buffer[length++] = static_cast<char>(ch);
        } else {
            overlong = true;
        }
        if (ch == '\n') {
            break;
        }
    }
    if (!buffer.empty()) {
        buffer[length] = '\0';
    }
    if (length == 0 && ch == EOF) {
        return line_reader_status::end;
    }
    return overlong ? line_reader_status::overlong : line_reader_status::read;
}
