/*
 * Checks the game protocol against exact bytes: the builders write a header with prot_head and
 * then one bundle body into a prot_buffer, and prot_decode turns a chunk of bytes back into a
 * prot_data of entries, each with its kind, sender, offset and size. Every bundle is a run of
 * 32-bit little-endian words opened by a start mark and closed by an end mark, so the decode tests
 * feed chunks that are cut, crowded, marked mid-payload or placed at the buffer's end. The decoder
 * collects its faults, and prot_print_faults reports them on stderr, where the tests compare the
 * exact text. The last test covers the 24-byte name field, prot_fields_sound and
 * prot_name_allowed.
 */
#include "net/prot.h"

#include "net/wire.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>

namespace {

using fixture::captured_output;
using wire::bytes;
using wire::E;
using wire::f;
using wire::S;
using wire::SRV;

// Decodes one chunk and returns the entries, expecting prot_decode to return 0; the faults are
// printed while stdout and stderr are captured, and the stderr text goes to err when it is asked
// for.
std::unique_ptr<prot_data> decode(const bytes& chunk, std::string* err = nullptr) {
    auto d = std::make_unique<prot_data>();
    const prot_buffer b = wire::buffer_of(chunk);
    captured_output output;
    EXPECT_EQ(prot_decode(&b, d.get()), 0);
    prot_print_faults(d->faults);
    output.finish();
    if (err != nullptr) {
        *err = output.err;
    }
    return d;
}

// The chat text ends at its first zero byte, or at the field's end when no zero byte is there.
std::string text_of(const prot_entry& e) {
    return std::string(e.message.data(), strnlen(e.message.data(), e.message.size()));
}

// Each case writes the server header and then one body. The expected words are the start mark, the
// server pid, the body's words in the order of the builder's arguments, and the end mark.
TEST(ProtBuild, EveryServerBundleHasItsBytes) {
    struct {
        const char* name;
        std::function<void(prot_buffer*)> body;
        bytes expected;
    } const cases[] = {
        {"identity", [](prot_buffer* b) { prot_srv_info(b, 7, 1); },
         wire::words({S, SRV, 7, 1, E})},
        {"player info", [](prot_buffer* b) { prot_clt_info(b, 19, 0); },
         wire::words({S, SRV, 12, 19, 0, E})},
        {"quit notice", [](prot_buffer* b) { prot_quit_notice(b, 3); },
         wire::words({S, SRV, 13, 3, E})},
        {"referee", [](prot_buffer* b) { prot_referee(b); }, wire::words({S, SRV, 18, E})},
        {"health", [](prot_buffer* b) { prot_health(b, 4, 51); },
         wire::words({S, SRV, 19, 4, 51, E})},
        {"death", [](prot_buffer* b) { prot_death(b, 1, 2); }, wire::words({S, SRV, 20, 1, 2, E})},
        {"suicide", [](prot_buffer* b) { prot_death(b, 19, 19); },
         wire::words({S, SRV, 20, 19, 19, E})},
        {"score",
         [](prot_buffer* b) {
             // A negative count travels as its two's-complement word, here
             // static_cast<uint32_t>(-2).
             prot_entry v{};
             v.player = 3;
             v.frags = -2;
             v.deaths = 7;
             v.round_trip = 48;
             prot_match_bundle(b, PROT_SCORE, v);
         },
         wire::words({S, SRV, 22, 3, static_cast<uint32_t>(-2), 7, 48, E})},
        {"match state",
         [](prot_buffer* b) {
             prot_entry v{};
             v.scores = {4, 9};
             v.seconds_left = -1;
             v.frag_limit = 20;
             prot_match_bundle(b, PROT_MATCH_STATE, v);
         },
         wire::words({S, SRV, 23, 4, 9, static_cast<uint32_t>(-1), 20, E})},
        {"match over",
         [](prot_buffer* b) {
             prot_entry v{};
             v.winner = 1;
             v.scores = {3, 20};
             prot_match_bundle(b, PROT_MATCH_OVER, v);
         },
         wire::words({S, SRV, 24, 1, 3, 20, E})},
        {"match begun", [](prot_buffer* b) { prot_match_bundle(b, PROT_MATCH_BEGUN, {}); },
         wire::words({S, SRV, 25, E})},
        {"ping",
         [](prot_buffer* b) {
             prot_entry v{};
             v.token = 0xEFFF;
             prot_match_bundle(b, PROT_PING, v);
         },
         wire::words({S, SRV, 26, 0xEFFF, E})},
        {"hit",
         [](prot_buffer* b) {
             prot_entry v{};
             v.killer = 4;
             v.player = 9;
             prot_match_bundle(b, PROT_HIT, v);
         },
         wire::words({S, SRV, 28, 4, 9, E})},
    };
    for (const auto& c : cases) {
        prot_buffer b{};
        prot_head(&b, PROT_SERVER_PID);
        c.body(&b);
        EXPECT_EQ(wire::bytes_of(b), c.expected) << c.name;
    }
}

// The expected bytes show the layout: start mark 0xF000, server pid 0xFFF0, kind 13, the player
// word with its low byte first, and end mark 0xFF00, so five words make 20 bytes.
TEST(ProtBuild, WordsAreLittleEndian) {
    prot_buffer b{};
    prot_head(&b, PROT_SERVER_PID);
    prot_quit_notice(&b, 0x01020304);
    const bytes expected = {0x00, 0xF0, 0x00, 0x00, 0xF0, 0xFF, 0x00, 0x00, 0x0D, 0x00,
                            0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0xFF, 0x00, 0x00};
    EXPECT_EQ(wire::bytes_of(b), expected);
}

// Floats travel as their IEEE bit patterns (1.0f is 0x3F800000). The position comes first, then
// the rotation as x, y, z, w; a rocket carries its position, then its velocity, then its speed.
TEST(ProtBuild, PlayerAndRocketCarryTheirFloatsInOrder) {
    prot_buffer b{};
    prot_head(&b, 4);
    prot_player(&b, vec3{1.0f, -2.5f, 3.0f}, quat{0.0f, 0.5f, -0.25f, 0.75f});
    EXPECT_EQ(wire::bytes_of(b), wire::words({S, 4, 10, 0x3F800000, 0xC0200000, 0x40400000, 0,
                                              0x3F000000, 0xBE800000, 0x3F400000, E}));
    // A new prot_head starts the buffer over, so the second bundle does not follow the first.
    prot_head(&b, 0);
    prot_rocket(&b, vec3{0.0f, 2.0f, 0.0f}, vec3{1.2f, 0.0f, -1.0f}, 1.2f);
    EXPECT_EQ(wire::bytes_of(b),
              wire::words({S, 0, 14, 0, 0x40000000, 0, f(1.2f), 0, 0xBF800000, f(1.2f), E}));
}

// A chat bundle is always 80 bytes: three words, a 64-byte text field over bytes 12 to 75, and the
// end mark. The text starts at byte 13, so 59 bytes fit before the zero at byte 72, and a longer
// text is cut to 59.
TEST(ProtBuild, ChatTextStartsAtByte13AndKeepsAtMost59Bytes) {
    struct {
        std::string text;
        std::string kept;
    } const cases[] = {
        {"bob: hi", "bob: hi"},
        {"", ""},
        {std::string(59, 'x'), std::string(59, 'x')},
        {std::string(59, 'y') + "cut off here", std::string(59, 'y')},
    };
    for (const auto& c : cases) {
        prot_buffer b{};
        b.data.fill(0xAA); // what an earlier bundle left must not reach the wire
        prot_head(&b, 2);
        prot_message(&b, c.text.c_str());
        ASSERT_EQ(b.len, 80);
        // Byte 12 and every byte after the text stay zero even though the buffer was filled with
        // 0xAA first.
        bytes expected = wire::words({S, 2, 15});
        expected.resize(80, 0);
        std::copy(c.kept.begin(), c.kept.end(), expected.begin() + 13);
        expected[77] = 0xFF; // end mark 0xFF00 at byte 76
        EXPECT_EQ(wire::bytes_of(b), expected) << c.text;
        EXPECT_EQ(b.data[72], 0) << "the zero byte closes a full text at byte 72";
    }
}

// prot_clear drops the body but keeps the 8-byte header, so the next body gives the same bytes as
// a freshly built quit notice.
TEST(ProtBuild, ClearKeepsTheHeaderForAnotherBody) {
    prot_buffer b{};
    prot_head(&b, PROT_SERVER_PID);
    prot_clt_info(&b, 1, 1);
    prot_clear(&b);
    EXPECT_EQ(b.len, 8);
    prot_quit_notice(&b, 1);
    EXPECT_EQ(wire::bytes_of(b), wire::quit(1));
}

// The offsets and sizes are in bytes within the chunk: the player bundle is 11 words (44 bytes)
// and the chat after it starts at byte 44.
TEST(ProtDecode, PlayerStateThenChatDecodeInOrder) {
    std::string err;
    auto d = decode(wire::cat({wire::player(3, vec3{1, 2, 3}, quat{0, 0.5f, 0, 0.75f}),
                               wire::message(3, "player 3: hello")}),
                    &err);
    ASSERT_EQ(d->count, 2);
    const prot_entry& a = d->entries[0];
    EXPECT_EQ(static_cast<int>(a.kind), 10);
    EXPECT_EQ(a.sender, 3);
    EXPECT_EQ(a.position.y, 2.0f);
    EXPECT_EQ(a.rotation.y, 0.5f);
    EXPECT_EQ(a.rotation.w, 0.75f);
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.size, 44);
    const prot_entry& b = d->entries[1];
    EXPECT_EQ(static_cast<int>(b.kind), 15);
    EXPECT_EQ(text_of(b), "player 3: hello");
    EXPECT_EQ(b.offset, 44);
    EXPECT_EQ(b.size, 80);
    EXPECT_EQ(err, "");
}

// The info bundle comes from the server pid. Kind 11 has no fields the decoder fills, so it
// becomes an entry with only its sender and kind.
TEST(ProtDecode, EveryKindFillsItsOwnFields) {
    auto d = decode(wire::cat(
        {wire::info(5, 1), wire::quit(6), wire::rocket(2, vec3{1, 2, 3}, vec3{4, 5, 6}, 1.2f),
         wire::message(1, "a"), wire::message(2, "b"), wire::words({S, 1, 11, 42, E})}));
    ASSERT_EQ(d->count, 6);
    EXPECT_EQ(d->entries[0].sender, static_cast<int32_t>(SRV));
    EXPECT_EQ(d->entries[0].player, 5);
    EXPECT_EQ(d->entries[0].team, 1);
    EXPECT_EQ(static_cast<int>(d->entries[1].kind), 13);
    EXPECT_EQ(d->entries[1].player, 6);
    EXPECT_EQ(d->entries[2].velocity.z, 6.0f);
    EXPECT_EQ(d->entries[2].position.x, 1.0f);
    EXPECT_EQ(d->entries[2].speed, 1.2f);
    EXPECT_EQ(text_of(d->entries[3]), "a");
    EXPECT_EQ(text_of(d->entries[4]), "b");
    EXPECT_EQ(static_cast<int>(d->entries[5].kind), 11)
        << "an unknown kind is an entry with nothing more";
    EXPECT_EQ(d->entries[5].sender, 1);
}

// Words before the first start mark are skipped, and skipping them adds no fault.
TEST(ProtDecode, TheTailOfAnEarlierBundleIsSkippedSilently) {
    std::string err;
    auto d = decode(wire::cat({wire::words({E, 0}), wire::quit(4)}), &err);
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(static_cast<int>(d->entries[0].kind), 13);
    EXPECT_EQ(d->entries[0].player, 4);
    EXPECT_EQ(err, "");
}

// Cut to 24 bytes, the player bundle has no end mark, so only the two whole bundles come out and
// one fault line is printed.
TEST(ProtDecode, AnIncompleteBundleAtTheEndIsReportedOnce) {
    bytes cut = wire::player(2, vec3{1, 1, 1}, quat{0, 0, 0, 1});
    cut.resize(24);
    std::string err;
    auto d = decode(wire::cat({wire::quit(1), wire::info(2, 0), cut}), &err);
    ASSERT_EQ(d->count, 2);
    EXPECT_EQ(static_cast<int>(d->entries[1].kind), 12);
    EXPECT_EQ(err, "Error: bundle incomplete\n");
}

// The count stops at 128 entries. The discard message appears at 128 as well as at 129, and the
// check on the last player (i % 20) shows that entry 127 holds the 128th bundle.
TEST(ProtDecode, At128BundlesTheRestIsDiscarded) {
    for (int n : {127, 128, 129}) {
        bytes chunk;
        for (int i = 0; i < n; ++i) {
            const bytes q = wire::quit(i % 20);
            chunk.insert(chunk.end(), q.begin(), q.end());
        }
        std::string err;
        auto d = decode(chunk, &err);
        EXPECT_EQ(d->count, n < 128 ? n : 128) << n;
        const int last = (n < 128 ? n : 128) - 1;
        EXPECT_EQ(d->entries[static_cast<std::size_t>(last)].player, last % 20) << n;
        EXPECT_EQ(err, n < 128
                           ? ""
                           : "Error: max number of bundles attained, discarding everything else!")
            << n;
    }
}

TEST(ProtDecode, APayloadWordEqualToTheStartMarkOpensABundle) {
    // x of the position has the start mark's bit pattern: the real start is cut short by it,
    // and the words from it on read as a bundle whose sender is y and whose kind is z.
    const bytes chunk = wire::words({S, 3, 10, S, 7, 13, 5, 0, 0, 0x3F800000, E});
    std::string err;
    auto d = decode(chunk, &err);
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(d->entries[0].sender, 7);
    EXPECT_EQ(static_cast<int>(d->entries[0].kind), 13);
    EXPECT_EQ(d->entries[0].player, 5);
    // Offset 12 is the byte of the second start mark, the third word of the chunk.
    EXPECT_EQ(d->entries[0].offset, 12);
    EXPECT_EQ(err, "Error: bundle incomplete\n");
}

// An empty chunk, three bytes (less than one word) and words with no start mark all give no
// entries and no fault.
TEST(ProtDecode, ShortOrMarklessChunksYieldNothing) {
    const bytes cases[] = {{}, {0x00, 0xF0, 0x00}, wire::words({1, 2, E, 0, 0xFFFF})};
    for (const bytes& c : cases) {
        std::string err;
        auto d = decode(c, &err);
        EXPECT_EQ(d->count, 0);
        EXPECT_EQ(err, "");
    }
}

// The 70-character text is cut to 59, and the zero at byte 72 ends the decoded text inside the
// field.
TEST(ProtDecode, AChatAt59BytesKeepsItsZeroInsideTheField) {
    prot_buffer b{};
    prot_head(&b, 1);
    const std::string text = std::string(59, 'm') + std::string(11, 'z');
    prot_message(&b, text.c_str());
    auto d = std::make_unique<prot_data>();
    prot_decode(&b, d.get());
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(text_of(d->entries[0]), std::string(59, 'm'));
}

TEST(ProtDecode, ABundleAtTheVeryEndOfAFullBufferIsReadInBounds) {
    // A two-word "chat" whose 64 text bytes would lie past the buffer if read in place.
    prot_buffer b{};
    b.len = PROT_BUFFER_SIZE;
    const bytes tail = wire::words({S, 1, 15, E});
    // The four-word chat takes the last 16 bytes of a buffer whose length is PROT_BUFFER_SIZE.
    std::copy(tail.begin(), tail.end(), b.data.end() - 16);
    auto d = std::make_unique<prot_data>();
    prot_decode(&b, d.get());
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(static_cast<int>(d->entries[0].kind), 15);
    // The entry is sized by its end mark at 16 bytes, not at a chat's full 80.
    EXPECT_EQ(d->entries[0].size, 16);
}

} // namespace

namespace {

// Names travel in a field of 24 bytes: built as the table says, decoded back, and judged
// sound only when no byte of the field could make a word read as a mark.
TEST(ProtNames, NameBundlesRoundTripAndOnlyAsciiFieldsAreSound) {
    prot_buffer b{};
    prot_head(&b, 3);
    // The 28-character name is cut to its first 20 bytes.
    prot_name(&b, "ann the great, of 25 letters");
    EXPECT_EQ(wire::bytes_of(b), wire::name(3, "ann the great, of 25")) << "cut at 20";
    prot_head(&b, PROT_SERVER_PID);
    prot_player_name(&b, 7, "bob");
    EXPECT_EQ(wire::bytes_of(b), wire::player_name(7, "bob"));
    prot_data d{};
    prot_decode(&b, &d);
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(d.entries[0].kind, PROT_PLAYER_NAME);
    EXPECT_EQ(d.entries[0].player, 7);
    EXPECT_STREQ(d.entries[0].name.data(), "bob");

    const struct {
        const char* what;
        int at; // byte of the field to set (-1: none)
        uint8_t value;
        bool sound;
    } cases[] = {
        {"as built", -1, 0, true},
        {"a byte of a start mark", 1, 0xF0, false},
        {"a byte of an end mark", 1, 0xFF, false},
        {"no zero byte in the field", 23, 'x', false},
        {"a byte after the zero", 10, 'x', false},
        {"a quote (the server's to judge)", 1, '"', true},
    };
    // The name field is bytes 12 to 35 of the bundle, so case.at indexes from byte 12.
    const prot_layout& l = *prot_layout_of(PROT_NAME);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wire::bytes bundle = wire::name(1, "ann");
        // For the case with no zero byte, all 24 bytes of the field are set to 'x'.
        if (c.at == 23) {
            std::fill(bundle.begin() + 12, bundle.begin() + 36, 'x');
        } else if (c.at >= 0) {
            bundle[static_cast<std::size_t>(12 + c.at)] = c.value;
        }
        EXPECT_EQ(prot_fields_sound(l, bundle.data()), c.sound);
    }
    // prot_name_allowed accepts up to 20 characters, so the 20-letter name passes and the
    // 21-letter one fails.
    for (const char* good : {"ann", "a b", "abcdefghijklmnopqrst"}) {
        EXPECT_TRUE(prot_name_allowed(good)) << good;
    }
    // It refuses the empty name, a quote, a backslash, a newline, DEL and 21 characters, though
    // prot_fields_sound lets a quote through.
    for (const char* bad : {"", "a\"b", "a\\b", "a\nb", "abcdefghijklmnopqrstu", "\x7f"}) {
        EXPECT_FALSE(prot_name_allowed(bad)) << bad;
    }
}

} // namespace
