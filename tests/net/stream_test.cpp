/*
 * Tests for stream_in, which gathers bytes arriving in arbitrary pieces and hands out whole chunks
 * for prot_decode. feed() pushes one byte sequence in pieces ending at given offsets and drains
 * after every push. Each decoded entry is turned into one text line, so runs can be compared as
 * lists of strings. Decoder faults go to standard error, which is captured and must stay empty for
 * an honest stream. Any way of cutting the same bytes must decode to the same entries; garbage
 * must not grow the buffer without limit; a push larger than the buffer must be refused.
 */
#include "net/stream.h"

#include "net/wire.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using fixture::captured_output;
using wire::bytes;

// What a receiver learns from an entry, as one comparable line.
std::string describe(const prot_entry& e) {
    // Kinds are matched by number; any other kind is shown as its number and sender, so it still
    // compares.
    char line[256];
    switch (static_cast<int>(e.kind)) {
    case 10:
        std::snprintf(line, sizeof line, "state %d %g %g %g %g %g %g %g", e.sender, e.position.x,
                      e.position.y, e.position.z, e.rotation.x, e.rotation.y, e.rotation.z,
                      e.rotation.w);
        break;
    case 12:
        std::snprintf(line, sizeof line, "info %d %d", e.player, e.team);
        break;
    case 13:
        std::snprintf(line, sizeof line, "quit %d", e.player);
        break;
    case 14:
        std::snprintf(line, sizeof line, "rocket %d %g %g %g %g %g %g %g", e.sender, e.position.x,
                      e.position.y, e.position.z, e.velocity.x, e.velocity.y, e.velocity.z,
                      e.speed);
        break;
    case 15:
        // The text is read for at most 64 characters, so a message with no terminator still
        // prints.
        std::snprintf(line, sizeof line, "chat %d %.*s", e.sender, 64, e.message.data());
        break;
    default:
        std::snprintf(line, sizeof line, "kind %d from %d", static_cast<int>(e.kind), e.sender);
    }
    return line;
}

// Decodes chunk by chunk whatever the stream lets through.
void drain(stream_in* in, std::vector<std::string>* out) {
    // The same chunk and decode target are reused for each chunk. Entries are described at once,
    // before the next decode overwrites them.
    prot_buffer chunk{};
    auto d = std::make_unique<prot_data>();
    // The loop goes on only while the stream has a whole chunk to give; a partial one stays inside
    // the stream for later pushes.
    while (stream_in_next(in, &chunk) == 1) {
        prot_decode(&chunk, d.get());
        // Printing the faults puts them on standard error, where the tests look for them.
        prot_print_faults(d->faults);
        for (int i = 0; i < d->count; ++i) {
            out->push_back(describe(d->entries[static_cast<std::size_t>(i)]));
        }
    }
}

// Feeds the bytes in pieces ending at the given cut offsets; the entries and what went to
// standard error.
std::vector<std::string> feed(const bytes& all, const std::vector<std::size_t>& cuts,
                              std::string* err) {
    auto in = std::make_unique<stream_in>();
    stream_in_clear(in.get());
    std::vector<std::string> entries;
    captured_output output;
    std::size_t from = 0;
    // Cuts must rise and not pass the size. The end is added as the last cut, so e.g. 100 bytes
    // with cuts {30} are pushed as 30 and then 70.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(all.size());
    for (std::size_t to : ends) {
        // Every piece must be taken; draining after each push checks that entries come out as soon
        // as they are complete.
        EXPECT_EQ(stream_in_push(in.get(), all.data() + from, static_cast<int>(to - from)), 0);
        drain(in.get(), &entries);
        from = to;
    }
    output.finish();
    *err = output.err;
    return entries;
}

// A stream of every kind an honest peer sends, with texts of several lengths.
bytes mixed_stream() {
    return wire::cat({
        wire::identity(2, 0),
        wire::info(0, 0),
        wire::info(2, 0),
        wire::player(1, vec3{1.5f, -2, 30}, quat{0, 0.7071f, 0, 0.7071f}),
        wire::message(1, "player 1: hi"),
        wire::rocket(1, vec3{0, 2, 0}, vec3{0, 0, -1.2f}, 1.2f),
        wire::quit(3),
        wire::message(4, std::string(59, 'q')),
        wire::player(4, vec3{-7, 0, 0.25f}, quat{0, 0, 0, 1}),
        wire::info(5, 1),
    });
}

// The reference decoding: everything pushed at once.
std::vector<std::string> whole(const bytes& all) {
    std::string err;
    return feed(all, {}, &err);
}

TEST(StreamIn, EverySplitInTwoDecodesToTheSameEntries) {
    const bytes all = mixed_stream();
    const std::vector<std::string> expected = whole(all);
    ASSERT_EQ(expected.size(), 10u); // the identity reads as one more entry here
    // Each cut from the first byte to the last gives a different pair of pieces, and each must
    // match the single push without any fault line.
    for (std::size_t cut = 1; cut < all.size(); ++cut) {
        std::string err;
        EXPECT_EQ(feed(all, {cut}, &err), expected) << "cut at " << cut;
        EXPECT_EQ(err, "") << "cut at " << cut;
    }
}

TEST(StreamIn, ByteByByteAndRandomCutsDecodeToTheSameEntries) {
    const bytes all = mixed_stream();
    const std::vector<std::string> expected = whole(all);
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < all.size(); ++i) {
        every.push_back(i);
    }
    std::string err;
    EXPECT_EQ(feed(all, every, &err), expected);
    EXPECT_EQ(err, "");

    // A fixed seed makes the rounds repeatable. Cuts fall 1 to 97 bytes apart, so pieces often end
    // inside a bundle.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> cuts;
        std::uniform_int_distribution<std::size_t> step(1, 97);
        for (std::size_t at = step(rng); at < all.size(); at += step(rng)) {
            cuts.push_back(at);
        }
        // feed() overwrites err on every call, so one string serves every round.
        EXPECT_EQ(feed(all, cuts, &err), expected) << "round " << round;
        EXPECT_EQ(err, "") << "round " << round;
    }
}

TEST(StreamIn, MoreBundlesThanOneChunkHoldsAreAllDecoded) {
    bytes all;
    for (int i = 0; i < 300; ++i) {
        const bytes b = wire::player(i % 20, vec3{static_cast<float>(i), 0, 0}, quat{0, 0, 0, 1});
        all.insert(all.end(), b.begin(), b.end());
    }
    // Pushed in reads of at most a buffer's size, as a socket would deliver them.
    std::vector<std::size_t> cuts;
    // Cutting every 4000 bytes splits the 300 bundles over several pushes, some likely in
    // mid-bundle.
    for (std::size_t at = 4000; at < all.size(); at += 4000) {
        cuts.push_back(at);
    }
    std::string err;
    const std::vector<std::string> got = feed(all, cuts, &err);
    ASSERT_EQ(got.size(), 300u);
    // The last bundle was built with i = 299: sender 299 % 20 = 19 and x = 299.
    EXPECT_EQ(got[299], "state 19 299 0 0 0 0 0 1");
    EXPECT_EQ(err, "");
}

TEST(StreamIn, GarbageNeverGrowsWithoutBound) {
    // A start mark with no end ever: after the longest honest bundle it is given up, and an
    // honest bundle after it still comes through.
    auto in = std::make_unique<stream_in>();
    stream_in_clear(in.get());
    // The opening words start a bundle whose end never comes, because the filler words after it
    // only add more bytes.
    const bytes opening = wire::words({wire::S, 1, 10});
    ASSERT_EQ(stream_in_push(in.get(), opening.data(), static_cast<int>(opening.size())), 0);
    std::vector<std::string> entries;
    captured_output output;
    for (int i = 0; i < 3000; ++i) {
        const bytes filler = wire::words({static_cast<uint32_t>(i), 7});
        ASSERT_EQ(stream_in_push(in.get(), filler.data(), static_cast<int>(filler.size())), 0)
            << "after " << i << " pushes";
        drain(in.get(), &entries);
        // The buffer may hold at most the longest honest bundle plus eight bytes; past that, the
        // open start must have been given up.
        ASSERT_LE(in->len, PROT_MAX_BUNDLE_SIZE + 8);
    }
    const bytes honest = wire::quit(9);
    ASSERT_EQ(stream_in_push(in.get(), honest.data(), static_cast<int>(honest.size())), 0);
    drain(in.get(), &entries);
    output.finish();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "quit 9");
    // Exactly one fault line across 3000 pushes shows the open bundle is given up once. The single
    // entry shows that none of the filler was decoded.
    EXPECT_EQ(output.err, "Error: bundle incomplete\n");
}

TEST(StreamIn, APushThatDoesNotFitIsRefused) {
    auto in = std::make_unique<stream_in>();
    stream_in_clear(in.get());
    const bytes big(STREAM_IN_CAPACITY + 1, 0);
    // A push that cannot fit is refused as a whole: nothing of it is kept, and the length stays 0.
    EXPECT_EQ(stream_in_push(in.get(), big.data(), static_cast<int>(big.size())), -1);
    EXPECT_EQ(in->len, 0);
}

} // namespace
