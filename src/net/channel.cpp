/*
 * Turns the player-state datagrams into bytes and back. channel_read accepts a datagram only when
 * its mark, count, length and every state check out. channel_write lays out the same words, low
 * byte first. The last two functions give connection tokens and order sequence numbers across the
 * 32-bit wrap.
 */
#include "net/channel.h"

#include <cstring>
#include <random>

namespace {

uint32_t word_at(const uint8_t* bytes, int i) {
    // i counts words, not bytes: word 2 sits at byte offset 8, where channel_write puts the count.
    return static_cast<uint32_t>(prot_read_word(bytes, i));
}

void put_word(uint8_t* out, uint32_t w) {
    out[0] = static_cast<uint8_t>(w & 0xffu);
    out[1] = static_cast<uint8_t>((w >> 8) & 0xffu);
    out[2] = static_cast<uint8_t>((w >> 16) & 0xffu);
    out[3] = static_cast<uint8_t>((w >> 24) & 0xffu);
}

// A whole player state: its marks, its kind, finite numbers.
bool whole_state(const uint8_t* bundle) {
    const prot_layout* l = prot_layout_of(PROT_PLAYER);
    return prot_read_word(bundle, 0) == PROT_START_MARK &&
           prot_read_word(bundle, 2) == static_cast<int32_t>(PROT_PLAYER) &&
           prot_read_word(bundle, PROT_PLAYER_SIZE / 4 - 1) == PROT_END_MARK &&
           prot_fields_sound(*l, bundle);
}

} // namespace

bool channel_read(const uint8_t* data, int len, channel_datagram* out) {
    if (data == nullptr || len < CHANNEL_HEADER_SIZE || len > CHANNEL_MAX_SIZE ||
        word_at(data, 0) != CHANNEL_MARK) {
        return false;
    }
    const uint32_t count = word_at(data, 2);
    // The count is bounded before it is multiplied, so the product cannot overflow. The length
    // must match exactly, so missing or extra bytes reject the datagram.
    if (count > static_cast<uint32_t>(CHANNEL_MAX_STATES) ||
        len != CHANNEL_HEADER_SIZE + static_cast<int>(count) * CHANNEL_ENTRY_SIZE) {
        return false;
    }
    out->token = word_at(data, 1);
    out->count = static_cast<int>(count);
    for (int i = 0; i < out->count; ++i) {
        const uint8_t* entry = data + CHANNEL_HEADER_SIZE + i * CHANNEL_ENTRY_SIZE;
        channel_state& s = out->states[static_cast<std::size_t>(i)];
        s.sequence = word_at(entry, 0);
        // Each state is copied before it is checked, so a rejected datagram leaves out partly
        // filled.
        std::memcpy(s.bundle.data(), entry + 4, s.bundle.size());
        if (!whole_state(s.bundle.data())) {
            return false;
        }
    }
    return true;
}

int channel_write(const channel_datagram& d, uint8_t* out, int cap) {
    if (d.count < 0 || d.count > CHANNEL_MAX_STATES) {
        return 0;
    }
    const int size = CHANNEL_HEADER_SIZE + d.count * CHANNEL_ENTRY_SIZE;
    if (out == nullptr || size > cap) {
        return 0;
    }
    put_word(out, CHANNEL_MARK);
    put_word(out + 4, d.token);
    put_word(out + 8, static_cast<uint32_t>(d.count));
    for (int i = 0; i < d.count; ++i) {
        uint8_t* entry = out + CHANNEL_HEADER_SIZE + i * CHANNEL_ENTRY_SIZE;
        const channel_state& s = d.states[static_cast<std::size_t>(i)];
        put_word(entry, s.sequence);
        std::memcpy(entry + 4, s.bundle.data(), s.bundle.size());
    }
    return size;
}

uint32_t channel_new_token() {
    static std::random_device device;
    uint32_t token = 0;
    // Draws again until the token is neither 0 nor either mark.
    while (token == 0 || token == static_cast<uint32_t>(PROT_START_MARK) ||
           token == static_cast<uint32_t>(PROT_END_MARK)) {
        token = device();
    }
    return token;
}

bool channel_newer(uint32_t sequence, uint32_t last) {
    // Wrap example: sequence 1 after last 0xFFFFFFFF gives a difference of 2, so it counts as
    // newer.
    return static_cast<int32_t>(sequence - last) > 0;
}
