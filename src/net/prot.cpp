/*
 * Writes bundles into a buffer and reads them back out of a received chunk, both by the one table
 * PROT_LAYOUTS. A bundle is built in two calls: prot_head writes the start mark and sender and
 * sets len to 8, then one builder goes through build_body, which writes the kind word, zeroes the
 * body, places each field at its layout offset through put_field and ends with the end mark.
 * prot_clear returns len to 8 so that another body can replace the last one behind the same
 * header. prot_decode finds each start mark that has an end mark after it, and fill_entry reads
 * that bundle's fields by the same offsets. prot_fields_sound then checks a received bundle's
 * floats, text and name against its layout.
 */
#include "net/prot.h"

#include "core/io.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// put_float and read_float copy a float's bits into one int32_t word and back, which only holds
// when both are four bytes.
static_assert(sizeof(float) == 4, "floats travel as 32-bit words");

namespace {

constexpr int WORD = 4;

// Little-endian: byte offset+i gets bits 8i to 8i+7, so PROT_START_MARK 0xF000 goes out as 00 F0
// 00 00. No bound is checked, so offset+3 must lie inside data.
void put_word(prot_buffer* b, int offset, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < WORD; ++i) {
        b->data[static_cast<std::size_t>(offset + i)] = static_cast<uint8_t>(u >> (8 * i));
    }
}

// The bits travel unchanged, so a NaN or an infinity goes out as it is; only prot_fields_sound
// looks at them on the way in.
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

// Reads word 0 at bytes+offset, so offset does not have to be a multiple of four.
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

// Bytes a slot covers in a bundle; prot_fields_sound walks float slots word by word up to this
// width. The return after the switch covers a value that names no slot.
int slot_width(prot_slot slot) {
    switch (slot) {
    case prot_slot::position:
    case prot_slot::velocity:
        return 3 * WORD;
    case prot_slot::rotation:
        return 4 * WORD;
    case prot_slot::text:
        return PROT_MESSAGE_TEXT_FIELD;
    case prot_slot::name:
        return PROT_NAME_FIELD;
    case prot_slot::player:
    case prot_slot::team:
    case prot_slot::speed:
    case prot_slot::killer:
    case prot_slot::health:
    case prot_slot::frags:
    case prot_slot::deaths:
    case prot_slot::round_trip:
    case prot_slot::score_0:
    case prot_slot::score_1:
    case prot_slot::seconds_left:
    case prot_slot::frag_limit:
    case prot_slot::winner:
    case prot_slot::token:
    case prot_slot::channel:
        return WORD;
    }
    return WORD;
}

// The slots whose words prot_fields_sound requires to be finite floats.
bool slot_holds_floats(prot_slot slot) {
    return slot == prot_slot::position || slot == prot_slot::rotation ||
           slot == prot_slot::velocity || slot == prot_slot::speed;
}

// The entry's field that a one-word whole-number slot fills; null for the other slots.
int32_t* word_field(prot_entry* e, prot_slot slot) {
    switch (slot) {
    case prot_slot::player:
        return &e->player;
    case prot_slot::team:
        return &e->team;
    case prot_slot::killer:
        return &e->killer;
    case prot_slot::health:
        return &e->health;
    case prot_slot::frags:
        return &e->frags;
    case prot_slot::deaths:
        return &e->deaths;
    case prot_slot::round_trip:
        return &e->round_trip;
    case prot_slot::score_0:
        return &e->scores[0];
    case prot_slot::score_1:
        return &e->scores[1];
    case prot_slot::seconds_left:
        return &e->seconds_left;
    case prot_slot::frag_limit:
        return &e->frag_limit;
    case prot_slot::winner:
        return &e->winner;
    case prot_slot::token:
        return &e->token;
    case prot_slot::channel:
        return &e->channel;
    case prot_slot::position:
    case prot_slot::rotation:
    case prot_slot::velocity:
    case prot_slot::speed:
    case prot_slot::text:
    case prot_slot::name:
        return nullptr;
    }
    return nullptr;
}

// Reuses the writable lookup so that the map from slot to field exists once; the result is only
// read through the const pointer.
const int32_t* word_field(const prot_entry* e, prot_slot slot) {
    return word_field(const_cast<prot_entry*>(e), slot);
}

// The text and name copies write no zero byte and stop at 59 and 20 bytes, so their end comes from
// build_body having zeroed the body first (text field 60, name field 24).
void put_field(prot_buffer* b, const prot_field& f, const prot_entry& v) {
    if (const int32_t* word = word_field(&v, f.slot); word != nullptr) {
        put_word(b, f.offset, *word);
        return;
    }
    switch (f.slot) {
    case prot_slot::position:
        put_vec3(b, f.offset, v.position);
        break;
    case prot_slot::velocity:
        put_vec3(b, f.offset, v.velocity);
        break;
    case prot_slot::rotation:
        put_float(b, f.offset, v.rotation.x);
        put_float(b, f.offset + 4, v.rotation.y);
        put_float(b, f.offset + 8, v.rotation.z);
        put_float(b, f.offset + 12, v.rotation.w);
        break;
    case prot_slot::speed:
        put_float(b, f.offset, v.speed);
        break;
    case prot_slot::text:
        std::memcpy(b->data.data() + f.offset, v.message.data(),
                    strnlen(v.message.data(), PROT_MESSAGE_TEXT_MAX));
        break;
    case prot_slot::name:
        std::memcpy(b->data.data() + f.offset, v.name.data(),
                    strnlen(v.name.data(), PROT_NAME_MAX));
        break;
    default:
        // The one-word slots are written above.
        break;
    }
}

// Every slot's bytes are read at its layout offset; nothing here checks them, which is
// prot_fields_sound's work.
void read_field(prot_entry* e, const prot_field& f, const uint8_t* bundle) {
    if (int32_t* word = word_field(e, f.slot); word != nullptr) {
        *word = prot_read_word(bundle + f.offset, 0);
        return;
    }
    switch (f.slot) {
    case prot_slot::position:
        e->position = read_vec3(bundle, f.offset);
        break;
    case prot_slot::velocity:
        e->velocity = read_vec3(bundle, f.offset);
        break;
    case prot_slot::rotation:
        e->rotation = quat{read_float(bundle, f.offset), read_float(bundle, f.offset + 4),
                           read_float(bundle, f.offset + 8), read_float(bundle, f.offset + 12)};
        break;
    case prot_slot::speed:
        e->speed = read_float(bundle, f.offset);
        break;
    case prot_slot::text:
        // The whole field and the bytes up to the end mark: a cut is the reader's to make.
        std::memcpy(e->message.data(), bundle + f.offset, e->message.size());
        break;
    case prot_slot::name:
        std::memcpy(e->name.data(), bundle + f.offset, e->name.size());
        break;
    default:
        // The one-word slots are read above.
        break;
    }
}

// A bundle's body after the header the buffer holds: its kind word, its fields, the unused
// bytes zeroed (nothing of an earlier bundle leaks onto the wire) and its end mark.
void build_body(prot_buffer* b, prot_kind kind, const prot_entry& values) {
    // The kind must be one in PROT_LAYOUTS, and the buffer must hold a bare header (len 8), since
    // the body is written from byte 8 and len grows by the body's size. For PROT_PLAYER (44
    // bytes): kind at 8, bytes 12 to 39 zeroed, position at 12, rotation at 24, end mark at 40,
    // len 8 to 44.
    const prot_layout& l = *prot_layout_of(kind);
    int first = 2 * WORD;
    // The identity has no kind word, so its fields begin right at byte 8.
    if (kind != PROT_IDENTITY) {
        put_word(b, first, static_cast<int32_t>(kind));
        first += WORD;
    }
    std::memset(b->data.data() + first, 0, static_cast<std::size_t>(l.size - WORD - first));
    for (int i = 0; i < l.field_count; ++i) {
        put_field(b, l.fields[static_cast<std::size_t>(i)], values);
    }
    put_word(b, l.size - WORD, PROT_END_MARK);
    b->len += l.size - 2 * WORD;
}

// The bundle's kind decides which fields of the entry are written; the others keep what
// they held.
void fill_entry(prot_entry* e, const uint8_t* bundle) {
    // Word 1 is the sender and word 2 the kind; an identity bundle's word 2 is its pid, taken as
    // the kind all the same.
    e->kind = static_cast<prot_kind>(prot_read_word(bundle, 2));
    e->sender = prot_read_word(bundle, 1);
    // A word that names no layout leaves only kind and sender written, so the entry's other fields
    // still hold whatever an earlier decode put there.
    const prot_layout* l = prot_layout_of(e->kind);
    // The identity has no kind word: a word 2 of -1 is no kind either.
    if (l == nullptr || l->kind == PROT_IDENTITY) {
        return;
    }
    for (int i = 0; i < l->field_count; ++i) {
        read_field(e, l->fields[static_cast<std::size_t>(i)], bundle);
    }
}

} // namespace

// The inverse of put_word: byte 4i+k gives bits 8k to 8k+7.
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
    prot_entry v{};
    v.player = pid;
    v.team = team;
    build_body(b, PROT_IDENTITY, v);
}

void prot_clt_info(prot_buffer* b, int32_t pid, int32_t team) {
    prot_entry v{};
    v.player = pid;
    v.team = team;
    build_body(b, PROT_CLT_INFO, v);
}

void prot_quit_notice(prot_buffer* b, int32_t pid) {
    prot_entry v{};
    v.player = pid;
    build_body(b, PROT_QUIT_NOTICE, v);
}

void prot_player(prot_buffer* b, vec3 position, quat rotation) {
    prot_entry v{};
    v.position = position;
    v.rotation = rotation;
    build_body(b, PROT_PLAYER, v);
}

void prot_rocket(prot_buffer* b, vec3 position, vec3 velocity, float speed) {
    prot_entry v{};
    v.position = position;
    v.velocity = velocity;
    v.speed = speed;
    build_body(b, PROT_ROCKET, v);
}

void prot_message(prot_buffer* b, const char* text) {
    prot_entry v{};
    std::memcpy(v.message.data(), text, strnlen(text, PROT_MESSAGE_TEXT_MAX));
    build_body(b, PROT_MESSAGE, v);
}

void prot_name(prot_buffer* b, const char* name) {
    prot_entry v{};
    std::memcpy(v.name.data(), name, strnlen(name, PROT_NAME_MAX));
    build_body(b, PROT_NAME, v);
}

void prot_player_name(prot_buffer* b, int32_t pid, const char* name) {
    prot_entry v{};
    v.player = pid;
    std::memcpy(v.name.data(), name, strnlen(name, PROT_NAME_MAX));
    build_body(b, PROT_PLAYER_NAME, v);
}

void prot_referee(prot_buffer* b) {
    build_body(b, PROT_REFEREE, prot_entry{});
}

void prot_health(prot_buffer* b, int32_t pid, int32_t health) {
    prot_entry v{};
    v.player = pid;
    v.health = health;
    build_body(b, PROT_HEALTH, v);
}

void prot_death(prot_buffer* b, int32_t killer, int32_t victim) {
    prot_entry v{};
    v.killer = killer;
    v.player = victim;
    build_body(b, PROT_DEATH, v);
}

void prot_kill_request(prot_buffer* b) {
    build_body(b, PROT_KILL_REQUEST, prot_entry{});
}

void prot_match_bundle(prot_buffer* b, prot_kind kind, const prot_entry& values) {
    build_body(b, kind, values);
}

// Counting up to 21 lets a name one too long be told apart without reading further; allowed bytes
// are 0x20 to 0x7e, less the backslash and the double quote.
bool prot_name_allowed(const char* name) {
    const std::size_t n = strnlen(name, PROT_NAME_MAX + 1);
    if (n == 0 || n > static_cast<std::size_t>(PROT_NAME_MAX)) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7e || c == '\\' || c == '"') {
            return false;
        }
    }
    return true;
}

void prot_default_name(int32_t pid, char* out, std::size_t size) {
    // snprintf cuts the text to fit size and ends it with a zero byte.
    std::snprintf(out, size, "player %d", pid);
}

// Only len changes; the old body stays in data until the next build_body writes over it.
void prot_clear(prot_buffer* b) {
    b->len = 8;
}

int prot_decode(const prot_buffer* b, prot_data* d) {
    d->count = 0;
    d->faults = prot_faults{0, false};
    const uint8_t* bytes = b->data.data();
    int len = b->len;
    // len is held to 0..4096, and len/4 drops any one to three trailing bytes: marks are looked
    // for on word boundaries only.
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
        // A start mark that meets another start mark or the chunk's end first counts one
        // incomplete bundle, and the scan moves on by a single word.
        if (end >= words || prot_read_word(bytes, end) != PROT_END_MARK) {
            ++d->faults.incomplete;
            ++w;
            continue;
        }
        // A bundle shorter than its kind reads past its own end mark, never past the chunk.
        prot_entry* e = &d->entries[static_cast<std::size_t>(n)];
        // Counts both marks: a start at word 3 with its end at word 13 gives (13-3+1)*4 = 44
        // bytes.
        const int size = (end - w + 1) * WORD;
        // fill_entry reads at fixed layout offsets up to 80 bytes from the start mark. A start at
        // byte 4040 fails the test (4040+80 = 4120 > 4096), so its 56 remaining bytes go into a
        // zeroed 80-byte copy.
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
        // At 128 entries, entries is full: the scan stops and flags the overflow, and the rest of
        // the chunk is left unread.
        if (n == PROT_MAX_BUNDLES) {
            d->faults.overflowed = true;
            return 0;
        }
    }
}

// One line for each incomplete bundle, with no cap; the caller decides how often to call this. The
// overflow line is printed without a line end.
void prot_print_faults(const prot_faults& faults) {
    for (int i = 0; i < faults.incomplete; ++i) {
        io_err("%s\n", PROT_INCOMPLETE_TEXT);
    }
    if (faults.overflowed) {
        io_err("%s", PROT_OVERFLOW_TEXT);
    }
}

// Slots that hold whole numbers pass untouched; whether their values lie within the bounds their
// slots give is not checked here.
bool prot_fields_sound(const prot_layout& layout, const uint8_t* bundle) {
    for (int i = 0; i < layout.field_count; ++i) {
        const prot_field& f = layout.fields[static_cast<std::size_t>(i)];
        if (f.slot == prot_slot::name) {
            // ASCII up to its zero byte, zeros after it: no word of it reads as a mark. Whether
            // the name may be shown is the server's to judge.
            const auto* field = reinterpret_cast<const char*>(bundle + f.offset);
            // A name with no zero byte in all 24 bytes fails at once. For "bob", n is 3, and bytes
            // 3 to 23 must all be zero.
            const std::size_t n = strnlen(field, PROT_NAME_FIELD);
            if (n == static_cast<std::size_t>(PROT_NAME_FIELD)) {
                return false;
            }
            for (std::size_t i = 0; i < static_cast<std::size_t>(PROT_NAME_FIELD); ++i) {
                const auto byte = static_cast<unsigned char>(field[i]);
                if (byte >= 0x80 || (i >= n && byte != 0)) {
                    return false;
                }
            }
            continue;
        }
        if (f.slot == prot_slot::text) {
            // The text only needs a zero byte somewhere in its 60 bytes; what comes after that
            // byte is not looked at.
            if (std::memchr(bundle + f.offset, 0, static_cast<std::size_t>(slot_width(f.slot))) ==
                nullptr) {
                return false;
            }
            continue;
        }
        if (!slot_holds_floats(f.slot)) {
            continue;
        }
        // Each word of a position, rotation, velocity or speed must be finite: four words for a
        // rotation, one for a speed.
        for (int at = f.offset; at < f.offset + slot_width(f.slot); at += WORD) {
            if (!std::isfinite(read_float(bundle, at))) {
                return false;
            }
        }
    }
    return true;
}
