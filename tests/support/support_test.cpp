// The test support must fail where it should: an assertion that cannot fail, or a capture
// that misses lines, would make every test that uses it pass for nothing.

#include "core/io.h"
#include "support/capture.h"
#include "support/vec3_assert.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using fixture::captured_output;
using fixture::chat_line;

TEST(Vec3Assert, NearPassesWithinTheToleranceAndFailsBeyondIt) {
    EXPECT_VEC3_NEAR(vec3{1.0f, 2.0f, 3.0f}, vec3{1.0f, 2.0f, 3.0f}, 0);
    EXPECT_VEC3_NEAR(vec3{1.0f, 2.0f, 3.0f}, vec3{1.0f, 2.0f, 3.0005f}, 1e-3);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_VEC3_NEAR(vec3{inf, -inf, 0.0f}, vec3{inf, -inf, -0.0f}, 0);
    // Any one component out of range fails, and the message shows both vectors whole.
    EXPECT_NONFATAL_FAILURE(EXPECT_VEC3_NEAR(vec3{1.0f, 2.0f, 3.0f}, vec3{1.0f, 2.0f, 3.1f}, 0.05),
                            "(1, 2, 3.1)");
    EXPECT_NONFATAL_FAILURE(EXPECT_VEC3_NEAR(vec3{1.1f, 2.0f, 3.0f}, vec3{1.0f, 2.0f, 3.0f}, 0.05),
                            "(1.1, 2, 3)");
    EXPECT_NONFATAL_FAILURE(EXPECT_VEC3_NEAR(vec3{1.0f, 2.2f, 3.0f}, vec3{1.0f, 2.0f, 3.0f}, 0.05),
                            "within");
    EXPECT_NONFATAL_FAILURE(EXPECT_VEC3_NEAR(vec3{1.0f, 2.0f, 3.0f}, vec3{1.0f, 2.0f, 3.0001f}, 0),
                            "expected");
    const float nan = std::nanf("");
    EXPECT_NONFATAL_FAILURE(EXPECT_VEC3_NEAR(vec3{0.0f, nan, 0.0f}, vec3{0.0f, nan, 0.0f}, 1.0),
                            "nan");
}

TEST(Vec3Assert, FloatEqAllowsFourUnitsInTheLastPlace) {
    const float one = 1.0f;
    const float four_up =
        std::nextafter(std::nextafter(std::nextafter(std::nextafter(one, 2.0f), 2.0f), 2.0f), 2.0f);
    const float five_up = std::nextafter(four_up, 2.0f);
    EXPECT_VEC3_FLOAT_EQ(vec3{one, 0.0f, -2.0f}, (vec3{four_up, 0.0f, -2.0f}));
    EXPECT_NONFATAL_FAILURE(
        EXPECT_VEC3_FLOAT_EQ(vec3{one, 0.0f, -2.0f}, (vec3{five_up, 0.0f, -2.0f})), "4 ULPs");
}

TEST(Vec3Assert, TheFatalFormStopsTheTest) {
    EXPECT_FATAL_FAILURE(ASSERT_VEC3_NEAR(vec3_zero(), (vec3{0.0f, 0.0f, 1.0f}), 0.5), "within");
    EXPECT_FATAL_FAILURE(ASSERT_VEC3_FLOAT_EQ(vec3_zero(), (vec3{1.0f, 0.0f, 0.0f})), "ULPs");
}

TEST(Capture, TakesBothStreamsAndTheChatLinesInOrder) {
    captured_output output;
    std::printf("plain ");
    prnti("%s", "info\n");
    prnte("%s", "Error: bad\n");
    std::fprintf(stderr, "raw");
    output.finish();
    EXPECT_EQ(output.out, "plain info\n");
    EXPECT_EQ(output.err, "Error: bad\nraw");
    EXPECT_EQ(output.chat, (std::vector<chat_line>{{"info\n", 1}, {"Error: bad\n", 3}}));
}

std::vector<chat_line> handed_over;

void keep_handed_over(const char* message, int kind) {
    handed_over.push_back(chat_line{message, kind});
}

// No sink before or after, whatever ran earlier in the process.
struct CaptureSinkTest : testing::Test {
    void SetUp() override {
        io_set_chat_sink(nullptr);
        handed_over.clear();
    }
    void TearDown() override { io_set_chat_sink(nullptr); }
};

TEST_F(CaptureSinkTest, LinesHeldBeforeItBelongToNoCaptureAndItsSinkEndsWithIt) {
    {
        captured_output quiet(fixture::capture_chat::no);
        prnti("%s", "held before\n"); // no sink: held for the chat area
    }
    captured_output first;
    prnti("%s", "during\n");
    first.finish();
    EXPECT_EQ(first.chat, (std::vector<chat_line>{{"during\n", 1}}));

    // Once finished the sink is empty again: the next line is held for whoever comes next.
    {
        captured_output quiet(fixture::capture_chat::no);
        prnti("%s", "after\n");
    }
    io_set_chat_sink(keep_handed_over);
    EXPECT_EQ(handed_over, (std::vector<chat_line>{{"after\n", 1}}));
    EXPECT_EQ(first.chat.size(), 1u);
}

TEST(Capture, TheActionFormHandsBackWhatWasPrinted) {
    const fixture::printed printed = fixture::capture([] { prnte("%s", "Error: x\n"); });
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "Error: x\n");
    EXPECT_EQ(printed.chat, (std::vector<chat_line>{{"Error: x\n", 3}}));
}

TEST(Capture, CapturesDoNotNest) {
    captured_output outer;
    EXPECT_NONFATAL_FAILURE(captured_output inner, "do not nest");
    std::printf("kept");
    outer.finish();
    EXPECT_EQ(outer.out, "kept");
}

} // namespace
