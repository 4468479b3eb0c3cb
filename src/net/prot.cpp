#include "net/prot.h"

#include "core/io.h"

#include <cstdio>
#include <cstring>

static_assert(sizeof(float) == 4, "floats travel as 32-bit words");

namespace {

constexpr int WORD = 4;

void put_word(prot_buffer* b, int offset, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < WORD; ++i) {
        b->data[static_cast<std::size_t>(offset + i)] = static_cast<uint8_t>(u >> (8 * i));
    }
}

void put_float(prot_buffer* b, int offset, float value) {
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put_word(b, offset, bits);
}

void put_vec3(prot_buffer* b, int offset, vec3 v) {
    put_float(b, offset, v.x);
    put_float(b, offset + 4, v.y);
    put_float(b, offset + 8, v.z);
}

float read_float(const uint8_t* bytes, int offset) {
    const int32_t bits = prot_read_word(bytes + offset, 0);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

vec3 read_vec3(const uint8_t* bytes, int offset) {
    return vec3{read_float(bytes, offset), read_float(bytes, offset + 4),
                read_float(bytes, offset + 8)};
}

// The bundle's kind decides which fields of the entry are written; the others keep what
// they held.
void fill_entry(prot_entry* e, const uint8_t* bundle) {
    e->kind = prot_read_word(bundle, 2);
    e->sender = prot_read_word(bundle, 1);
    switch (e->kind) {
    case PROT_PLAYER:
        e->position = read_vec3(bundle, 12);
        e->rotation = quat{read_float(bundle, 24), read_float(bundle, 28), read_float(bundle, 32),
                           read_float(bundle, 36)};
        break;
    case PROT_CLT_INFO:
        e->player = prot_read_word(bundle, 3);
        e->team = prot_read_word(bundle, 4);
        break;
    case PROT_QUIT_NOTICE:
        e->player = prot_read_word(bundle, 3);
        break;
    case PROT_ROCKET:
        e->position = read_vec3(bundle, 12);
        e->velocity = read_vec3(bundle, 24);
        e->speed = read_float(bundle, 36);
        break;
    case PROT_MESSAGE:
        std::memcpy(e->message.data(), bundle + PROT_MESSAGE_TEXT_OFFSET, e->message.size());
        break;
    default:
        break;
    }
}

} // namespace

int32_t prot_read_word(const uint8_t* bytes, int i) {
    uint32_t u = 0;
    for (int k = 0; k < WORD; ++k) {
        u |= static_cast<uint32_t>(bytes[i * WORD + k]) << (8 * k);
    }
    return static_cast<int32_t>(u);
}

void prot_head(prot_buffer* b, int32_t sender) {
    put_word(b, 0, PROT_START_MARK);
    put_word(b, 4, sender);
    b->len = 8;
}

void prot_srv_info(prot_buffer* b, int32_t pid, int32_t team) {
    put_word(b, 8, pid);
    put_word(b, 12, team);
    put_word(b, 16, PROT_END_MARK);
    b->len += 12;
}

void prot_clt_info(prot_buffer* b, int32_t pid, int32_t team) {
    put_word(b, 8, PROT_CLT_INFO);
    put_word(b, 12, pid);
    put_word(b, 16, team);
    put_word(b, 20, PROT_END_MARK);
    b->len += 16;
}

void prot_quit_notice(prot_buffer* b, int32_t pid) {
    put_word(b, 8, PROT_QUIT_NOTICE);
    put_word(b, 12, pid);
    put_word(b, 16, PROT_END_MARK);
    b->len += 12;
}

void prot_player(prot_buffer* b, vec3 position, quat rotation) {
    put_word(b, 8, PROT_PLAYER);
    put_vec3(b, 12, position);
    put_float(b, 24, rotation.x);
    put_float(b, 28, rotation.y);
    put_float(b, 32, rotation.z);
    put_float(b, 36, rotation.w);
    put_word(b, 40, PROT_END_MARK);
    b->len += 36;
}

void prot_rocket(prot_buffer* b, vec3 position, vec3 velocity, float speed) {
    put_word(b, 8, PROT_ROCKET);
    put_vec3(b, 12, position);
    put_vec3(b, 24, velocity);
    put_float(b, 36, speed);
    put_word(b, 40, PROT_END_MARK);
    b->len += 36;
}

void prot_message(prot_buffer* b, const char* text) {
    put_word(b, 8, PROT_MESSAGE);
    // The unused bytes are zeroed so that nothing of an earlier bundle leaks onto the wire.
    std::memset(b->data.data() + 12, 0, PROT_MESSAGE_SIZE - 12 - WORD);
    const std::size_t n = strnlen(text, PROT_MESSAGE_TEXT_MAX);
    std::memcpy(b->data.data() + PROT_MESSAGE_TEXT_OFFSET, text, n);
    put_word(b, 76, PROT_END_MARK);
    b->len += 72;
}

void prot_clear(prot_buffer* b) {
    b->len = 8;
}

int prot_decode(const prot_buffer* b, prot_data* d) {
    d->count = 0;
    d->faults = prot_faults{0, false};
    const uint8_t* bytes = b->data.data();
    int len = b->len;
    if (len < 0) {
        len = 0;
    }
    if (len > PROT_BUFFER_SIZE) {
        len = PROT_BUFFER_SIZE;
    }
    const int words = len / WORD;
    int n = 0;
    int w = 0; // word index of the cursor
    while (true) {
        while (w < words && prot_read_word(bytes, w) != PROT_START_MARK) {
            ++w;
        }
        if (w >= words) {
            return 0;
        }
        // Whole when an end mark follows before any other start mark.
        int end = w + 1;
        while (end < words) {
            const int32_t word = prot_read_word(bytes, end);
            if (word == PROT_END_MARK || word == PROT_START_MARK) {
                break;
            }
            ++end;
        }
        if (end >= words || prot_read_word(bytes, end) != PROT_END_MARK) {
            ++d->faults.incomplete;
            ++w;
            continue;
        }
        // A bundle shorter than its kind reads past its own end mark, never past the chunk.
        prot_entry* e = &d->entries[static_cast<std::size_t>(n)];
        const int size = (end - w + 1) * WORD;
        if (w * WORD + PROT_MAX_BUNDLE_SIZE <= PROT_BUFFER_SIZE) {
            fill_entry(e, bytes + w * WORD);
        } else {
            // Too near the end of the buffer for the widest read: read from a padded copy.
            std::array<uint8_t, PROT_MAX_BUNDLE_SIZE> copy{};
            std::memcpy(copy.data(), bytes + w * WORD,
                        static_cast<std::size_t>(PROT_BUFFER_SIZE - w * WORD));
            fill_entry(e, copy.data());
        }
        e->offset = w * WORD;
        e->size = size;
        ++d->count;
        // The next scan starts right after this start mark, inside the payload.
        ++w;
        ++n;
        if (n == PROT_MAX_BUNDLES) {
            d->faults.overflowed = true;
            return 0;
        }
    }
}

void prot_print_faults(const prot_faults& faults) {
    for (int i = 0; i < faults.incomplete; ++i) {
        io_err("%s\n", PROT_INCOMPLETE_TEXT);
    }
    if (faults.overflowed) {
        io_err("%s", PROT_OVERFLOW_TEXT);
    }
}
