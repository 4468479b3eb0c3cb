// The real travik-server under an orchestrator: given AGONES_SDK_HTTP_PORT, it tells a sidecar
// on 127.0.0.1 (the recording stand-in) that it is ready once its game port listens, pings
// health every five seconds, and says shutdown last, after SIGTERM has closed the game.

#include "net/net_world.h"
#include "service/agones.h"
#include "service/fake_sidecar.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using service_test::fake_sidecar;
using service_test::seen_request;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

long long ms_between(steady_clock::time_point from, steady_clock::time_point to) {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
}

// Whether a TCP connection to 127.0.0.1:port is taken (by the kernel: the program listening
// need not accept it yet). The connection is closed at once.
bool port_takes_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// How many lines of the log hold text.
int lines_with(const std::string& log, const std::string& text) {
    int n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Where a timestamped line ending in text starts in the log, or npos.
std::size_t stamped_line(const std::string& log, const std::string& text) {
    const std::regex line(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )" +
                          std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          "\n");
    std::smatch m;
    return std::regex_search(log, m, line) ? static_cast<std::size_t>(m.position(0))
                                           : std::string::npos;
}

struct ServerAgonesE2eTest : testing::Test {
    // Whether the game port took a connection when ready arrived (-1: not tried).
    std::atomic<int> listening_at_ready{-1};
    int port = net_test::free_port();
    // Outlives the server, whose last request reaches it.
    fake_sidecar sidecar;
    e2e_game server;
    steady_clock::time_point started;

    void start() {
        started = steady_clock::now();
        ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), {"-s", std::to_string(port)},
                                      e2e_temp_dir(),
                                      {"AGONES_SDK_HTTP_PORT=" + sidecar.port_text()}));
    }
    // SIGTERM; the server must be gone within a second, with status 0.
    void terminate() {
        const auto sent = steady_clock::now();
        ASSERT_EQ(kill(server.pid, SIGTERM), 0);
        ASSERT_TRUE(e2e_wait_exit(&server, seconds(1))) << "still running a second after SIGTERM\n"
                                                        << server.out << server.err;
        EXPECT_LT(ms_between(sent, steady_clock::now()), 1000);
        EXPECT_EQ(server.exit_status, 0) << server.out << server.err;
    }
    void expect_every_request_is_an_empty_json_post() {
        for (const seen_request& r : sidecar.requests()) {
            SCOPED_TRACE(r.path);
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.body, "{}");
            EXPECT_EQ(r.content_type, "application/json");
        }
    }
    void TearDown() override { e2e_stop(&server); }
};

TEST_F(ServerAgonesE2eTest, ReadyOnceListeningThenHealthEveryFiveSecondsThenShutdownLast) {
    // While ready is being answered the server waits for the answer: its game port must take
    // connections by then.
    sidecar.on_request([this](const seen_request& r) {
        if (r.path == "/ready") {
            listening_at_ready = port_takes_connections(port) ? 1 : 0;
        }
    });
    sidecar.listen();
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_TRUE(sidecar.wait_for("/ready", 1, seconds(2))) << "no ready within 2 s\n"
                                                           << server.out << server.err;
    EXPECT_EQ(listening_at_ready, 1) << "ready sent before the game port listened";
    ASSERT_TRUE(sidecar.wait_for("/health", 2, seconds(11))) << "two health pings did not come\n"
                                                             << server.out << server.err;

    const std::vector<seen_request> seen = sidecar.requests();
    ASSERT_EQ(sidecar.paths(), (std::vector<std::string>{"/ready", "/health", "/health"}));
    // The timer runs every 16 ms: a ping may come a tick (or a busy machine's delay) late, but
    // not early beyond what the requests' own latencies differ by.
    const long long first = ms_between(seen[0].at, seen[1].at);
    const long long second = ms_between(seen[1].at, seen[2].at);
    EXPECT_GE(first, AGONES_HEALTH_INTERVAL_MS - 50);
    EXPECT_LE(first, AGONES_HEALTH_INTERVAL_MS + 750);
    EXPECT_GE(second, AGONES_HEALTH_INTERVAL_MS - 50);
    EXPECT_LE(second, AGONES_HEALTH_INTERVAL_MS + 750);

    ASSERT_NO_FATAL_FAILURE(terminate());
    EXPECT_EQ(sidecar.paths(),
              (std::vector<std::string>{"/ready", "/health", "/health", "/shutdown"}));
    expect_every_request_is_an_empty_json_post();

    // Its lines are in the log, timestamped like every other, in the order of events.
    const std::size_t created =
        stamped_line(server.out, "server created on port " + std::to_string(port));
    const std::size_t ready = stamped_line(
        server.out, "Agones: ready acknowledged by the SDK sidecar on port " + sidecar.port_text());
    const std::size_t stopping = server.out.find(" SIGTERM received: closed ");
    const std::size_t shutdown = stamped_line(server.out, "Agones: shutdown acknowledged");
    ASSERT_NE(created, std::string::npos) << server.out;
    ASSERT_NE(ready, std::string::npos) << server.out;
    ASSERT_NE(stopping, std::string::npos) << server.out;
    ASSERT_NE(shutdown, std::string::npos) << server.out;
    EXPECT_LT(created, ready);
    EXPECT_LT(ready, stopping);
    EXPECT_LT(stopping, shutdown);
    EXPECT_EQ(lines_with(server.out + server.err, "Agones"), 2)
        << "the health pings print nothing\n"
        << server.out << server.err;
}

TEST_F(ServerAgonesE2eTest, ReadyIsTriedAgainUntilALateSidecarListens) {
    // The sidecar's port is bound but refuses connections for the first two and a half
    // seconds: halfway between two tries, so that a slower retry shows.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(e2e_wait_stdout(&server, "server created on port", seconds(5))) << server.err;
    const auto late = started + milliseconds(2500);
    while (steady_clock::now() < late) {
        e2e_pump(&server, milliseconds(50));
    }
    ASSERT_FALSE(server.ended) << server.out << server.err;
    EXPECT_EQ(lines_with(server.out + server.err, "Agones"), 0) << "no line for a refused ready\n"
                                                                << server.out << server.err;

    sidecar.listen();
    const auto listening = steady_clock::now();
    ASSERT_TRUE(sidecar.wait_for("/ready", 1, seconds(3))) << "ready not tried again\n"
                                                           << server.out << server.err;
    // Tried every second: the next try comes within a second of the sidecar listening.
    EXPECT_LT(ms_between(listening, sidecar.requests()[0].at), AGONES_READY_RETRY_MS + 300);
    ASSERT_TRUE(e2e_wait_stdout(&server, "Agones: ready acknowledged", seconds(2))) << server.out;

    ASSERT_NO_FATAL_FAILURE(terminate());
    EXPECT_EQ(sidecar.paths(), (std::vector<std::string>{"/ready", "/shutdown"}));
    expect_every_request_is_an_empty_json_post();
    EXPECT_EQ(lines_with(server.out + server.err, "Agones"), 2) << server.out << server.err;
}

} // namespace
