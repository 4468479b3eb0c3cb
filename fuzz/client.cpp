// What a client applies: the input is a sequence of chunks as received from a server (each
// a 2-byte little-endian length, then its bytes), applied to the game as loaded at start-up
// (GL in a hidden window) in the client role with pid 1. Players that join get their props
// from the loader; at the end every remote player leaves.

#include "app/states.h"
#include "fuzz_support.h"
#include "net/clt.h"
#include "net/oplayers.h"
#include "net/prot.h"
#include "world/loader.h"
#include "world/prop.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_game();
    extern_is_client = 1;
    clt_set_role(CLT_ROLE_CLIENT);
    clt_initialise();
    oplayers_init();
    clt_set_pid(1);
    clt_set_team(0);
    // A remote player's prop in the list from the start, so that joining players share its
    // model and program as in a game where somebody is already there.
    loader_load_asset_new("ENT_OPLAYER", vec3{0.0f, 0.0f, 0.0f}, PROP_TYPE_OPLAYER);
    fuzz::world_mark();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static prot_buffer chunk;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t wanted = static_cast<std::size_t>(data[at] | data[at + 1] << 8);
        at += 2;
        const std::size_t n =
            std::min({wanted, size - at, static_cast<std::size_t>(PROT_BUFFER_SIZE)});
        std::memcpy(chunk.data.data(), data + at, n);
        chunk.len = static_cast<int32_t>(n);
        const int entries = clt_take_in(&chunk);
        FUZZ_CHECK(entries >= 0 && entries <= PROT_MAX_BUNDLES);
        at += n;
    }
    for (int pid = 0; pid < OPLAYERS_MAX; ++pid) {
        const oplayer* o = oplayers_get_player_info(pid);
        FUZZ_CHECK(o == nullptr || (o->prop != nullptr && (o->team == 0 || o->team == 1)));
    }
    oplayers_clear();
    fuzz::world_restore();
    return 0;
}
