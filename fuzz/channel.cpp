// The datagram channel's reader: any datagram is refused, or read into states that are whole
// player bundles, which write back to the very same bytes.

#include "net/channel.h"
#include "fuzz_support.h"

#include <array>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static channel_datagram d;
    const int len = size > 4096 ? 4096 : static_cast<int>(size);
    if (!channel_read(data, len, &d)) {
        return 0;
    }
    FUZZ_CHECK(d.count >= 0 && d.count <= CHANNEL_MAX_STATES);
    for (int i = 0; i < d.count; ++i) {
        const uint8_t* bundle = d.states[static_cast<std::size_t>(i)].bundle.data();
        FUZZ_CHECK(prot_read_word(bundle, 0) == PROT_START_MARK);
        FUZZ_CHECK(prot_read_word(bundle, 2) == static_cast<int32_t>(PROT_PLAYER));
    }
    std::array<uint8_t, CHANNEL_MAX_SIZE> out{};
    const int n = channel_write(d, out.data(), static_cast<int>(out.size()));
    FUZZ_CHECK(n == len);
    FUZZ_CHECK(std::memcmp(out.data(), data, static_cast<std::size_t>(n)) == 0);
    return 0;
}
