// The stream reassembly: the input arrives in reads whose sizes it chooses itself, as a TCP
// peer can, and every byte must come out again in chunks, in order, with none held back for
// longer than an honest bundle.

#include "net/stream.h"
#include "fuzz_support.h"
#include "net/prot.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static stream_in in;
    static prot_buffer chunk;
    static prot_data decoded;
    stream_in_clear(&in);
    std::vector<uint8_t> sent;
    std::vector<uint8_t> received;
    std::size_t at = 0;
    while (at < size) {
        // Each read: one byte for its size, then the bytes; the receive takes at most a
        // buffer's worth and what the stream has room for.
        const std::size_t wanted = 1 + static_cast<std::size_t>(data[at]) * 17;
        ++at;
        const int room = std::min(STREAM_IN_CAPACITY - in.len, PROT_BUFFER_SIZE);
        const std::size_t n = std::min({wanted, size - at, static_cast<std::size_t>(room)});
        FUZZ_CHECK(stream_in_push(&in, data + at, static_cast<int>(n)) == 0);
        sent.insert(sent.end(), data + at, data + at + n);
        at += n;
        while (stream_in_next(&in, &chunk) == 1) {
            FUZZ_CHECK(chunk.len > 0 && chunk.len <= PROT_BUFFER_SIZE);
            FUZZ_CHECK(prot_decode(&chunk, &decoded) == 0);
            FUZZ_CHECK(decoded.count < PROT_MAX_BUNDLES);
            received.insert(received.end(), chunk.data.begin(), chunk.data.begin() + chunk.len);
        }
        // What waits can only be the start of one bundle, so a stream never stalls full.
        FUZZ_CHECK(in.len >= 0 && in.len <= PROT_MAX_BUNDLE_SIZE);
    }
    received.insert(received.end(), in.data.begin(), in.data.begin() + in.len);
    FUZZ_CHECK(received == sent);
    return 0;
}
