#include "data/line_reader.h"

data_line_status data_read_line(std::FILE* file, std::span<char> buffer) {
    std::size_t length = 0;
    bool overlong = false;
    int ch = EOF;
    while ((ch = std::getc(file)) != EOF) {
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
        return data_line_status::end;
    }
    return overlong ? data_line_status::overlong : data_line_status::read;
}
