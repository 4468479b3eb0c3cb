/*
 * Tests for the guard's per-address limits: new connections come in a burst and then at a fixed
 * rate, a flooder cools down, connections held at once are capped, a byte budget survives a quick
 * reconnect, log lines are bounded per address and kind, and a full table drops idle addresses
 * first. Since the guard keeps its state and limits between calls, each test starts and ends with
 * a reset to the default limits.
 */
#include "net/guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resetting before and after keeps one test's addresses and limits from leaking into the
        // next.
        guard_reset();
        guard_set_limits(GUARD_DEFAULT_LIMITS);
    }
    void TearDown() override {
        guard_reset();
        guard_set_limits(GUARD_DEFAULT_LIMITS);
    }
};

TEST_F(GuardTest, NewConnectionsComeInABurstThenAtTheRate) {
    int64_t now = 1000;
    for (int i = 0; i < GUARD_CONNECT_BURST; ++i) {
        ASSERT_EQ(guard_admit("10.0.0.1", now), GUARD_ADMITTED) << i;
        // Releasing each connection at once means only the rate limit, not the cap on held
        // connections, decides the next admit.
        guard_left("10.0.0.1", now, 0);
    }
    EXPECT_EQ(guard_admit("10.0.0.1", now), GUARD_TOO_FAST);
    EXPECT_EQ(guard_admit("10.0.0.2", now), GUARD_ADMITTED) << "another address pays for it";
    // Then five a second: one every 200 ms.
    EXPECT_EQ(guard_admit("10.0.0.1", now + 199), GUARD_TOO_FAST);
    now += 200;
    EXPECT_EQ(guard_admit("10.0.0.1", now), GUARD_ADMITTED);
    EXPECT_EQ(guard_admit("10.0.0.1", now), GUARD_TOO_FAST);
    // A connect-and-close loop for 10 s gets the burst and then five a second, no more.
    int admitted = 0;
    for (int64_t t = now + 1; t <= now + 10000; ++t) {
        if (guard_admit("10.0.0.1", t) == GUARD_ADMITTED) {
            ++admitted;
            guard_left("10.0.0.1", t, 0);
        }
    }
    // The last admit was at now, so the next ones come at now+200, now+400, and so on up to
    // now+10000: 10000 / 200 = 50 admits.
    EXPECT_EQ(admitted, 50);
}

TEST_F(GuardTest, AFlooderWaitsItsCoolDownAndIsServedAfter) {
    guard_set_limits(guard_limits{30, 5, 10000, 0});
    ASSERT_EQ(guard_admit("10.0.0.1", 0), GUARD_ADMITTED);
    guard_flooded("10.0.0.1", 5000);
    guard_left("10.0.0.1", 5000, 0);
    EXPECT_EQ(guard_admit("10.0.0.1", 5001), GUARD_COOLING);
    // The flood at 5000 plus the 10000 cool-down ends at 15000, so 14999 is the last millisecond
    // that is still refused.
    EXPECT_EQ(guard_admit("10.0.0.1", 14999), GUARD_COOLING);
    EXPECT_EQ(guard_admit("10.0.0.2", 6000), GUARD_ADMITTED);
    EXPECT_EQ(guard_admit("10.0.0.1", 15000), GUARD_ADMITTED);
}

TEST_F(GuardTest, ACapOnConnectionsHeldAtOnceCountsEachAddressApart) {
    guard_set_limits(guard_limits{30, 5, 10000, 3});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(guard_admit("10.0.0.1", 100 * i), GUARD_ADMITTED);
    }
    // Three connections are held, so a fourth from the same address is refused, while another
    // address keeps its own count.
    EXPECT_EQ(guard_admit("10.0.0.1", 400), GUARD_TOO_MANY);
    EXPECT_EQ(guard_admit("10.0.0.2", 400), GUARD_ADMITTED);
    guard_left("10.0.0.1", 500, 0);
    EXPECT_EQ(guard_admit("10.0.0.1", 600), GUARD_ADMITTED);
    EXPECT_EQ(guard_admit("10.0.0.1", 700), GUARD_TOO_MANY);
}

TEST_F(GuardTest, AByteBudgetOutlivesAReconnectWithinTheCoolDown) {
    ASSERT_EQ(guard_admit("10.0.0.1", 1000), GUARD_ADMITTED);
    guard_left("10.0.0.1", 2000, 9'000'000'000);
    EXPECT_EQ(guard_budget_of("10.0.0.1", 2001), 9'000'000'000);
    // The budget holds through 2000 + 10000 = 12000, counted inclusively, and is gone at 12001.
    EXPECT_EQ(guard_budget_of("10.0.0.1", 12000), 9'000'000'000);
    EXPECT_EQ(guard_budget_of("10.0.0.1", 12001), 0) << "past the cool-down it starts whole";
    EXPECT_EQ(guard_budget_of("10.0.0.2", 2001), 0);
}

TEST_F(GuardTest, LinesAreBoundedPerAddressAndKind) {
    struct told {
        std::string address;
        int kind;
        int64_t held;
        int tag;
    };
    static std::vector<told> flushed;
    flushed.clear();
    int printed_a = 0;
    int printed_b = 0;
    int64_t total_held = 0;
    // 2,000 lines of kind 0 from one address within a second, and one from another.
    for (int i = 0; i < 2000; ++i) {
        int64_t held = 0;
        // The times run from 1000 + 0/4 to 1000 + 1999/4 = 1499, all within one second, so only
        // the first line prints and the other 1999 are counted as held.
        if (guard_line("10.0.0.1", 0, 1000 + i / 4, 1, 7, &held)) {
            ++printed_a;
            total_held += held;
        }
    }
    int64_t held = 0;
    printed_b += guard_line("10.0.0.2", 0, 1200, 1, 0, &held) ? 1 : 0;
    printed_b += guard_line("10.0.0.1", 1, 1200, 1, 0, &held) ? 1 : 0;
    EXPECT_EQ(printed_a, 1);
    EXPECT_EQ(printed_b, 2) << "another address or kind has a line of its own";
    guard_flush_lines(1600, false, [](const char* address, int kind, int64_t h, int tag) {
        flushed.push_back(told{address, kind, h, tag});
    });
    // At 1600, only 600 ms have passed since the printed line at 1000, so nothing is flushed yet;
    // at 2000, the held count is reported.
    EXPECT_TRUE(flushed.empty()) << "told again within the second";
    guard_flush_lines(2000, false, [](const char* address, int kind, int64_t h, int tag) {
        flushed.push_back(told{address, kind, h, tag});
    });
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].address, "10.0.0.1");
    EXPECT_EQ(flushed[0].kind, 0);
    EXPECT_EQ(flushed[0].tag, 7) << "the held lines are told with their tag";
    EXPECT_EQ(total_held + flushed[0].held, 1999);
    // GUARD_LINE_KINDS is one past the last valid kind, so it is refused.
    EXPECT_FALSE(guard_line("10.0.0.1", GUARD_LINE_KINDS, 5000, 1, 0, &held)) << "no such kind";
}

// More addresses than the table holds: the idle ones make room, those with open connections
// are kept, and so is what they are owed.
TEST_F(GuardTest, AFullTableGivesUpIdleAddressesFirst) {
    guard_set_limits(guard_limits{1, 1, 10000, 1});
    ASSERT_EQ(guard_admit("10.0.0.1", 0), GUARD_ADMITTED);
    for (int i = 0; i < 3 * GUARD_ADDRESSES; ++i) {
        const std::string a = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ASSERT_EQ(guard_admit(a.c_str(), 1 + i), GUARD_ADMITTED) << a;
        guard_left(a.c_str(), 1 + i, 0);
    }
    EXPECT_EQ(guard_admit("10.0.0.1", 5000), GUARD_TOO_MANY) << "an open connection was forgotten";
}

} // namespace
