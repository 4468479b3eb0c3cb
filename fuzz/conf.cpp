// The sectioned configuration reader, driven as the UI loader drives it: the marker, then the
// blocks of its section with the button descriptor.

#include "data/conf.h"
#include "fuzz_support.h"
#include "math/vec2.h"
#include "math/vec3.h"

#include <array>
#include <cstring>

namespace {

constexpr const char* BUTTON_DESCRIPTOR =
    "position=3 anchor=a screen_anchor=a text=s scale=2 value=s color=3";
// Descriptors the UI does not use, with a letter the reader does not know and a token
// without a letter.
constexpr const char* ODD_DESCRIPTOR = "size=x name=s lone= =3 at=2";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool odd = (data[0] & 1) != 0;
    file_ptr file = fuzz::memory_file(data + 1, size - 1);
    if (conf_goto_marker(file.get(), "@main") != 0) {
        return 0;
    }
    std::size_t blocks = 0;
    for (int type = conf_get_type(file.get()); type != CONF_BLOCK_NONE;
         type = conf_get_type(file.get())) {
        FUZZ_CHECK(type == CONF_BLOCK_BUTTON || type == CONF_BLOCK_SKYBOX);
        FUZZ_CHECK(++blocks <= size);
        vec3 position{};
        vec3 color{};
        vec2 scale{};
        int anchor = -1;
        int screen_anchor = -1;
        std::array<char, CONF_FIELD_SIZE> text{};
        std::array<char, CONF_FIELD_SIZE> value{};
        if (odd) {
            int number = 0;
            conf_get(file.get(), ODD_DESCRIPTOR, &number, text.data(), &anchor, &screen_anchor,
                     &scale);
        } else {
            conf_get(file.get(), BUTTON_DESCRIPTOR, &position, &anchor, &screen_anchor, text.data(),
                     &scale, value.data(), &color);
        }
        FUZZ_CHECK(anchor >= -1 && anchor < CONF_ANCHOR_COUNT);
        FUZZ_CHECK(screen_anchor >= -1 && screen_anchor < CONF_ANCHOR_COUNT);
        FUZZ_CHECK(std::memchr(text.data(), '\0', text.size()) != nullptr);
        FUZZ_CHECK(std::memchr(value.data(), '\0', value.size()) != nullptr);
    }
    return 0;
}
