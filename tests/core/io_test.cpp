#include "core/io.h"
#include "core/states.h"
#include "net/clt.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, int>> shown;

void capture_chat(const char* message, int kind) {
    shown.emplace_back(message, kind);
}

// Connects the printers to a capturing chat area with nothing pending.
struct IoTest : testing::Test {
    void SetUp() override {
        io_set_chat_sink(capture_chat);
        shown.clear();
    }
    void TearDown() override { io_set_chat_sink(nullptr); }
};

TEST_F(IoTest, EachPrinterWritesItsStreamAndChatKind) {
    struct {
        void (*print)(const char*, ...);
        bool to_stdout;
        bool to_stderr;
        int kind; // -1: not shown in the chat area
    } const cases[] = {
        {prnt, true, false, -1},
        {prnti, true, false, 1},
        {prnte, false, true, 3},
    };
    for (const auto& c : cases) {
        shown.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.print("Error: could not find info on the map %s\n", "NOWHERE");
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "Error: could not find info on the map NOWHERE\n";
        EXPECT_EQ(out, c.to_stdout ? line : "");
        EXPECT_EQ(err, c.to_stderr ? line : "");
        if (c.kind < 0) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].first, line);
            EXPECT_EQ(shown[0].second, c.kind);
        }
    }
}

TEST_F(IoTest, LongLinesKeepTheirFirst126Characters) {
    std::string long_text(200, 'x');
    testing::internal::CaptureStdout();
    prnti("%s", long_text.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(126, 'x'));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, std::string(126, 'x'));
}

TEST_F(IoTest, TextPassedThroughPercentSIsNeverInterpreted) {
    testing::internal::CaptureStdout();
    prnti("%s", "100%d done %s %n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%d done %s %n");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "100%d done %s %n");
}

TEST_F(IoTest, ChatLinesCarryTheNameAndStayOffTheStreams) {
    clt_set_name("zed");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    prntm("%s", "gg %s");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "zed: gg %s");
    EXPECT_EQ(shown[0].second, 0);
    clt_set_name("player");
}

TEST_F(IoTest, AChatLineKeepsTheWholeNameAndTheWholeText) {
    clt_set_name("abcdefghijklmnopqrst"); // twenty characters, the longest name
    std::string text(126, 'y');
    prntm("%s", text.c_str());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "abcdefghijklmnopqrst: " + text);
    clt_set_name("player");
}

TEST_F(IoTest, MessagesBeforeTheChatAreaExistsAreShownLaterTheLastTen) {
    io_set_chat_sink(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12; ++i) {
        if (i % 2 == 0) {
            prnti("info %d\n", i);
        } else {
            prnte("Error: %d\n", i);
        }
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shown.empty());
    io_set_chat_sink(capture_chat);
    ASSERT_EQ(shown.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        int n = i + 2; // the two oldest are gone
        std::string expected =
            n % 2 == 0 ? "info " + std::to_string(n) + "\n" : "Error: " + std::to_string(n) + "\n";
        EXPECT_EQ(shown[static_cast<size_t>(i)].first, expected);
        EXPECT_EQ(shown[static_cast<size_t>(i)].second, n % 2 == 0 ? 1 : 3);
    }
    // Once shown they are not shown again.
    shown.clear();
    io_set_chat_sink(capture_chat);
    EXPECT_TRUE(shown.empty());
}

} // namespace
