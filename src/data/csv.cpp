#include "data/csv.h"

#include "core/file.h"
#include "core/io.h"
#include "data/line_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The key column is at most the 73rd: at most 72 fields are skipped before it.
constexpr std::size_t CSV_MAX_SKIPPED_FIELDS = 72;

// The lookup's shared line buffer: the row handed back lives here until the next lookup.
std::array<char, CSV_LINE_SIZE> file_string;

// The field of the key column in line, after `skipped` fields that each hold at least one
// character and end at a ';'. The key field runs to the next ';' or line feed and must not
// be empty. Empty view when the row has no such field.
std::string_view csv_key_field(const char* line, std::size_t skipped) {
    const char* p = line;
    for (std::size_t i = 0; i < skipped; ++i) {
        if (*p == ';' || *p == '\0') {
            return {};
        }
        while (*p != ';' && *p != '\0') {
            ++p;
        }
        if (*p != ';') {
            return {};
        }
        ++p;
    }
    const char* start = p;
    while (*p != ';' && *p != '\n' && *p != '\0') {
        ++p;
    }
    return std::string_view(start, static_cast<std::size_t>(p - start));
}

// The field matches when it equals value, or value followed by exactly one more character
// (a carriage return, typically): a last character that differs from value at the same
// position is dropped before the comparison.
bool csv_field_matches(std::string_view field, std::string_view value) {
    if (field.empty() || field.size() > CSV_KEY_MAX) {
        return false;
    }
    const std::size_t last = field.size() - 1;
    if (last >= value.size() || field[last] != value[last]) {
        field.remove_suffix(1);
    }
    return field == value;
}

} // namespace

const char* csv_parse(const char* path, const char* column, const char* value) {
    const file_ptr file = file_open_asset(path, "rb");
    if (!file) {
        io_err("Error: the csv file doesn't exist or could not be opened: %s\n",
               std::strerror(errno));
        return nullptr;
    }

    // An overlong header is searched in its first 511 characters.
    const char* found = nullptr;
    if (line_reader_read(file.get(), file_string) != line_reader_status::end) {
        found = std::strstr(file_string.data(), column);
    }
    if (found == nullptr) {
        io_err("Error: the column name doesn't exist\n");
        return nullptr;
    }
    // The key column's index is the number of separators before the column name.
    const std::size_t skipped = static_cast<std::size_t>(
        std::count(static_cast<const char*>(file_string.data()), found, ';'));

    const std::string_view wanted(value);
    line_reader_status status;
    while ((status = line_reader_read(file.get(), file_string)) != line_reader_status::end) {
        if (status == line_reader_status::overlong || skipped > CSV_MAX_SKIPPED_FIELDS) {
            continue;
        }
        if (csv_field_matches(csv_key_field(file_string.data(), skipped), wanted)) {
            return file_string.data();
        }
    }
    io_err("Error: no match was found\n");
    return nullptr;
}
