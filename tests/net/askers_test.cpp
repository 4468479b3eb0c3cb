#include "net/askers.h"

#include <gtest/gtest.h>

namespace {

class AskersTest : public testing::Test {
  protected:
    void SetUp() override { askers_reset(); }
    void TearDown() override { askers_reset(); }
    // Answers one address gets for count requests at now_ms.
    static int allowed(uint32_t address, int64_t now_ms, int count) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            n += askers_allow(address, now_ms) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(AskersTest, OneAddressGetsItsBurstThenTwoASecond) {
    const uint32_t a = 0x0a000001;
    EXPECT_EQ(allowed(a, 1000, 50), ASKERS_BURST);
    EXPECT_EQ(allowed(a, 1499, 5), 0);
    EXPECT_EQ(allowed(a, 1500, 5), 1);
    EXPECT_EQ(allowed(a, 2000, 5), 1);
    // Ten seconds of a steady flood: two a second.
    int answered = 0;
    for (int64_t t = 2010; t < 12010; t += 10) {
        answered += allowed(a, t, 1);
    }
    EXPECT_EQ(answered, 20);
    // Another address is not held back by the first.
    EXPECT_EQ(allowed(0x0a000002, 12010, 50), ASKERS_BURST);
    // Quiet long enough, the burst is back.
    EXPECT_EQ(allowed(a, 30000, 50), ASKERS_BURST);
}

TEST_F(AskersTest, AllAddressesTogetherGetNoMoreThanTheCeilingASecond) {
    // A flood from a new address each time, every millisecond for two seconds.
    int first_second = 0;
    int second_second = 0;
    uint32_t address = 0x0b000000;
    for (int64_t t = 1000; t < 3000; ++t) {
        for (int k = 0; k < 5; ++k) {
            const bool ok = askers_allow(++address, t);
            (t < 2000 ? first_second : second_second) += ok ? 1 : 0;
        }
    }
    EXPECT_LE(first_second, ASKERS_TOTAL_PER_SECOND);
    EXPECT_LE(second_second, ASKERS_TOTAL_PER_SECOND);
    EXPECT_GE(first_second, ASKERS_TOTAL_PER_SECOND * 9 / 10) << "the ceiling is no floor";
}

// Many other addresses coming by never free a flooding address of its budget: only a slot
// whose address owes nothing serves another.
TEST_F(AskersTest, OtherAddressesNeverGiveAFloodingAddressANewBurst) {
    const uint32_t flooder = 0x0d000001;
    EXPECT_EQ(allowed(flooder, 1000, 20), ASKERS_BURST);
    int flooder_got = 0;
    uint32_t other = 0x0e000000;
    for (int64_t t = 1000; t < 6000; t += 2) {
        askers_allow(++other, t);
        flooder_got += allowed(flooder, t, 1);
    }
    // Five seconds at two a second, less what the burst owed.
    EXPECT_LE(flooder_got, 10);
    EXPECT_GT(other - 0x0e000000, static_cast<uint32_t>(ASKERS_SLOTS)) << "fewer than the slots";
}

} // namespace
