#pragma once

#include "core/str.h"

#include <cstring>

// Command-line options that take one whole number, kept as tables of records: each entry has
// a name, the field of a record it sets, its bounds, and what one of its units is worth.

// Reads the option at argv[*i] if it is one of the table's: 1 when it was (its value, times its
// scale, written to *out, and *i moved past the value), 0 when argv[*i] is none of the table's,
// -1 when its value is missing or out of bounds (said through report; nothing changed).
template <typename Record, typename Table>
int options_read(int argc, char** argv, int* i, const Table& table, Record* out,
                 void (*report)(const char* fmt, ...)) {
    for (const auto& o : table) {
        if (std::strcmp(argv[*i], o.name) != 0) {
            continue;
        }
        int value = 0;
        if (*i + 1 >= argc || !str_to_bounded_int(argv[*i + 1], o.low, o.high, &value)) {
            report("Error: the option %s needs a whole number from %d to %d\n", o.name, o.low,
                   o.high);
            return -1;
        }
        out->*o.field = value * o.scale;
        *i += 1;
        return 1;
    }
    return 0;
}
