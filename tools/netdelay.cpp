// travik_netdelay: holds IP packets for a while before passing them on, so that a link
// between two network namespaces is as slow and as uneven as a long network path. This
// kernel has no netem, so the delay is done in user space; scripts/netlink.sh starts it.
//
// Usage: travik_netdelay [--delay MS] [--jitter MS] [--queue N] [--seed N] WAY [WAY]
//   WAY is NETNS,TUN,DEVICE,MAC: in the network namespace NETNS (a name of `ip netns`, or a
//   path such as /proc/PID/ns/net) it makes the tun device TUN and brings it up. Whatever that
//   namespace routes into TUN is read here, held, and then written out of DEVICE (an Ethernet
//   device of the same namespace, the namespace's end of a veth pair) as an Ethernet frame
//   addressed to MAC (the other end's address).
//
// How a link is wired (scripts/netlink.sh does it): namespaces A and B are joined by a veth
// pair, 10.77.0.1/24 in A and 10.77.0.2/24 in B. In A a host route sends 10.77.0.2 into A's
// tun instead of the veth; in B, 10.77.0.1 into B's tun. Each way's packets therefore leave
// the kernel through a tun, wait here, and enter the veth through a packet socket with the
// peer's hardware address, so the peer's kernel takes them as its own (PACKET_HOST) and TCP
// accepts them. No address resolution happens, since nothing is routed to the veth directly.
// The packets stay packets: TCP sees real delay, and real loss where a rule drops some.
// What the packet socket sends goes through the veth's queueing discipline, so a rate set
// with `tc qdisc ... tbf` applies after the delay. The peer's kernel must not filter by
// reverse path (rp_filter 0), since its route back to the sender goes through its own tun.
//
// The delay of each packet is drawn uniformly from [delay - jitter, delay + jitter] (in
// microseconds, never below 0). Order is kept: a packet never leaves before the one ahead of
// it on the same way, as on a real path through one queue. Under heavy traffic delays
// therefore gather toward the top of the range, since each packet also waits for the slowest
// of those ahead of it; sparse packets see the whole range.
//
// Memory is fixed at start: each way holds at most --queue packets (default 4096) of at most
// MAX_PACKET bytes. A packet that arrives when its way is full is dropped and counted, as is
// one the device refuses (its queue full under a rate limit). SIGUSR1 prints the counters on
// standard error; SIGTERM or SIGINT prints them and ends with status 0, closing the tun
// devices, which the kernel then removes with their routes. Once the devices are up it
// prints "ready" on standard output.

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MAX_WAYS = 2;
// Larger than the tun's MTU of 1500, so no packet of a default device is ever cut.
constexpr std::size_t MAX_PACKET = 2048;
constexpr int DEFAULT_QUEUE = 4096;
constexpr int MAX_QUEUE = 1 << 16; // about 135 MB a way at most
constexpr long MAX_DELAY_MS = 60000;
// Reads per way and wake-up, so that a flood on one way cannot starve the other's releases.
constexpr int READS_PER_WAKE = 64;
constexpr int SEND_BUFFER = 4 << 20;

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct packet {
    int64_t release_ns = 0;
    uint16_t len = 0;
    uint8_t data[MAX_PACKET];
};

// A fixed ring of packets in the order they arrived.
struct fifo {
    std::vector<packet> slots;
    std::size_t head = 0;
    std::size_t count = 0;

    explicit fifo(std::size_t capacity) : slots(capacity) {}
    bool full() const { return count == slots.size(); }
    bool empty() const { return count == 0; }
    packet& front() { return slots[head]; }
    packet& back_slot() { return slots[(head + count) % slots.size()]; }
    void push() { ++count; }
    void pop() {
        head = (head + 1) % slots.size();
        --count;
    }
};

struct counters {
    unsigned long long forwarded = 0;
    unsigned long long bytes = 0;
    unsigned long long queue_full = 0; // dropped on arrival: the way held --queue packets
    unsigned long long refused = 0;    // dropped on release: the device did not take it
    unsigned long long oversized = 0;  // larger than MAX_PACKET
    std::size_t deepest = 0;
};

struct way {
    std::string netns;
    std::string tun_name;
    std::string device;
    uint8_t mac[ETH_ALEN] = {};
    int tun_fd = -1;
    int out_fd = -1;
    int out_ifindex = 0;
    int64_t last_release_ns = 0;
    fifo queue{0};
    counters count;
};

struct settings {
    long delay_ms = 0;
    long jitter_ms = 0;
    int queue = DEFAULT_QUEUE;
    bool seeded = false;
    unsigned long long seed = 0;
    std::vector<std::string> ways;
};

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--delay MS] [--jitter MS] [--queue N] [--seed N] WAY [WAY]\n"
                 "  WAY is NETNS,TUN,DEVICE,MAC: packets routed into TUN in the namespace\n"
                 "  NETNS are held for delay +- jitter ms, then sent out of DEVICE to MAC\n",
                 program);
}

// A whole decimal number within [low, high].
bool parse_number(const char* text, long low, long high, long* out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = static_cast<long>(value);
    return true;
}

bool parse_mac(const std::string& text, uint8_t* mac) {
    unsigned int b[ETH_ALEN];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != ETH_ALEN) {
        return false;
    }
    for (int i = 0; i < ETH_ALEN; ++i) {
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

bool parse_way(const std::string& text, way* w) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        parts.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    if (parts.size() != 4) {
        return false;
    }
    for (const std::string& p : parts) {
        if (p.empty()) {
            return false;
        }
    }
    if (parts[1].size() >= IFNAMSIZ || parts[2].size() >= IFNAMSIZ) {
        return false;
    }
    w->netns = parts[0];
    w->tun_name = parts[1];
    w->device = parts[2];
    return parse_mac(parts[3], w->mac);
}

// 0 on success, 2 on a bad command line (the message is printed).
int parse_args(int argc, char** argv, settings* s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        if (arg == "--delay" || arg == "--jitter") {
            if (!parse_number(value, 0, MAX_DELAY_MS, &n)) {
                std::fprintf(stderr, "%s needs milliseconds from 0 to %ld\n", arg.c_str(),
                             MAX_DELAY_MS);
                return 2;
            }
            (arg == "--delay" ? s->delay_ms : s->jitter_ms) = n;
            ++i;
        } else if (arg == "--queue") {
            if (!parse_number(value, 1, MAX_QUEUE, &n)) {
                std::fprintf(stderr, "--queue needs a number of packets from 1 to %d\n", MAX_QUEUE);
                return 2;
            }
            s->queue = static_cast<int>(n);
            ++i;
        } else if (arg == "--seed") {
            if (!parse_number(value, 0, 0x7fffffffL, &n)) {
                std::fprintf(stderr, "--seed needs a number from 0 to 2147483647\n");
                return 2;
            }
            s->seeded = true;
            s->seed = static_cast<unsigned long long>(n);
            ++i;
        } else if (arg == "-h" || arg == "--help") {
            usage(argv[0]);
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        } else {
            s->ways.push_back(arg);
        }
    }
    if (s->ways.empty() || s->ways.size() > MAX_WAYS) {
        usage(argv[0]);
        return 2;
    }
    if (s->jitter_ms > s->delay_ms) {
        std::fprintf(stderr, "the jitter (%ld ms) cannot be larger than the delay (%ld ms)\n",
                     s->jitter_ms, s->delay_ms);
        return 2;
    }
    return 0;
}

int open_netns(const std::string& netns) {
    const std::string path = netns.find('/') == std::string::npos ? "/run/netns/" + netns : netns;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Makes the tun and the packet socket of w inside its namespace. The calling thread enters
// that namespace for the while: a tun device belongs to the namespace its descriptor was
// opened in, a packet socket to the one it was made in, and both stay usable from anywhere.
bool open_way(way* w, int home_ns) {
    const int ns = open_netns(w->netns);
    if (ns < 0) {
        std::fprintf(stderr, "cannot open the namespace %s: %s\n", w->netns.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (setns(ns, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter the namespace %s: %s\n", w->netns.c_str(),
                     std::strerror(errno));
        close(ns);
        return false;
    }
    close(ns);
    bool ok = false;
    do {
        w->tun_fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (w->tun_fd < 0) {
            std::fprintf(stderr, "cannot open /dev/net/tun: %s\n", std::strerror(errno));
            break;
        }
        ifreq req{};
        req.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::snprintf(req.ifr_name, IFNAMSIZ, "%s", w->tun_name.c_str());
        if (ioctl(w->tun_fd, TUNSETIFF, &req) != 0) {
            std::fprintf(stderr, "cannot make the tun device %s in %s: %s\n", w->tun_name.c_str(),
                         w->netns.c_str(), std::strerror(errno));
            break;
        }
        // Any socket of the namespace serves for the interface requests.
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) {
            std::fprintf(stderr, "cannot make a socket: %s\n", std::strerror(errno));
            break;
        }
        ifreq flags{};
        std::snprintf(flags.ifr_name, IFNAMSIZ, "%s", w->tun_name.c_str());
        bool up = ioctl(control, SIOCGIFFLAGS, &flags) == 0;
        if (up) {
            flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP);
            up = ioctl(control, SIOCSIFFLAGS, &flags) == 0;
        }
        ifreq index{};
        std::snprintf(index.ifr_name, IFNAMSIZ, "%s", w->device.c_str());
        const bool found = ioctl(control, SIOCGIFINDEX, &index) == 0;
        close(control);
        if (!up) {
            std::fprintf(stderr, "cannot bring %s up in %s: %s\n", w->tun_name.c_str(),
                         w->netns.c_str(), std::strerror(errno));
            break;
        }
        if (!found) {
            std::fprintf(stderr, "no device %s in %s\n", w->device.c_str(), w->netns.c_str());
            break;
        }
        w->out_ifindex = index.ifr_ifindex;
        // Protocol 0: the socket only sends and is handed nothing the device receives.
        w->out_fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (w->out_fd < 0) {
            std::fprintf(stderr, "cannot make a packet socket: %s\n", std::strerror(errno));
            break;
        }
        // Frames wait in the device's queue (under a rate limit) charged to this socket.
        const int size = SEND_BUFFER;
        if (setsockopt(w->out_fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
            setsockopt(w->out_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        ok = true;
    } while (false);
    if (setns(home_ns, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot go back to the first namespace: %s\n", std::strerror(errno));
        return false;
    }
    return ok;
}

void print_counters(const std::vector<way>& ways) {
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const way& w = ways[i];
        std::fprintf(stderr,
                     "way %zu (%s %s -> %s): forwarded %llu packets (%llu bytes), dropped %llu "
                     "(queue full), %llu (refused by %s), %llu (oversized); queued now %zu, "
                     "deepest %zu\n",
                     i + 1, w.netns.c_str(), w.tun_name.c_str(), w.device.c_str(),
                     w.count.forwarded, w.count.bytes, w.count.queue_full, w.count.refused,
                     w.device.c_str(), w.count.oversized, w.queue.count, w.count.deepest);
    }
    std::fflush(stderr);
}

struct delay_draw {
    std::mt19937_64 random;
    std::uniform_int_distribution<int64_t> micros;

    delay_draw(const settings& s, unsigned long long seed)
        : random(seed),
          micros((s.delay_ms - s.jitter_ms) * 1000, (s.delay_ms + s.jitter_ms) * 1000) {}
    int64_t next_ns() { return micros(random) * 1000; }
};

// Takes in what the tun holds, up to READS_PER_WAKE packets.
void take_in(way* w, delay_draw* draw) {
    // Read whole whatever its size, so that an oversized packet is seen and counted.
    static uint8_t scratch[65536];
    for (int n = 0; n < READS_PER_WAKE; ++n) {
        const ssize_t len = read(w->tun_fd, scratch, sizeof scratch);
        if (len < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                std::fprintf(stderr, "reading %s: %s\n", w->tun_name.c_str(), std::strerror(errno));
            }
            return;
        }
        if (len == 0) {
            return;
        }
        if (w->queue.full()) {
            ++w->count.queue_full;
            continue;
        }
        if (static_cast<std::size_t>(len) > MAX_PACKET) {
            ++w->count.oversized;
            continue;
        }
        packet& p = w->queue.back_slot();
        std::memcpy(p.data, scratch, static_cast<std::size_t>(len));
        p.len = static_cast<uint16_t>(len);
        // Never before the packet ahead: the way keeps its order.
        p.release_ns = std::max(now_ns() + draw->next_ns(), w->last_release_ns);
        w->last_release_ns = p.release_ns;
        w->queue.push();
        w->count.deepest = std::max(w->count.deepest, w->queue.count);
    }
}

// Sends every packet whose time has come.
void release_due(way* w, int64_t now) {
    while (!w->queue.empty() && w->queue.front().release_ns <= now) {
        const packet& p = w->queue.front();
        const int version = p.len > 0 ? p.data[0] >> 4 : 0;
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(version == 6 ? ETH_P_IPV6 : ETH_P_IP);
        to.sll_ifindex = w->out_ifindex;
        to.sll_halen = ETH_ALEN;
        std::memcpy(to.sll_addr, w->mac, ETH_ALEN);
        const ssize_t sent =
            sendto(w->out_fd, p.data, p.len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == static_cast<ssize_t>(p.len)) {
            ++w->count.forwarded;
            w->count.bytes += p.len;
        } else {
            // ENOBUFS: the device's queue dropped it; EAGAIN: the socket's buffer is full.
            // Either way the link lost the packet, as a full router queue would.
            ++w->count.refused;
        }
        w->queue.pop();
    }
}

} // namespace

int main(int argc, char** argv) {
    settings s;
    if (const int rc = parse_args(argc, argv, &s); rc != 0) {
        return rc;
    }
    // Whoever started this may have left descriptors open (a test's sockets, the pipe of a
    // shell that waits for its output): a forwarder that lives on must hold none of them.
    close_range(3, ~0U, 0);

    std::vector<way> ways(s.ways.size());
    for (std::size_t i = 0; i < ways.size(); ++i) {
        if (!parse_way(s.ways[i], &ways[i])) {
            std::fprintf(stderr,
                         "bad way %s: it needs NETNS,TUN,DEVICE,MAC (names below %d "
                         "characters, MAC as six hex pairs with colons)\n",
                         s.ways[i].c_str(), IFNAMSIZ);
            return 2;
        }
    }

    // The signals are read as data, so that no handler interrupts a half-done send.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGUSR1);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) {
        std::fprintf(stderr, "signalfd: %s\n", std::strerror(errno));
        return 1;
    }

    const int home_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ns < 0) {
        std::fprintf(stderr, "cannot open this process's namespace: %s\n", std::strerror(errno));
        return 1;
    }
    for (way& w : ways) {
        w.queue = fifo(static_cast<std::size_t>(s.queue));
        if (!open_way(&w, home_ns)) {
            return 1;
        }
    }
    close(home_ns);

    const unsigned long long seed = s.seeded ? s.seed : std::random_device{}();
    delay_draw draw(s, seed);
    std::fprintf(stderr,
                 "holding each packet %ld ms +- %ld ms (uniform, in order), at most %d packets "
                 "a way, seed %llu\n",
                 s.delay_ms, s.jitter_ms, s.queue, seed);
    std::printf("ready\n");
    std::fflush(stdout);
    std::fflush(stderr);

    std::vector<pollfd> fds(ways.size() + 1);
    fds[0] = pollfd{signals, POLLIN, 0};
    for (std::size_t i = 0; i < ways.size(); ++i) {
        fds[i + 1] = pollfd{ways[i].tun_fd, POLLIN, 0};
    }
    int status = 0;
    bool running = true;
    while (running) {
        // Sleep until the first packet is due, or something arrives.
        int64_t next = -1;
        for (const way& w : ways) {
            if (!w.queue.empty()) {
                const int64_t due = w.queue.slots[w.queue.head].release_ns;
                next = next < 0 ? due : std::min(next, due);
            }
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (next >= 0) {
            const int64_t left = std::max<int64_t>(0, next - now_ns());
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
            timeout = &wait;
        }
        for (pollfd& p : fds) {
            p.revents = 0;
        }
        if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "ppoll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGUSR1) {
                    print_counters(ways);
                } else {
                    running = false;
                }
            }
        }
        for (std::size_t i = 0; i < ways.size(); ++i) {
            if ((fds[i + 1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                std::fprintf(stderr, "the tun device %s failed\n", ways[i].tun_name.c_str());
                status = 1;
                running = false;
            } else if ((fds[i + 1].revents & POLLIN) != 0) {
                take_in(&ways[i], &draw);
            }
        }
        const int64_t now = now_ns();
        for (way& w : ways) {
            release_due(&w, now);
        }
    }
    print_counters(ways);
    for (way& w : ways) {
        close(w.tun_fd);
        close(w.out_fd);
    }
    close(signals);
    return status;
}
