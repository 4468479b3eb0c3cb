// The DDS reader's header and level layout on a file that is the input; the levels are then
// read from a buffer of exactly the size the layout asks for, as the upload hands them to GL,
// and decoded as they are for a software GL.

#include "fuzz_support.h"
#include "resources/texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::size_t header = std::min(size, TEXTURE_DDS_HEADER_SIZE);
    const uint64_t available = size - header;
    texture_dds_layout layout{};
    if (texture_dds_layout_of(data, header, available, &layout) != 0) {
        FUZZ_CHECK(layout.level_count == 0 && layout.data_size == 0);
        return 0;
    }
    FUZZ_CHECK(layout.data_size <= available);
    FUZZ_CHECK(layout.level_count >= 0 && layout.level_count <= TEXTURE_DDS_MAX_LEVELS);
    std::vector<unsigned char> bytes(data + header, data + header + layout.data_size);
    unsigned sum = 0;
    uint64_t next = 0;
    for (int i = 0; i < layout.level_count; ++i) {
        const texture_dds_level& l = layout.levels[static_cast<std::size_t>(i)];
        FUZZ_CHECK(l.width <= TEXTURE_DDS_MAX_SIDE && l.height <= TEXTURE_DDS_MAX_SIDE);
        FUZZ_CHECK(l.offset == next);
        FUZZ_CHECK(static_cast<uint64_t>(l.offset) + l.size <= layout.data_size);
        const uint64_t block = layout.format == 0x83F1 ? 8 : 16;
        FUZZ_CHECK(l.size ==
                   ((uint64_t{l.width} + 3) / 4) * ((uint64_t{l.height} + 3) / 4) * block);
        for (uint32_t b = 0; b < l.size; ++b) {
            sum += bytes[l.offset + b];
        }
        // The decoding a software GL gets: every pixel of the level from the level's bytes.
        std::vector<unsigned char> pixels(std::size_t{l.width} * l.height * 4);
        FUZZ_CHECK(texture_decode_dxt(layout.format, l.width, l.height, bytes.data() + l.offset,
                                      l.size, pixels.data()) == 0);
        next = l.offset + uint64_t{l.size};
    }
    FUZZ_CHECK(next == layout.data_size);
    return static_cast<int>(sum & 0);
}
