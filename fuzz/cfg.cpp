// The flat configuration reader, driven as the font loader drives it.

#include "data/cfg.h"
#include "fuzz_support.h"

#include <array>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    file_ptr file = fuzz::memory_file(data, size);
    std::array<char, CFG_KEY_SIZE> key{};
    std::array<char, CFG_VALUE_SIZE> value{};
    std::size_t lines = 0;
    for (;;) {
        const int r = cfg_read(file.get(), key.data(), value.data());
        if (r == -1) {
            break;
        }
        FUZZ_CHECK(r == 0 || r == 1);
        // Every call takes at least one character.
        FUZZ_CHECK(++lines <= size);
        if (r == 0) {
            FUZZ_CHECK(std::memchr(key.data(), '\0', key.size()) != nullptr && key[0] != '\0');
            FUZZ_CHECK(std::memchr(value.data(), '\0', value.size()) != nullptr &&
                       value[0] != '\0');
        }
    }
    return 0;
}
