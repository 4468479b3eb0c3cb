// The bundle decoder on one received chunk that is the input. A chat entry holds the raw
// bytes of its field, terminated or not: its reader cuts it (clt's show_chat).

#include "net/prot.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static prot_buffer chunk;
    static prot_data decoded;
    chunk.len = static_cast<int32_t>(std::min<std::size_t>(size, PROT_BUFFER_SIZE));
    std::memcpy(chunk.data.data(), data, static_cast<std::size_t>(chunk.len));
    FUZZ_CHECK(prot_decode(&chunk, &decoded) == 0);
    FUZZ_CHECK(decoded.count >= 0 && decoded.count <= PROT_MAX_BUNDLES);
    int32_t end_of_last = 0;
    for (int i = 0; i < decoded.count; ++i) {
        const prot_entry& e = decoded.entries[static_cast<std::size_t>(i)];
        FUZZ_CHECK(e.offset >= end_of_last && e.size >= 8);
        FUZZ_CHECK(e.offset + e.size <= chunk.len);
        FUZZ_CHECK(prot_read_word(chunk.data.data() + e.offset, 0) == PROT_START_MARK);
        end_of_last = e.offset + e.size;
    }
    return 0;
}
