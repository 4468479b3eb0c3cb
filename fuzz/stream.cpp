// The stream reassembly: the input arrives in reads whose sizes it chooses itself, as a TCP
// peer can, and every byte must come out again in chunks, in order, with none held back for
// longer than an honest bundle.

#include "net/stream.h"
#include "fuzz_support.h"
#include "net/prot.h"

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
        const std::size_t n = fuzz::push_read(&in, data, size, &at);
        sent.insert(sent.end(), data + at - n, data + at);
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
