/*
 * These tests drive the Agones client with a clock of their own: run() copies each simulated
 * millisecond into the fake sidecar before calling agones_tick, so every recorded request carries
 * the tick time it was sent at, and the expected schedules are written in those times. Log lines
 * go through collect into the file-level logged vector, so a test can check exactly which lines
 * appear and in what order. Each test calls agones_start, then ticks, then optionally
 * agones_shutdown. TearDown turns the client off and detaches the sink, so no state carries into
 * the next test.
 */
#include "service/agones.h"
#include "service/fake_sidecar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using std::chrono::steady_clock;

using service_test::fake_sidecar;
using service_test::seen_request;

// collect keeps no state of its own, so the lines land in this file-level vector; SetUp clears it
// before every test.
std::vector<std::string> logged;
void collect(const char* line) {
    logged.emplace_back(line);
}

// The clock values from from up to to in steps, as a clock that may wrap counts them.
std::vector<int> clock_steps(int from, int to, int step) {
    // Unsigned subtraction gives the distance modulo 2^32, so a range that crosses INT_MAX still
    // has the right span. For example, from INT_MAX-2499 to that value plus 12000 gives 12000, not
    // a negative number; past the wrap the produced values come out negative.
    const unsigned span = static_cast<unsigned>(to) - static_cast<unsigned>(from);
    std::vector<int> steps;
    // d counts in unsigned and never exceeds span, so no signed overflow occurs. The end value is
    // included only when step divides span: clock_steps(0, 2950, 100) stops at 2900, and
    // clock_steps(0, 0, 100) gives just {0}.
    for (unsigned d = 0; d <= span; d += static_cast<unsigned>(step)) {
        steps.push_back(static_cast<int>(static_cast<unsigned>(from) + d));
    }
    return steps;
}

class AgonesTest : public ::testing::Test {
  protected:
    fake_sidecar sidecar;

    void SetUp() override {
        logged.clear();
        agones_set_log(collect);
    }
    void TearDown() override {
        agones_start(nullptr); // off without a shutdown request
        agones_set_log(nullptr);
    }

    // Runs the server's timer every step milliseconds, from `from` up to `to`.
    void run(int from, int to, int step = 100) {
        for (int t : clock_steps(from, to, step)) {
            // The clock is set before the tick, so a request the tick sends is recorded with t.
            sidecar.clock_ms = t;
            agones_tick(t);
        }
    }
};

TEST_F(AgonesTest, SendsNothingWhenTheVariableIsUnset) {
    sidecar.listen();
    // A null value plays the role of an unset AGONES_SDK_HTTP_PORT.
    EXPECT_FALSE(agones_start(nullptr));
    run(0, 60000, 500);
    agones_shutdown();
    EXPECT_TRUE(sidecar.requests().empty());
    EXPECT_FALSE(agones_ready_sent());
    EXPECT_TRUE(logged.empty());
}

TEST_F(AgonesTest, RefusesValuesThatAreNotPortNumbers) {
    sidecar.listen();
    const std::string port = sidecar.port_text();
    // Those around the sidecar's own port would reach it if a lenient parser took them.
    const std::vector<std::string> values = {
        "",          "abc",       "0",        "65536",
        "-1",        "0x50",      "123456",   "99999999999999999999",
        port + "x",  " " + port,  port + " ", "+" + port,
        port + ".0", port + "\n",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE("AGONES_SDK_HTTP_PORT=\"" + value + "\"");
        logged.clear();
        EXPECT_FALSE(agones_start(value.c_str()));
        // Each refused value gives exactly one log line, beginning with the variable's name after
        // "Error: ".
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("Error: AGONES_SDK_HTTP_PORT", 0), 0u) << logged[0];
        // After a refused start, neither ticks nor shutdown may reach the sidecar.
        run(0, 3000, 1000);
        agones_shutdown();
        EXPECT_FALSE(agones_ready_sent());
    }
    EXPECT_TRUE(sidecar.requests().empty());
}

TEST_F(AgonesTest, TakesPortNumbersAtTheBoundsAndWithLeadingZeros) {
    // These starts succeed before the sidecar listens, and no tick follows them, so nothing is
    // sent or logged. The start on the next lines replaces them, which is why only one ready and
    // one log line are expected.
    for (const char* value : {"1", "65535", "00080"}) {
        EXPECT_TRUE(agones_start(value)) << value;
    }
    sidecar.listen();
    ASSERT_TRUE(agones_start(("00" + sidecar.port_text()).c_str()));
    // A single tick at clock 0 is enough: ready goes out on the first tick.
    run(0, 0);
    EXPECT_EQ(sidecar.clocks_of("/ready"), std::vector<int>{0});
    EXPECT_EQ(logged,
              std::vector<std::string>{"Agones: ready acknowledged by the SDK sidecar on port " +
                                       sidecar.port_text()});
}

TEST_F(AgonesTest, SendsReadyThenHealthPingsThenShutdownLast) {
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    EXPECT_TRUE(sidecar.requests().empty()) << "nothing before the first tick";
    // Ticks from 0 to 12000 in steps of 100 give ready at 0 and health at 5000 and 10000; shutdown
    // below is stamped 12000, the last clock set.
    run(0, 12000);
    EXPECT_TRUE(agones_ready_sent());
    agones_shutdown();
    // Nothing after shutdown, however long the loop goes on.
    run(12100, 20000);
    // A second shutdown sends nothing, so the request count stays at four.
    agones_shutdown();

    const std::vector<seen_request> seen = sidecar.requests();
    ASSERT_EQ(seen.size(), 4u);
    const std::vector<std::pair<std::string, int>> expected = {
        {"/ready", 0}, {"/health", 5000}, {"/health", 10000}, {"/shutdown", 12000}};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].path, expected[i].first);
        EXPECT_EQ(seen[i].clock_ms, expected[i].second);
        EXPECT_EQ(seen[i].body, "{}");
        EXPECT_EQ(seen[i].content_type, "application/json");
    }
    EXPECT_TRUE(agones_ready_sent());
    ASSERT_EQ(logged.size(), 2u) << "no line for the health pings";
    EXPECT_NE(logged[0].find("ready acknowledged"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("shutdown acknowledged"), std::string::npos) << logged[1];
}

TEST_F(AgonesTest, RetriesReadyUntilTheSidecarListens) {
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    run(0, 2500); // refused: tries at 0, 1000 and 2000
    EXPECT_FALSE(agones_ready_sent());
    EXPECT_TRUE(logged.empty()) << "no line for a ready retry";
    sidecar.listen();
    // Ticks at 2600 to 2900 try nothing; the next try comes at 3000. Health follows five seconds
    // after ready was acknowledged, at 8000, not at 5000.
    run(2600, 9000);
    EXPECT_TRUE(agones_ready_sent());
    EXPECT_EQ(sidecar.clocks_of("/ready"), std::vector<int>{3000});
    EXPECT_EQ(sidecar.clocks_of("/health"), std::vector<int>{8000});
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(AgonesTest, RetriesReadyWhileTheSidecarAnswersUnavailable) {
    sidecar.answer("/ready", 503);
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    // The last tick here is 2900, so the 503 answers come at 0, 1000 and 2000, and the try at 3000
    // is answered 200.
    run(0, 2950);
    EXPECT_FALSE(agones_ready_sent());
    EXPECT_TRUE(sidecar.clocks_of("/health").empty()) << "no health before ready";
    sidecar.answer("/ready", 200);
    run(3000, 9000);
    EXPECT_TRUE(agones_ready_sent());
    EXPECT_EQ(sidecar.clocks_of("/ready"), (std::vector<int>{0, 1000, 2000, 3000}));
    EXPECT_EQ(sidecar.clocks_of("/health"), std::vector<int>{8000});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Agones: ready acknowledged", 0), 0u) << logged[0];
}

TEST_F(AgonesTest, GivesReadyUpAfterItsBoundAndStopsTalking) {
    sidecar.answer("/ready", 503);
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    // The expected tries run from 0 up to and including AGONES_READY_GIVE_UP_MS, and the whole
    // give-up produces a single error line.
    run(0, 45000, 250);
    std::vector<int> tries;
    for (int t = 0; t <= AGONES_READY_GIVE_UP_MS; t += AGONES_READY_RETRY_MS) {
        tries.push_back(t);
    }
    EXPECT_EQ(sidecar.clocks_of("/ready"), tries);
    EXPECT_EQ(sidecar.requests().size(), tries.size()) << "no health pings without ready";
    EXPECT_FALSE(agones_ready_sent());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("Error: Agones: ready not acknowledged", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("HTTP 503"), std::string::npos) << logged[0];

    // The sidecar is still told that the server goes away.
    agones_shutdown();
    EXPECT_EQ(sidecar.requests().back().path, "/shutdown");
}

TEST_F(AgonesTest, PrintsOneLinePerStreakOfFailedHealthPings) {
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    run(0, 5000);
    sidecar.answer("/health", 503);
    run(5100, 20000); // fail at 10000, 15000, 20000
    sidecar.answer("/health", 200);
    run(20100, 30000); // answered at 25000, 30000
    sidecar.answer("/health", 503);
    run(30100, 40000); // fail at 35000, 40000

    std::vector<int> every_five_seconds;
    for (int t = 5000; t <= 40000; t += AGONES_HEALTH_INTERVAL_MS) {
        every_five_seconds.push_back(t);
    }
    EXPECT_EQ(sidecar.clocks_of("/health"), every_five_seconds);
    // Four lines: ready acknowledged, one failure for the first streak, recovery, and one failure
    // for the second streak. Further failures within a streak print nothing.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[1].rfind("Error: Agones: health ping failed (HTTP 503)", 0), 0u) << logged[1];
    EXPECT_EQ(logged[2], "Agones: health pings answered again");
    EXPECT_EQ(logged[3], logged[1]);
}

TEST_F(AgonesTest, GoesToTheSidecarPastAProxyOfTheEnvironment) {
    // A proxy on a loopback port where nothing listens: a request sent through it fails.
    const char* dead_proxy = "http://127.0.0.1:9";
    // Both spellings are set, since HTTP clients read either. The ready must still arrive
    // directly, or the dead proxy would swallow it.
    setenv("http_proxy", dead_proxy, 1);
    setenv("HTTP_PROXY", dead_proxy, 1);
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    run(0, 0);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(sidecar.clocks_of("/ready"), std::vector<int>{0});
    EXPECT_TRUE(agones_ready_sent());
}

TEST_F(AgonesTest, KeepsItsIntervalsWhenTheClockWraps) {
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    const int start = INT_MAX - 2499; // a multiple of 100 below the wrap
    run(start, static_cast<int>(static_cast<unsigned>(start) + 12000u));
    const std::vector<int> health = sidecar.clocks_of("/health");
    ASSERT_EQ(health.size(), 2u);
    EXPECT_EQ(sidecar.clocks_of("/ready"), std::vector<int>{start});
    // Differences are taken in unsigned arithmetic, so the wrap between start and the pings does
    // not change them.
    EXPECT_EQ(static_cast<unsigned>(health[0]) - static_cast<unsigned>(start), 5000u);
    EXPECT_EQ(static_cast<unsigned>(health[1]) - static_cast<unsigned>(health[0]), 5000u);
}

TEST_F(AgonesTest, ARequestToASilentSidecarBlocksNoLongerThanItsTimeout) {
    // The sidecar records the ready but never answers it, so the tick can return only when the
    // client's request timeout expires.
    sidecar.hang();
    sidecar.listen();
    ASSERT_TRUE(agones_start(sidecar.port_text().c_str()));
    const auto before = steady_clock::now();
    agones_tick(0);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - before);
    ASSERT_EQ(sidecar.clocks_of("/ready"), std::vector<int>{0});
    // The lower bound shows the tick really waited; the upper bound allows one second of
    // scheduling slack.
    EXPECT_GE(waited.count(), AGONES_REQUEST_TIMEOUT_MS * 9 / 10);
    EXPECT_LT(waited.count(), AGONES_REQUEST_TIMEOUT_MS + 1000);
    EXPECT_FALSE(agones_ready_sent());
}

TEST_F(AgonesTest, WritesToStandardErrorWithoutASink) {
    // The sink is removed before start, so the error goes to stderr with a trailing newline and
    // collect never sees it.
    agones_set_log(nullptr);
    testing::internal::CaptureStderr();
    agones_start("http");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Error: AGONES_SDK_HTTP_PORT \"http\" is not a port number 1-65535; Agones is off\n");
    EXPECT_TRUE(logged.empty());
}

} // namespace
