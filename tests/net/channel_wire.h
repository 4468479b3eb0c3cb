#pragma once

// The datagram channel as the tests write and read it by hand.

#include "net/channel.h"
#include "net/wire.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace wire {

// A datagram with the token and these states (sequence, state bundle): none is a hello.
inline std::string channel_bytes(uint32_t token,
                                 const std::vector<std::pair<uint32_t, bytes>>& states) {
    channel_datagram d{};
    d.token = token;
    d.count = static_cast<int>(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        d.states[i].sequence = states[i].first;
        std::memcpy(d.states[i].bundle.data(), states[i].second.data(), d.states[i].bundle.size());
    }
    std::string out(CHANNEL_MAX_SIZE, '\0');
    out.resize(static_cast<std::size_t>(
        channel_write(d, reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(out.size()))));
    return out;
}

// The states that came by datagram with the token: sender and x of each, in order.
inline std::vector<std::pair<int, float>> states_in(const std::vector<std::string>& datagrams,
                                                    uint32_t token) {
    std::vector<std::pair<int, float>> out;
    for (const std::string& g : datagrams) {
        channel_datagram d{};
        if (!channel_read(reinterpret_cast<const uint8_t*>(g.data()), static_cast<int>(g.size()),
                          &d) ||
            d.token != token) {
            continue;
        }
        for (int i = 0; i < d.count; ++i) {
            const auto& s = d.states[static_cast<std::size_t>(i)];
            float x = 0.0f;
            std::memcpy(&x, s.bundle.data() + 12, sizeof x);
            out.emplace_back(prot_read_word(s.bundle.data(), 1), x);
        }
    }
    return out;
}

// The token of the server's last offer of the channel in what a client got; 0: none.
inline uint32_t offered_token(const bytes& got) {
    const auto offers = server_fields(got, PROT_UDP_OFFER, 1);
    return offers.empty() ? 0u : static_cast<uint32_t>(offers.back()[0]);
}

// The server's offer of the channel with the token.
inline bytes udp_offer(uint32_t token) {
    return words({S, SRV, 29, token, E});
}

} // namespace wire
