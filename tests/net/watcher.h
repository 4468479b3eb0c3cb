#pragma once

// A raw client of a game's server that reads every player state as it arrives, stamped with
// the moment it was read: where the players are, as the others see them.

#include "math/vec3.h"
#include "net/net_world.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace net_test {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr uint32_t START_MARK = 0xF000;
constexpr uint32_t KIND_PLAYER = 10;
constexpr int PLAYER_BUNDLE_WORDS = 11;
constexpr int IDENTITY_WORDS = 5;

inline uint32_t word_at(const wire::bytes& b, std::size_t w) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(b[4 * w + static_cast<std::size_t>(i)]) << (8 * i);
    }
    return v;
}

inline float float_at(const wire::bytes& b, std::size_t w) {
    const uint32_t bits = word_at(b, w);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A raw client of the game's server that reads every player state as it arrives.
struct watcher {
    net_test::raw_peer peer;
    std::size_t parsed_words = 0;
    int pid = -1;

    struct state {
        int sender;
        vec3 position;
        steady_clock::time_point arrived;
    };

    // Reads what has arrived; the player states among it, stamped now. Bundles are whole
    // words, so the stream stays aligned on them.
    std::vector<state> poll() {
        std::vector<state> out;
        net_test::raw_read(&peer);
        const auto now = steady_clock::now();
        const std::size_t words = peer.got.size() / 4;
        while (parsed_words < words) {
            const std::size_t w = parsed_words;
            if (word_at(peer.got, w) != START_MARK) {
                ++parsed_words;
                continue;
            }
            if (pid < 0 && w + IDENTITY_WORDS <= words && word_at(peer.got, w + 1) == 0xFFF0 &&
                word_at(peer.got, w + 4) == 0xFF00) {
                pid = static_cast<int>(word_at(peer.got, w + 2));
            }
            if (w + PLAYER_BUNDLE_WORDS > words) {
                break; // the rest of the bundle is still on its way
            }
            if (word_at(peer.got, w + 2) == KIND_PLAYER) {
                out.push_back(state{static_cast<int>(word_at(peer.got, w + 1)),
                                    vec3{float_at(peer.got, w + 3), float_at(peer.got, w + 4),
                                         float_at(peer.got, w + 5)},
                                    now});
            }
            ++parsed_words;
        }
        return out;
    }

    // Reads states for a while, or until one of sender satisfies stop; all those of sender.
    template <typename Stop>
    std::vector<state> follow(int sender, milliseconds how_long, Stop stop) {
        std::vector<state> seen;
        const auto end = steady_clock::now() + how_long;
        while (steady_clock::now() < end) {
            for (const state& s : poll()) {
                if (s.sender == sender) {
                    seen.push_back(s);
                    if (stop(s)) {
                        return seen;
                    }
                }
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return seen;
    }

    bool wait_identity(milliseconds how_long) {
        const auto end = steady_clock::now() + how_long;
        while (pid < 0 && steady_clock::now() < end) {
            poll();
            std::this_thread::sleep_for(milliseconds(2));
        }
        return pid >= 0;
    }
};

} // namespace net_test
