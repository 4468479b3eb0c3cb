// The asset index reader: one lookup of the kind the game makes, in an index that is the input.

#include "data/csv.h"
#include "fuzz_support.h"

#include <array>
#include <cstring>

namespace {

struct lookup {
    const char* column;
    const char* value;
};

// The lookups the game makes: a column name and the value searched in it.
constexpr std::array<lookup, 8> LOOKUPS{{
    {"prop_name", "error"},
    {"prop_name", "ENT_OPLAYER"},
    {"texture_name", "TEX_CRATE"},
    {"shprogram_name", "SHP_PROP"},
    {"name", "MAP_REL"},
    {"font_name", "FONT_DEF"},
    {"path", "x"},
    {"id", "0"},
}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_asset_copy();
    return 0;
}

// The first byte picks the lookup; the rest is the index file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const lookup& l = LOOKUPS[data[0] % LOOKUPS.size()];
    fuzz::write_file("index.csv", data + 1, size - 1);
    const char* row = csv_parse("index.csv", l.column, l.value);
    if (row != nullptr) {
        FUZZ_CHECK(std::strlen(row) < 512);
        FUZZ_CHECK(std::strlen(row) <= size - 1);
    }
    return 0;
}
