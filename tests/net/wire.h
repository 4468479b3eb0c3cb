#pragma once

// Bundles as the tests write them by hand: words in little-endian order, floats by their bit
// patterns, so that a table of expected bytes reads like the wire layout.

#include "net/prot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace wire {

using bytes = std::vector<uint8_t>;

inline uint32_t f(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline void append_word(bytes* out, uint32_t w) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
}

inline bytes words(std::initializer_list<uint32_t> ws) {
    bytes out;
    for (uint32_t w : ws) {
        append_word(&out, w);
    }
    return out;
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

constexpr uint32_t S = 0xF000;   // start mark
constexpr uint32_t E = 0xFF00;   // end mark
constexpr uint32_t SRV = 0xFFF0; // the server as sender

inline bytes identity(int pid, int team) {
    return words({S, SRV, static_cast<uint32_t>(pid), static_cast<uint32_t>(team), E});
}
inline bytes info(int pid, int team) {
    return words({S, SRV, 12, static_cast<uint32_t>(pid), static_cast<uint32_t>(team), E});
}
inline bytes quit(int pid) {
    return words({S, SRV, 13, static_cast<uint32_t>(pid), E});
}
inline bytes player(int sender, vec3 p, quat r) {
    return words({S, static_cast<uint32_t>(sender), 10, f(p.x), f(p.y), f(p.z), f(r.x), f(r.y),
                  f(r.z), f(r.w), E});
}
inline bytes rocket(int sender, vec3 p, vec3 v, float speed) {
    return words({S, static_cast<uint32_t>(sender), 14, f(p.x), f(p.y), f(p.z), f(v.x), f(v.y),
                  f(v.z), f(speed), E});
}
// The text is written as it is, with no cut and no zero byte added past byte 72.
inline bytes message(int sender, const std::string& text) {
    bytes out = words({S, static_cast<uint32_t>(sender), 15});
    out.resize(80, 0);
    std::memcpy(out.data() + 13, text.data(), text.size() < 63 ? text.size() : 63);
    out[76] = 0x00;
    out[77] = 0xFF;
    out[78] = 0x00;
    out[79] = 0x00;
    return out;
}

// Bundles of a kind from a sender in the bytes a peer received.
inline int count_bundles(const bytes& got, int sender, prot_kind kind) {
    int n = 0;
    for (std::size_t w = 0; w + 3 <= got.size() / 4; ++w) {
        const int at = static_cast<int>(w);
        n += prot_read_word(got.data(), at) == PROT_START_MARK &&
                     prot_read_word(got.data(), at + 1) == sender &&
                     prot_read_word(got.data(), at + 2) == static_cast<int32_t>(kind)
                 ? 1
                 : 0;
    }
    return n;
}

// A name bundle as a client sends it (kind 16) and as the server tells it (kind 17): the name's
// bytes as they are, zero after them up to the 24 bytes of the field.
inline bytes name_field(const std::string& name) {
    bytes out(24, 0);
    std::memcpy(out.data(), name.data(), name.size() < 24 ? name.size() : 24);
    return out;
}
inline bytes name(int sender, const std::string& text) {
    return cat({words({S, static_cast<uint32_t>(sender), 16}), name_field(text), words({E})});
}
inline bytes player_name(int pid, const std::string& text) {
    return cat({words({S, SRV, 17, static_cast<uint32_t>(pid)}), name_field(text), words({E})});
}

// What a refereeing server tells: that it referees, a player's health, a death; and a client's
// request for its own death.
inline bytes referee() {
    return words({S, SRV, 18, E});
}
inline bytes health(int pid, int value) {
    return words({S, SRV, 19, static_cast<uint32_t>(pid), static_cast<uint32_t>(value), E});
}
inline bytes death(int killer, int victim) {
    return words({S, SRV, 20, static_cast<uint32_t>(killer), static_cast<uint32_t>(victim), E});
}
inline bytes kill_request(int sender) {
    return words({S, static_cast<uint32_t>(sender), 21, E});
}

// The match as a refereeing server tells it.
inline bytes server_words(uint32_t kind, std::initializer_list<int> fields) {
    bytes out = words({S, SRV, kind});
    for (int f : fields) {
        append_word(&out, static_cast<uint32_t>(f));
    }
    append_word(&out, E);
    return out;
}
inline bytes score(int pid, int frags, int deaths, int round_trip) {
    return server_words(22, {pid, frags, deaths, round_trip});
}
inline bytes match_state(int score_0, int score_1, int seconds_left, int frag_limit) {
    return server_words(23, {score_0, score_1, seconds_left, frag_limit});
}
inline bytes match_over(int winner, int score_0, int score_1) {
    return server_words(24, {winner, score_0, score_1});
}
inline bytes match_begun() {
    return server_words(25, {});
}
inline bytes hit(int shooter, int victim) {
    return server_words(28, {shooter, victim});
}

// The words after the kind word of every bundle of that kind from the server that holds
// count of them, in order (a score's pid, frags, deaths and round trip).
inline std::vector<std::vector<int>> server_fields(const bytes& got, prot_kind kind,
                                                   std::size_t count) {
    std::vector<std::vector<int>> out;
    for (std::size_t w = 0; w + count + 4 <= got.size() / 4; ++w) {
        const int at = static_cast<int>(w);
        const int end = at + 3 + static_cast<int>(count);
        if (prot_read_word(got.data(), at) == PROT_START_MARK &&
            prot_read_word(got.data(), at + 1) == PROT_SERVER_PID &&
            prot_read_word(got.data(), at + 2) == static_cast<int32_t>(kind) &&
            prot_read_word(got.data(), end) == PROT_END_MARK) {
            std::vector<int> fields;
            for (int k = at + 3; k < end; ++k) {
                fields.push_back(prot_read_word(got.data(), k));
            }
            out.push_back(fields);
        }
    }
    return out;
}

// The two words after the kind word of every bundle of that kind from the server, in order
// (a health's pid and value, a death's killer and victim, a hit's shooter and victim).
inline std::vector<std::pair<int, int>> server_pairs(const bytes& got, prot_kind kind) {
    std::vector<std::pair<int, int>> out;
    for (const std::vector<int>& f : server_fields(got, kind, 2)) {
        out.emplace_back(f[0], f[1]);
    }
    return out;
}

// The bytes without the server's pings (which come once a second, between any two bundles) and
// its offer of the datagram channel (after every greeting): one word each after the kind.
inline bytes without_pings(const bytes& got) {
    bytes out;
    std::size_t w = 0;
    const std::size_t words = got.size() / 4;
    while (w < words) {
        const int at = static_cast<int>(w);
        const int32_t kind = w + 5 <= words ? prot_read_word(got.data(), at + 2) : 0;
        if (w + 5 <= words && prot_read_word(got.data(), at) == PROT_START_MARK &&
            prot_read_word(got.data(), at + 1) == PROT_SERVER_PID &&
            (kind == static_cast<int32_t>(PROT_PING) ||
             kind == static_cast<int32_t>(PROT_UDP_OFFER)) &&
            prot_read_word(got.data(), at + 4) == PROT_END_MARK) {
            w += 5;
            continue;
        }
        out.insert(out.end(), got.begin() + static_cast<std::ptrdiff_t>(4 * w),
                   got.begin() + static_cast<std::ptrdiff_t>(4 * w + 4));
        ++w;
    }
    out.insert(out.end(), got.begin() + static_cast<std::ptrdiff_t>(4 * words), got.end());
    return out;
}

inline prot_buffer buffer_of(const bytes& b) {
    prot_buffer buf{};
    std::copy(b.begin(), b.end(), buf.data.begin());
    buf.len = static_cast<int32_t>(b.size());
    return buf;
}

inline bytes bytes_of(const prot_buffer& b) {
    return bytes(b.data.begin(), b.data.begin() + b.len);
}

} // namespace wire
