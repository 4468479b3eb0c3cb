// The dedicated server as a service: started with no display and no assets, greeting and
// relaying as the game's server does with no player of its own, and ending in order on a
// signal.

#include "net/net_world.h"
#include "net/watcher.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using net_test::hex;
using net_test::raw_peer;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using wire::bytes;

// The identity quaternion (x, y, z, w = 0, 0, 0, 1), used for every state sent so that only the
// positions differ.
constexpr quat FACING{0.0f, 0.0f, 0.0f, 1.0f};

// Reads from the peer until it holds at least size bytes besides the server's pings, or the
// time is up.
bool read_at_least(raw_peer* p, std::size_t size, milliseconds how_long) {
    const auto end = steady_clock::now() + how_long;
    // Counts only bytes that are not pings, since the server's pings arrive on their own schedule
    // and would otherwise make the size look reached too early.
    const auto held = [p] { return wire::without_pings(p->got).size(); };
    while (held() < size && steady_clock::now() < end) {
        // When raw_read reports false the loop stops at once and answers from what is already
        // held, rather than waiting until the deadline.
        if (!net_test::raw_read(p)) {
            return held() >= size;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return held() >= size;
}

// How a connection ended, seen from the client: 0 an orderly end of stream, or the errno of
// a failed read; -1 while it is still open after the time given.
int how_it_ended(raw_peer* p, milliseconds how_long) {
    const auto end = steady_clock::now() + how_long;
    std::array<uint8_t, 4096> buf{};
    while (steady_clock::now() < end) {
        // MSG_DONTWAIT makes recv return at once. Data that is still arriving is read into a local
        // buffer and thrown away, not kept in p->got, so only the way the stream ends counts. 0 is
        // an orderly end, while EAGAIN and EWOULDBLOCK mean only that nothing is there yet.
        const ssize_t n = recv(p->fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n == 0) {
            return 0;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    // The deadline passed with the connection neither closed nor failed.
    return -1;
}

std::string run(const std::string& command) {
    std::string out;
    // pclose is the deleter, so the pipe is closed and the child waited for on every return. Only
    // the command's standard output is read, unless the command itself redirects standard error.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // If popen fails the result is empty text, which callers' find checks then see as no output.
    if (!pipe) {
        return out;
    }
    std::array<char, 256> buf{};
    // fgets reads at most 255 characters at a time, so a longer line arrives in pieces that are
    // appended in order.
    while (fgets(buf.data(), buf.size(), pipe.get()) != nullptr) {
        out += buf.data();
    }
    return out;
}

// Each test gets a server on a fresh free port. peers owns the raw connections through unique_ptr,
// so the pointers join returns stay valid as the vector grows.
struct ServerE2eTest : testing::Test {
    e2e_game server;
    int port = net_test::free_port();
    std::vector<std::unique_ptr<raw_peer>> peers;

    void start() {
        // A folder with no assets/ and no DISPLAY: the server needs neither.
        ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), {"-s", std::to_string(port)},
                                      e2e_temp_dir()));
        // Waits for the line that names this exact port, not just any "server created".
        ASSERT_TRUE(
            e2e_wait_stdout(&server, "server created on port " + std::to_string(port), seconds(10)))
            << server.out << server.err;
    }
    // greeting_size is the number of bytes other than pings the new client must receive. The
    // EXPECTs let the test go on with the pointer even when the connection or the greeting fails.
    raw_peer* join(std::size_t greeting_size) {
        peers.push_back(std::make_unique<raw_peer>());
        raw_peer* p = peers.back().get();
        EXPECT_TRUE(net_test::raw_connect(p, port));
        EXPECT_TRUE(read_at_least(p, greeting_size, seconds(3))) << hex(p->got);
        return p;
    }
    void TearDown() override { e2e_stop(&server); }
};

TEST_F(ServerE2eTest, ItGreetsWithNoPlayerOfItsOwnAndRelaysAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Nobody stands at the spawn: the greeting names no pid 0. Teams fill from team 0.
    raw_peer* a = join(60);
    // The first client is pid 1 in team 0, and both info bundles are about pid 1.
    EXPECT_EQ(wire::without_pings(a->got),
              wire::cat({wire::identity(1, 0), wire::info(1, 0), wire::info(1, 0)}))
        << hex(a->got);
    raw_peer* b = join(80);
    // The second client is pid 2 in team 1: teams fill alternately starting from team 0.
    EXPECT_EQ(wire::without_pings(b->got), wire::cat({wire::identity(2, 1), wire::info(1, 0),
                                                      wire::info(2, 1), wire::info(2, 1)}))
        << hex(b->got);
    // a waits until it holds 84 bytes other than pings, so the news of b's arrival is in before
    // both buffers are emptied.
    ASSERT_TRUE(read_at_least(a, 84, seconds(2)));
    // From here on each buffer holds only what arrives after both joins.
    a->got.clear();
    b->got.clear();

    // States a tick apart, a rocket from where the player stands and a chat line reach the
    // other client, and nothing is printed for them (counted from after the second join's
    // lines, which may come a little after its greeting).
    ASSERT_TRUE(e2e_wait_stdout(&server, "new player's pid: 2", seconds(3))) << server.out;
    // Pumps in the server's late output first, so that the baseline below includes the second
    // join's lines.
    e2e_pump(&server, milliseconds(100));
    const std::size_t printed = server.out.size() + server.err.size();
    bytes sent;
    // 50 states 16 ms apart, about 0.8 s in all, each with z equal to its index so that any
    // reordering or loss would show.
    for (int i = 0; i < 50; ++i) {
        const bytes state = wire::player(1, vec3{1, 2, static_cast<float>(i)}, FACING);
        ASSERT_TRUE(net_test::raw_send(a, state));
        sent.insert(sent.end(), state.begin(), state.end());
        std::this_thread::sleep_for(milliseconds(16));
    }
    const bytes shot = wire::cat(
        {wire::rocket(1, vec3{1, 4, 49}, vec3{0, 0, 1}, 1.2f), wire::message(1, "player 1: hi")});
    // The rocket and the chat line go out in one write.
    ASSERT_TRUE(net_test::raw_send(a, shot));
    sent.insert(sent.end(), shot.begin(), shot.end());
    ASSERT_TRUE(read_at_least(b, sent.size(), seconds(3))) << hex(b->got);
    // Once a second the server pings each client: that is the server's own, not relayed.
    EXPECT_EQ(wire::without_pings(b->got), sent);
    EXPECT_TRUE(wire::without_pings(a->got).empty()) << "sent back to its sender";
    e2e_pump(&server, milliseconds(100));
    // Relaying printed nothing: the output is the same size as before the states were sent.
    EXPECT_EQ(server.out.size() + server.err.size(), printed) << server.out << server.err;
}

TEST_F(ServerE2eTest, ATwentiethConnectionIsRefused) {
    ASSERT_NO_FATAL_FAILURE(start());
    // 19 clients fill the slots; each waits for 20 bytes of greeting.
    for (int i = 0; i < 19; ++i) {
        join(20);
    }
    raw_peer extra;
    ASSERT_TRUE(net_test::raw_connect(&extra, port));
    // 0 means the server closed the extra connection in order, neither resetting it nor leaving it
    // open.
    EXPECT_EQ(how_it_ended(&extra, seconds(3)), 0) << "the extra client is left waiting";
    EXPECT_TRUE(extra.got.empty());
    EXPECT_TRUE(e2e_wait_stderr(
        &server, "Error: refused the connection from 127.0.0.1: the server is full", seconds(3)))
        << server.err;
}

// The limits set on the command line are the ones the server keeps.
TEST_F(ServerE2eTest, TheLimitsOnTheCommandLineHold) {
    // Its own server, apart from the fixture's, so that the limits can be passed on the command
    // line.
    e2e_game g;
    const int p = net_test::free_port();
    ASSERT_TRUE(e2e_start_service(&g, e2e_server_binary(),
                                  {"-s", std::to_string(p), "--max-per-address", "2",
                                   "--connect-burst", "3", "--connect-rate", "1"},
                                  e2e_temp_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&g, "server created", seconds(10))) << g.err;
    // The line echoes the limits: burst 3, rate 1, the default 10 s cool-down, and a cap of 2.
    EXPECT_TRUE(e2e_wait_stdout(&g,
                                "limits per address: 3 new connections at once, then 1 a second; "
                                "a 10 s cool-down after a flood; 2 connections at once",
                                seconds(5)))
        << g.out;
    raw_peer a;
    raw_peer b;
    raw_peer c;
    // Three connections from one address against a cap of 2: the third is refused.
    ASSERT_TRUE(net_test::raw_connect(&a, p));
    ASSERT_TRUE(net_test::raw_connect(&b, p));
    ASSERT_TRUE(net_test::raw_connect(&c, p));
    EXPECT_TRUE(e2e_wait_stderr(&g,
                                "refused the connection from 127.0.0.1: it holds as many "
                                "connections as one address may",
                                seconds(5)))
        << g.err;
    // Closing b frees a place under the cap, so d's refusal must come from the rate: d is the
    // fourth new connection, one past the burst of 3 at a rate of 1 a second.
    b.close_now();
    raw_peer d;
    ASSERT_TRUE(net_test::raw_connect(&d, p));
    EXPECT_TRUE(e2e_wait_stderr(
        &g, "refused the connection from 127.0.0.1: it opens connections too fast", seconds(5)))
        << g.err;
}

TEST_F(ServerE2eTest, EveryLineStartsWithTheUtcTime) {
    ASSERT_NO_FATAL_FAILURE(start());
    join(60);
    ASSERT_TRUE(e2e_wait_stdout(&server, "new player's pid: 1", seconds(3))) << server.out;
    // A UTC timestamp with milliseconds, such as 2000-01-01T00:00:00.000Z, then a space and some
    // text.
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .+)");
    std::size_t start_of_line = 0;
    int lines = 0;
    // Walks the output one newline at a time; text after the last newline is not checked.
    for (std::size_t end; (end = server.out.find('\n', start_of_line)) != std::string::npos;
         start_of_line = end + 1) {
        const std::string line = server.out.substr(start_of_line, end - start_of_line);
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        ++lines;
    }
    EXPECT_GE(lines, 3); // created, the connection, the pid
}

TEST_F(ServerE2eTest, SigtermAndSigintEndEveryConnectionInOrder) {
    // Both signals in one test, each against a freshly started server.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        // Stops the previous server and resets the game record, the peers and the port. On the
        // first pass there is no previous run, and the server record is still in its initial
        // state.
        e2e_stop(&server);
        server = e2e_game{};
        peers.clear();
        port = net_test::free_port();
        ASSERT_NO_FATAL_FAILURE(start());
        raw_peer* a = join(60);
        raw_peer* b = join(80);
        // Bytes the server has not read yet must not turn the end into a reset.
        ASSERT_TRUE(net_test::raw_send(a, wire::player(1, vec3{1, 1, 1}, FACING)));
        const auto sent = steady_clock::now();
        // kill returns 0 when the signal was sent.
        ASSERT_EQ(kill(server.pid, signal), 0);
        ASSERT_TRUE(e2e_wait_exit(&server, seconds(1))) << "still running a second later";
        // The exit must come within a second of the signal, measured from just before kill.
        EXPECT_LT(steady_clock::now() - sent, seconds(1));
        EXPECT_EQ(server.exit_status, 0);
        // Both clients see an orderly end of stream, not the errno of a reset.
        EXPECT_EQ(how_it_ended(a, seconds(1)), 0);
        EXPECT_EQ(how_it_ended(b, seconds(1)), 0);
        EXPECT_NE(server.out.find(std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                  " received: closed 2 connections, stopping"),
                  std::string::npos)
            << server.out;
    }
}

TEST_F(ServerE2eTest, BadCommandLinesAndTakenPortsEndWithStatusOne) {
    struct line_case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const int taken = net_test::free_port();
    raw_peer holder; // keeps the port listened on by someone else
    e2e_game other;
    // A second server holds the port, so the case "a port already taken" fails to bind.
    ASSERT_TRUE(e2e_start_service(&other, e2e_server_binary(), {"-s", std::to_string(taken)},
                                  e2e_temp_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&other, "server created", seconds(10))) << other.err;
    // Each case gives the arguments, the exit status and a text that must appear in the output.
    const line_case cases[] = {
        {"no option", {}, 1, "needs the port to serve on: -s PORT"},
        {"-n without a name", {"-s", "0", "-n"}, 1, "the option -n needs a name of 1 to 40"},
        {"a name with a backslash", {"-n", "a\\b", "-s", "0"}, 1, "none of \\ and \""},
        {"a name of 41 characters", {"-n", std::string(41, 'x'), "-s", "0"}, 1, "the option -n"},
        {"an unknown option", {"-x"}, 1, "unknown option -x"},
        {"a port already taken",
         {"-s", std::to_string(taken)},
         1,
         "Error: couldn't bind the socket: Address already in use\n"},
        {"help", {"-h"}, 0, "usage: travik-server [-s PORT] [-n NAME]"},
        {"a frag limit beyond its bounds",
         {"-s", "0", "--frag-limit", "1001"},
         1,
         "the option --frag-limit needs a whole number from 0 to 1000"},
        {"a time limit that is no number",
         {"--time-limit", "ten", "-s", "0"},
         1,
         "the option --time-limit needs a whole number from 0 to 1000"},
        {"a limit without its value",
         {"-s", "0", "--cooldown"},
         1,
         "the option --cooldown needs a whole number from 0 to 86400"},
        {"a limit that is no number",
         {"--connect-rate", "5x", "-s", "0"},
         1,
         "the option --connect-rate needs a whole number from 0 to 100000"},
        {"a cap beyond the slots",
         {"-s", "0", "--max-per-address", "20"},
         1,
         "the option --max-per-address needs a whole number from 0 to 19"},
        {"more bots than slots",
         {"-s", "0", "--bots", "20"},
         1,
         "the option --bots needs a whole number from 0 to 19"},
        {"a skill beyond its bounds",
         {"--bot-skill", "0", "-s", "0"},
         1,
         "the option --bot-skill needs a whole number from 1 to 5"},
        {"a burst of none",
         {"-s", "0", "--connect-burst", "0"},
         1,
         "the option --connect-burst needs a whole number from 1 to 100000"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e_game g;
        // A fresh process for each case in a temporary folder; each must exit within 5 s.
        ASSERT_TRUE(e2e_start_service(&g, e2e_server_binary(), c.args, e2e_temp_dir()));
        ASSERT_TRUE(e2e_wait_exit(&g, seconds(5)));
        EXPECT_EQ(g.exit_status, c.status);
        // Standard output and standard error are searched together, so a case does not depend on
        // which stream carries the message.
        EXPECT_NE((g.out + g.err).find(c.says), std::string::npos) << g.out << g.err;
    }
}

// A text matched as it stands inside a regular expression.
std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Every regular-expression special character gets a backslash: "(default 7777)" becomes
        // "\(default 7777\)".
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

TEST(ServerBinary, TheHelpIsPrintedWholeALineAtATimeEachWithItsTime) {
    // Matches a date of 10 digits and dashes, "T", a time of 8 digits and colons, a dot, three
    // digits, "Z" and a space.
    const std::string stamp = "[0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z ";
    std::string usage;
    for (const char* line : {
             "usage: travik-server [-s PORT] [-n NAME] [match] [bots] [limits]",
             "  -s PORT                  serve the game on this port, TCP for the game and UDP "
             "for",
             "                           server lists (a number or a service name; default 7777)",
             "  -n NAME                  the server's name in server lists (default \"travik "
             "server\";",
             "                           up to 40 printable characters, none of \\ and \")",
             "  --frag-limit N           a match ends when a team has this many frags (default "
             "20;",
             "                           0: none)",
             "  --time-limit MINUTES     a match ends after this long (default 10; 0: none)",
             "                           (the match is kept where the server referees: where it "
             "finds",
             "                           the asset pack: $TRAVIK_ASSETS, ./assets, or beside the",
             "                           program ../share/travik-server or ../share/travik)",
             "  --bots N                 N bots play from the start (0 to 19; default 0)",
             "  --bot-skill S            the bots' skill, 1 to 5 (default 3)",
             "  --fill N                 keeps the match at N players with bots: a bot leaves "
             "when a",
             "                           person joins and comes back when one leaves (default "
             "0: off)",
             "  --connect-burst N        new connections one address may open at once (default "
             "30)",
             "  --connect-rate N         then new connections an address may open a second "
             "(default 5;",
             "                           0: no limit)",
             "  --cooldown SECONDS       how long an address closed for flooding is turned away",
             "                           (default 10)",
             "  --max-per-address N      connections one address may hold at once (default 0: "
             "any;",
             "                           a room behind one router is one address)",
             "  -h                       print this help",
             "Ends in order on SIGTERM or SIGINT. Every line starts with the UTC time.",
             "Timeouts and limits: docs/protocol.md; behind a NAT: docs/deploy.md.",
         }) {
        // Each help line gets its own stamp and ends with a newline, so the pattern demands one
        // timestamp per line and the lines in this order.
        usage += stamp + literal(line) + "\n";
    }
    // "-h" prints the help on standard output and exits 0; a bad command line prints it on
    // standard error and exits 1.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        bool on_stdout;
    } cases[] = {
        {"asked for", {"-h"}, 0, true},
        {"after a bad command line", {"-x"}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e_game g;
        ASSERT_TRUE(e2e_start_service(&g, e2e_server_binary(), c.args, e2e_temp_dir()));
        ASSERT_TRUE(e2e_wait_exit(&g, seconds(5)));
        EXPECT_EQ(g.exit_status, c.status);
        const std::string& with_usage = c.on_stdout ? g.out : g.err;
        const std::string& other = c.on_stdout ? g.err : g.out;
        // The "$" anchors the pattern at the end of the stream, so the whole help must be the last
        // thing printed there.
        EXPECT_TRUE(std::regex_search(with_usage, std::regex(usage + "$"))) << with_usage;
        // The help goes to one stream only.
        EXPECT_EQ(other.find("usage"), std::string::npos) << other;
    }
}

TEST(ServerBinary, LinksNoWindowGlXOrSoundLibrary) {
    // ldd lists the shared libraries the binary loads, and 2>&1 captures its errors too. Requiring
    // libc.so shows that a real list came back.
    const std::string libraries = run(std::string("ldd ") + e2e_server_binary() + " 2>&1");
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    // Plain, case-sensitive substrings: "libGL" also matches libGLEW and libGLX.
    for (const char* banned :
         {"libGL", "libGLEW", "libglut", "libX11", "libxcb", "libEGL", "libGLX", "libOpenGL",
          "libopenal", "libsndfile", "libasound", "libpulse"}) {
        EXPECT_EQ(libraries.find(banned), std::string::npos) << banned << "\n" << libraries;
    }
}

// Bots need the map: where no asset pack lies the server says so and relays as before.
TEST_F(ServerE2eTest, WithoutTheMapItRunsNoBots) {
    // The temporary folder has no asset pack, so there is no map for the bots.
    ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(),
                                  {"-s", std::to_string(port), "--bots", "2"}, e2e_temp_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&server, "no map: this server runs no bots", seconds(10)))
        << server.out << server.err;
    raw_peer* a = join(60);
    // With no bots, the first client still gets pid 1.
    EXPECT_EQ(net_test::word_at(a->got, 2), 1U) << "the first client is still pid 1";
    EXPECT_EQ(server.out.find("[bot]"), std::string::npos) << server.out;
}

TEST_F(ServerE2eTest, AGameClientJoinsAndSeesNobodyAtTheSpawn) {
    ASSERT_NO_FATAL_FAILURE(start());
    e2e_game client;
    // The real game, run from the source folder with its assets, joins as a client.
    ASSERT_TRUE(e2e_start(&client, {"-c", "127.0.0.1", std::to_string(port)}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(&client, seconds(30))) << client.err;
    ASSERT_TRUE(e2e_wait_stdout(&client, "your player pid is: 1 and team is: 0", seconds(30)))
        << client.out << client.err;
    ASSERT_TRUE(e2e_wait_stdout(&server, "new player's pid: 1", seconds(5))) << server.out;
    e2e_pump(&client, milliseconds(500));
    // The server has no player of its own, so the client never announces a player 0.
    EXPECT_EQ(client.out.find("player 0 joined"), std::string::npos) << client.out;
    // Its state reaches a second client through the server.
    // (The names chosen so far may come first, after the greeting.)
    raw_peer* watcher = join(80);
    // Reads until at least one PROT_PLAYER bundle from pid 1 arrives, or for up to 3 s; the
    // greeting and the names may come first.
    const auto end = steady_clock::now() + seconds(3);
    while (wire::count_bundles(watcher->got, 1, PROT_PLAYER) == 0 && steady_clock::now() < end) {
        net_test::raw_read(watcher);
        std::this_thread::sleep_for(milliseconds(2));
    }
    EXPECT_GT(wire::count_bundles(watcher->got, 1, PROT_PLAYER), 0)
        << "no state of the game client relayed: " << hex(watcher->got);
}

} // namespace
