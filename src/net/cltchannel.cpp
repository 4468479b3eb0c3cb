/*
 * Runs the client side of the datagram channel as one file-wide state record. cltchannel_offer
 * opens a socket and says hello. cltchannel_poll reads the server's datagrams, resends hellos and
 * moves the phase from hello to up, or back to off when it gives up. cltchannel_send_state numbers
 * and sends the local state once the channel is up. Received states pass through take_states,
 * which keeps each sender's newest sequence and the time it came, so cltchannel_take_stream_state
 * can tell the TCP path when that sender's states are old news.
 */
#include "net/cltchannel.h"

#include "net/datagram.h"
#include "net/wcompat.h"

#include <array>
#include <cstring>

namespace {

// Datagrams read per poll at most.
constexpr int MAX_READS_PER_POLL = 64;

// off: no socket; hello: socket open, waiting for the server's first datagram; up: states go both
// ways by datagram.
enum class phase { off, hello, up };

// has_sequence stays false until the sender's first datagram state, so whatever sequence that
// first one carries is taken.
struct sender_news {
    bool has_sequence;
    uint32_t sequence; // of the newest state taken
    int64_t by_datagram_ms;
};

struct cltchannel_state {
    phase at;
    int fd;
    uint32_t token;
    datagram_peer server;
    int64_t offered_ms;
    int64_t hello_ms;
    int64_t heard_ms;
    uint32_t sequence; // of the last state sent
    std::array<sender_news, PROT_MAX_PLAYERS> senders;
};

cltchannel_state ch{.at = phase::off,
                    .fd = -1,
                    .token = 0,
                    .server = {},
                    .offered_ms = 0,
                    .hello_ms = 0,
                    .heard_ms = 0,
                    .sequence = 0,
                    .senders = {}};

void send_datagram(const channel_datagram& d) {
    std::array<uint8_t, CHANNEL_MAX_SIZE> bytes{};
    const int n = channel_write(d, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) {
        datagram_send(ch.fd, ch.server, bytes.data(), n);
    }
}

void say_hello(int64_t now_ms) {
    channel_datagram hello{};
    hello.token = ch.token;
    hello.count = 0;
    send_datagram(hello);
    ch.hello_ms = now_ms;
}

// The sender is read from word 1 of each bundle; a state applies only when that pid is valid and
// its sequence is newer than the sender's last. Example: sequences 7, 9, 8 from one sender apply 7
// and 9, and 8 is dropped.
void take_states(const channel_datagram& d, int64_t now_ms, void (*apply)(const uint8_t*)) {
    for (int i = 0; i < d.count; ++i) {
        const channel_state& s = d.states[static_cast<std::size_t>(i)];
        const int sender = prot_read_word(s.bundle.data(), 1);
        if (sender < 0 || sender >= PROT_MAX_PLAYERS) {
            continue;
        }
        sender_news& n = ch.senders[static_cast<std::size_t>(sender)];
        if (n.has_sequence && !channel_newer(s.sequence, n.sequence)) {
            continue; // reordered or doubled: never a step back
        }
        n.has_sequence = true;
        n.sequence = s.sequence;
        n.by_datagram_ms = now_ms;
        apply(s.bundle.data());
    }
}

// Reads what came; true when a datagram of the server's came.
bool read_all(int64_t now_ms, void (*apply)(const uint8_t*)) {
    static channel_datagram d{};
    std::array<uint8_t, CHANNEL_MAX_SIZE> buf{};
    bool heard = false;
    for (int i = 0; i < MAX_READS_PER_POLL; ++i) {
        datagram_peer from{};
        const int len = datagram_read(ch.fd, buf.data(), static_cast<int>(buf.size()), &from);
        if (len < 0) {
            break;
        }
        // Datagrams from any other address or port are ignored. A length above the buffer means
        // datagram_read reported a cut datagram, which is dropped rather than decoded in part. A
        // wrong token marks a datagram that belongs to another offer.
        const bool from_server = from.address == ch.server.address && from.port == ch.server.port;
        if (!from_server || len > static_cast<int>(buf.size()) ||
            !channel_read(buf.data(), len, &d) || d.token != ch.token) {
            continue;
        }
        heard = true;
        // A datagram heard while still saying hello only proves the path works, so its states are
        // not applied.
        if (ch.at == phase::up) {
            take_states(d, now_ms, apply);
        }
    }
    return heard;
}

void close_socket() {
    wcompat_close(ch.fd);
    ch.fd = -1;
}

} // namespace

// Value-initialising the state would leave fd at 0, so the off phase and the -1 fd are set again
// after every field, each sender's sequence included, is cleared.
void cltchannel_reset() {
    close_socket();
    ch = cltchannel_state{};
    ch.at = phase::off;
    ch.fd = -1;
}

// Any earlier channel is torn down first. If no socket opens, the phase stays off, cltchannel_up
// stays false and polls report none.
void cltchannel_offer(uint32_t token, const datagram_peer& server, int64_t now_ms) {
    cltchannel_reset();
    ch.fd = datagram_open(0);
    if (ch.fd < 0) {
        return;
    }
    ch.token = token;
    ch.server = server;
    ch.at = phase::hello;
    ch.offered_ms = now_ms;
    say_hello(now_ms);
}

bool cltchannel_up() {
    return ch.at == phase::up;
}

bool cltchannel_send_state(const uint8_t* bundle) {
    if (ch.at != phase::up) {
        return false;
    }
    channel_datagram d{};
    d.token = ch.token;
    d.count = 1;
    // The sequence is incremented before use, so the first state sent carries 1 and each following
    // state the next number.
    d.states[0].sequence = ++ch.sequence;
    std::memcpy(d.states[0].bundle.data(), bundle, d.states[0].bundle.size());
    send_datagram(d);
    return true;
}

cltchannel_news cltchannel_poll(int64_t now_ms, void (*apply)(const uint8_t* bundle)) {
    if (ch.at == phase::off) {
        return cltchannel_news::none;
    }
    const bool heard = read_all(now_ms, apply);
    // heard_ms is also set on the poll that takes the channel up, so the silence wait counts from
    // that moment.
    if (heard) {
        ch.heard_ms = now_ms;
    }
    if (ch.at == phase::hello) {
        if (heard) {
            ch.at = phase::up;
            return cltchannel_news::up;
        }
        // Example: an offer at 0 ms with no answer sends hellos at polls from 100 ms on, each at
        // least 100 ms after the last. The first poll at or after 2000 ms resets the channel and
        // reports down once.
        if (now_ms - ch.offered_ms >= CLTCHANNEL_WAIT_MS) {
            cltchannel_reset();
            return cltchannel_news::down;
        }
        if (now_ms - ch.hello_ms >= CLTCHANNEL_HELLO_MS) {
            say_hello(now_ms);
        }
        return cltchannel_news::none;
    }
    // Once up, a valid server datagram of any kind keeps the channel alive. Heard last at 10000
    // ms, it is closed by the first poll at 13000 ms or later.
    if (now_ms - ch.heard_ms >= CLTCHANNEL_SILENCE_MS) {
        cltchannel_reset();
        return cltchannel_news::down;
    }
    return cltchannel_news::none;
}

// A sender out of range always has its TCP state taken. Example: a datagram state at 5000 ms makes
// a TCP state at 5800 ms old news, while one at 6000 ms is taken again.
bool cltchannel_take_stream_state(int sender, int64_t now_ms) {
    if (sender < 0 || sender >= PROT_MAX_PLAYERS) {
        return true;
    }
    const sender_news& n = ch.senders[static_cast<std::size_t>(sender)];
    return !n.has_sequence || now_ms - n.by_datagram_ms >= CLTCHANNEL_STREAM_STALE_MS;
}
