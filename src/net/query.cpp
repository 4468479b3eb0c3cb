/*
 * Routes every datagram that reaches the server's port. query_start stores the status filler and
 * the fallback handler, resets the per-address budget and registers query_take as the sink.
 * query_take hands anything that is not a query to the fallback, and answers a parsed query from
 * an allowed address with one datagram built from the filled status.
 */
#include "net/query.h"

#include "core/tick.h"
#include "net/askers.h"
#include "net/datagram.h"
#include "net/srvgate.h"

#include <array>

namespace {

void (*filler)(status_info* info) = nullptr;
query_other others = nullptr;

} // namespace

void query_start(void (*fill)(status_info* info), query_other other) {
    filler = fill;
    others = other;
    askers_reset();
    srvgate_set_datagram_sink(query_take);
}

void query_take(const uint8_t* bytes, int len, const datagram_peer& from) {
    // A cut datagram is nothing; only what begins with the query mark is a query.
    if (len > SRVGATE_DATAGRAM_MAX) {
        return;
    }
    if (!status_is_query(bytes, len)) {
        if (others != nullptr) {
            others(bytes, len, from);
        }
        return;
    }
    // Without a filler, queries are dropped rather than passed on.
    if (filler == nullptr) {
        return;
    }
    const status_request request = status_parse(bytes, len);
    if (request.ask == status_ask::none || !askers_allow(from.address, tick_steady_ms())) {
        return;
    }
    status_info info{};
    filler(&info);
    std::array<uint8_t, STATUS_DATAGRAM_MAX> answer{};
    const int n = status_answer(request, info, answer.data(), static_cast<int>(answer.size()));
    if (n > 0) {
        srvgate_send_datagram(from, answer.data(), n);
    }
}
