/*
 * Checks the datagram channel's byte layout and the UDP batch calls beneath it. channel_write and
 * channel_read are run as a round trip: a written datagram is read back field by field. Any
 * single-byte corruption or change of length must make channel_read refuse the datagram, while a
 * hello with no states still passes. channel_new_token and channel_newer are checked on their own,
 * the latter across the 32-bit wrap. The DatagramBatch tests send and read real loopback
 * datagrams, learning each socket's bound port with port_of.
 */
#include "net/channel.h"
#include "net/datagram.h"

#include "net/udp.h"
#include "net/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The two states differ in sender (pids 1 and 2) and sequence (40 and 41), so the tests can tell
// the entries apart after a round trip.
channel_datagram two_states(uint32_t token) {
    channel_datagram d{};
    d.token = token;
    d.count = 2;
    for (int i = 0; i < 2; ++i) {
        const wire::bytes b = wire::player(i + 1, vec3{1.0f, 2.0f, 3.0f}, quat{0, 0, 0, 1});
        d.states[static_cast<std::size_t>(i)].sequence = 40u + static_cast<uint32_t>(i);
        // Only the player bundle's size is copied; the rest of the bundle array stays zero from
        // the value-initialised datagram.
        std::memcpy(d.states[static_cast<std::size_t>(i)].bundle.data(), b.data(), b.size());
    }
    return d;
}

wire::bytes written(const channel_datagram& d) {
    // The buffer starts at the largest datagram size and is cut to the count channel_write
    // returns, so each test sees exactly the written bytes.
    wire::bytes out(CHANNEL_MAX_SIZE);
    const int n = channel_write(d, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(Channel, ADatagramIsItsMarkTokenCountAndNumberedStates) {
    const wire::bytes b = written(two_states(0xDEADBEEF));
    // Header plus one entry per state, with nothing after them.
    ASSERT_EQ(b.size(), static_cast<std::size_t>(CHANNEL_HEADER_SIZE + 2 * CHANNEL_ENTRY_SIZE));
    EXPECT_EQ(wire::bytes(b.begin(), b.begin() + 4), (wire::bytes{'T', 'K', 'S', '1'}));
    EXPECT_NE(b[0], 0xFF) << "a status query's mark";
    // Words are read by index: word 1 is the token, word 2 the count, word 3 the first entry's
    // sequence, and that entry's bundle then starts at byte 16.
    EXPECT_EQ(static_cast<uint32_t>(prot_read_word(b.data(), 1)), 0xDEADBEEFu);
    EXPECT_EQ(prot_read_word(b.data(), 2), 2);
    EXPECT_EQ(prot_read_word(b.data(), 3), 40);
    const wire::bytes state = wire::player(1, vec3{1.0f, 2.0f, 3.0f}, quat{0, 0, 0, 1});
    EXPECT_EQ(wire::bytes(b.begin() + 16, b.begin() + 16 + static_cast<long>(state.size())), state);
    channel_datagram back{};
    ASSERT_TRUE(channel_read(b.data(), static_cast<int>(b.size()), &back));
    EXPECT_EQ(back.token, 0xDEADBEEFu);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.states[1].sequence, 41u);
}

TEST(Channel, AnythingButTheExactLayoutIsRefused) {
    const wire::bytes good = written(two_states(7));
    // with copies the good datagram and overwrites one byte, so each case differs from a valid
    // datagram in a single place.
    const auto with = [&](std::size_t at, uint8_t value) {
        wire::bytes b = good;
        b[at] = value;
        return b;
    };
    // A quiet NaN's bits are written over the first state's x, at offset 12 in its bundle, so the
    // framing stays intact while the value is no number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nan_bits = 0;
    std::memcpy(&nan_bits, &nan, sizeof nan_bits);
    wire::bytes with_nan = good;
    std::memcpy(with_nan.data() + 16 + 12, &nan_bits, 4); // the first state's x
    // Byte 8 is the count's low byte: writing 3 there claims a third state that is absent, and
    // writing 0x0F into byte 10 turns the count of 2 into 0x0F0002, that is 983042.
    const struct {
        const char* what;
        wire::bytes datagram;
    } cases[] = {
        {"empty", {}},
        {"a header cut short", wire::bytes(good.begin(), good.begin() + 8)},
        {"another mark", with(0, 'X')},
        {"a status query",
         wire::bytes{0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't', 'i', 'n', 'f', 'o', 0}},
        {"a count past the states", with(8, 3)},
        {"a count of a million", with(10, 0x0F)},
        {"a state cut short", wire::bytes(good.begin(), good.end() - 1)},
        {"a byte too many", wire::cat({good, wire::bytes{0}})},
        // The first state's bundle starts at byte 16: its marks' 0xF0 and 0xFF bytes, its kind.
        {"a state without its start mark", with(16 + 1, 0)},
        {"a state of another kind", with(16 + 8, 14)},
        {"a state without its end mark", with(16 + 41, 0)},
        {"a state that is no number", with_nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel_datagram d{};
        // channel_read must return false for every case; d only receives whatever it reads.
        EXPECT_FALSE(channel_read(c.datagram.data(), static_cast<int>(c.datagram.size()), &d));
    }
    // A datagram written from a token alone is the hello, and it must be accepted with a count of
    // 0.
    channel_datagram hello{};
    hello.token = 9;
    const wire::bytes h = written(hello);
    channel_datagram d{};
    EXPECT_TRUE(channel_read(h.data(), static_cast<int>(h.size()), &d)) << "a hello holds none";
    EXPECT_EQ(d.count, 0);
}

TEST(Channel, TokensAreNeverZeroNorAMarkAndSequencesWrapRound) {
    // A thousand fresh tokens are drawn; none may be 0 or equal either bundle mark taken as a
    // word.
    for (int i = 0; i < 1000; ++i) {
        const uint32_t t = channel_new_token();
        ASSERT_NE(t, 0u);
        ASSERT_NE(t, static_cast<uint32_t>(PROT_START_MARK));
        ASSERT_NE(t, static_cast<uint32_t>(PROT_END_MARK));
    }
    // Sequences compare modulo 2^32: 0 counts as newer than 0xFFFFFFFF, so a sender that wraps
    // past the top stays newer, and an equal sequence is never newer.
    EXPECT_TRUE(channel_newer(2, 1));
    EXPECT_FALSE(channel_newer(1, 1));
    EXPECT_FALSE(channel_newer(1, 2));
    EXPECT_TRUE(channel_newer(0, 0xFFFFFFFFu)) << "past the wrap";
    EXPECT_FALSE(channel_newer(0xFFFFFFFFu, 0));
}

} // namespace

namespace {

// Asks the system which port a socket bound to port 0 was given; the loopback peers are addressed
// by this number.
int port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

} // namespace

// The server sends a poll's datagrams to every receiver in one batch: each reaches its own
// address in order, a batch longer than one system call takes goes whole, and a datagram the
// system refuses costs only itself.
TEST(DatagramBatch, EveryDatagramReachesItsAddressAndARefusedOneIsPassedOver) {
    net_test::udp_peer a;
    net_test::udp_peer b;
    // Port 0 lets the system choose the sending socket's port.
    const int sender = datagram_open(0);
    ASSERT_GE(sender, 0);
    const datagram_peer to_a{INADDR_LOOPBACK, static_cast<uint16_t>(port_of(a.fd))};
    const datagram_peer to_b{INADDR_LOOPBACK, static_cast<uint16_t>(port_of(b.fd))};
    const datagram_peer nowhere{INADDR_LOOPBACK, 0}; // port 0: refused by the system
    constexpr int count = 150;                       // more than one call takes
    std::vector<std::string> bodies;
    for (int i = 0; i < count; ++i) {
        bodies.push_back("datagram " + std::to_string(i));
    }
    std::vector<datagram_out> batch;
    for (int i = 0; i < count; ++i) {
        // Even datagrams go to a and odd ones to b, and number 70 to the refused port; so a
        // expects 74 datagrams and b 75, each in order.
        const datagram_peer to = i == 70 ? nowhere : (i % 2 == 0 ? to_a : to_b);
        const auto* bytes =
            reinterpret_cast<const uint8_t*>(bodies[static_cast<std::size_t>(i)].data());
        batch.push_back(
            datagram_out{to, bytes, static_cast<int>(bodies[static_cast<std::size_t>(i)].size())});
    }
    // The result counts the datagrams the system accepted: 150 less the refused one is 149, and
    // those after it still go out.
    EXPECT_EQ(datagram_send_batch(sender, batch.data(), count), count - 1);
    std::vector<std::string> want_a;
    std::vector<std::string> want_b;
    for (int i = 0; i < count; ++i) {
        if (i != 70) {
            (i % 2 == 0 ? want_a : want_b).push_back(bodies[static_cast<std::size_t>(i)]);
        }
    }
    EXPECT_EQ(a.answers(std::chrono::milliseconds(200)), want_a);
    EXPECT_EQ(b.answers(std::chrono::milliseconds(200)), want_b);
    // An empty batch sends nothing and returns 0.
    EXPECT_EQ(datagram_send_batch(sender, batch.data(), 0), 0);
    close(sender);
}

// The server reads what waits on its port in batches: every datagram in order with its
// sender, a cut one marked longer than its buffer, none when nothing waits.
TEST(DatagramBatch, AReadTakesWhatWaitsInOrderAndMarksACutDatagram) {
    const int receiver = datagram_open(0);
    ASSERT_GE(receiver, 0);
    net_test::udp_peer sender;
    constexpr int count = 100; // more than one call reads
    constexpr int cap = 64;
    // Datagram 40 is 74 bytes, against a 64-byte buffer.
    constexpr int long_one = 40;
    for (int i = 0; i < count; ++i) {
        const std::string body = i == long_one ? std::string(cap + 10, 'x') : std::to_string(i);
        ASSERT_TRUE(sender.send(port_of(receiver), body));
    }
    // Twenty slots more than datagrams, so the read has to stop at what waits rather than fill the
    // batch.
    std::vector<std::array<uint8_t, cap>> bufs(count + 20);
    std::vector<datagram_in> batch;
    for (auto& b : bufs) {
        batch.push_back(datagram_in{b.data(), cap, 0, datagram_peer{}});
    }
    // All 100 datagrams come back from one call, even though that is more than one system call
    // reads.
    ASSERT_EQ(datagram_read_batch(receiver, batch.data(), static_cast<int>(batch.size())), count);
    for (int i = 0; i < count; ++i) {
        const datagram_in& d = batch[static_cast<std::size_t>(i)];
        EXPECT_EQ(d.from.address, INADDR_LOOPBACK);
        EXPECT_EQ(d.from.port, port_of(sender.fd));
        if (i == long_one) {
            // A cut datagram reports its full length, larger than cap, which tells it apart from
            // one that fits; its buffer is not checked.
            EXPECT_GT(d.len, cap);
        } else {
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(d.buf), static_cast<std::size_t>(d.len)),
                std::to_string(i));
        }
    }
    // With the queue drained, a second read returns 0.
    EXPECT_EQ(datagram_read_batch(receiver, batch.data(), static_cast<int>(batch.size())), 0);
    close(receiver);
}
