// The server's checks of what a client sends: the input is the client's byte stream, cut
// into chunks by the reassembly as the server's gate does, and every chunk goes through the
// checks. What is relayed must be whole bundles of the three kinds a player sends, each in
// that client's name.

#include "net/srv.h"
#include "app/states.h"
#include "fuzz_support.h"
#include "net/clt.h"
#include "net/prot.h"
#include "net/stream.h"
#include "physics/proj.h"

#include <cstring>

namespace {

void free_projectiles() {
    for (proj* p : *proj_get_ptr()) {
        proj_unload(p);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    extern_is_server = 1;
    clt_set_role(CLT_ROLE_SERVER);
    // The game's server applies what passes the checks to its world.
    srv_set_hooks(srv_hooks{.joined = nullptr, .apply = clt_apply, .left = nullptr});
    clt_set_pid(0);
    clt_set_team(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static stream_in in;
    static prot_buffer chunk;
    static prot_buffer relay;
    static prot_data decoded;
    if (size == 0) {
        return 0;
    }
    const int pid = 1 + data[0] % 19;
    stream_in_clear(&in);
    std::size_t at = 1;
    while (at < size) {
        fuzz::push_read(&in, data, size, &at);
        while (stream_in_next(&in, &chunk) == 1) {
            relay.len = 0;
            srv_verdict verdict{};
            const int refused = srv_take_in(pid, &chunk, &relay, &verdict);
            FUZZ_CHECK(refused >= 0 && refused <= chunk.len);
            // Rockets held from an earlier chunk go on after a state of this one.
            FUZZ_CHECK(relay.len == chunk.len - refused + verdict.released);
            FUZZ_CHECK(prot_decode(&relay, &decoded) == 0);
            int32_t total = 0;
            for (int i = 0; i < decoded.count; ++i) {
                const prot_entry& e = decoded.entries[static_cast<std::size_t>(i)];
                FUZZ_CHECK(e.sender == pid);
                FUZZ_CHECK(e.offset == total);
                FUZZ_CHECK((e.kind == PROT_PLAYER && e.size == PROT_PLAYER_SIZE) ||
                           (e.kind == PROT_ROCKET && e.size == PROT_ROCKET_SIZE) ||
                           (e.kind == PROT_MESSAGE && e.size == PROT_MESSAGE_SIZE));
                total += e.size;
            }
            FUZZ_CHECK(total == relay.len);
        }
    }
    free_projectiles();
    return 0;
}
