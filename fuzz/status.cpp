// The status query's reader: any datagram is either no request (and gets no answer) or a
// request whose answer fits one datagram, begins with the query mark and echoes the challenge.

#include "net/status.h"
#include "fuzz_support.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The fullest server: every player, every name as long as a name may be.
status_info fullest() {
    status_info info{};
    std::snprintf(info.hostname.data(), info.hostname.size(), "%s",
                  "a server name of forty characters, long!");
    std::snprintf(info.mapname.data(), info.mapname.size(), "MAP_REL");
    info.max_clients = PROT_MAX_PLAYERS;
    info.frag_limit = 1000;
    info.time_limit_minutes = 1000;
    info.count = PROT_MAX_PLAYERS;
    for (status_player& p : info.players) {
        p.frags = -9999;
        p.ping = 9999;
        std::snprintf(p.name.data(), p.name.size(), "%s", "twenty characters!!!");
    }
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const status_info info = fullest();
    const int len = size > 4096 ? 4096 : static_cast<int>(size);
    const status_request r = status_parse(data, len);
    std::array<uint8_t, STATUS_DATAGRAM_MAX + 64> out{};
    const int n = status_answer(r, info, out.data(), static_cast<int>(out.size()));
    if (r.ask == status_ask::none) {
        FUZZ_CHECK(n == 0);
        return 0;
    }
    FUZZ_CHECK(status_is_query(data, len));
    FUZZ_CHECK(n > 4 && n <= STATUS_DATAGRAM_MAX);
    FUZZ_CHECK(status_is_query(out.data(), n));
    FUZZ_CHECK(r.challenge.back() == '\0');
    const std::size_t challenge = std::strlen(r.challenge.data());
    if (challenge > 0) {
        const char* echoed =
            std::strstr(reinterpret_cast<const char*>(out.data()) + 4, r.challenge.data());
        FUZZ_CHECK(echoed != nullptr);
    }
    return 0;
}
