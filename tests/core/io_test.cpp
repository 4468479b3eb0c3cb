/*
 * Tests the console and chat printers: which stream each writes, which chat kind it carries, the
 * length limits, timestamps and the lines held before a chat sink exists. captured_output collects
 * stdout, stderr and chat lines from when it is built until finish, so each test prints between
 * the two. The player name, timestamp mode and chat sink are process-wide, so each fixture puts
 * its setting back in TearDown before the next test runs.
 */
#include "core/io.h"
#include "net/clt.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using fixture::captured_output;
using fixture::chat_line;

TEST(Io, EachPrinterWritesItsStreamAndChatKind) {
    struct {
        void (*print)(const char*, ...);
        bool to_stdout;
        bool to_stderr;
        // The other kinds are those the printers are shown to use: 1 for prnti, 3 for prnte and,
        // in the chat tests, 0 for prntm.
        int kind; // -1: not shown in the chat area
    } const cases[] = {
        {prnt, true, false, -1},         {prnti, true, false, 1},   {prnte, false, true, 3},
        {io_out, true, false, -1},       {io_err, false, true, -1}, {io_out_whole, true, false, -1},
        {io_err_whole, false, true, -1},
    };
    for (const auto& c : cases) {
        captured_output output;
        c.print("Error: could not find info on the map %s\n", "NOWHERE");
        output.finish();
        const std::string line = "Error: could not find info on the map NOWHERE\n";
        EXPECT_EQ(output.out, c.to_stdout ? line : "");
        EXPECT_EQ(output.err, c.to_stderr ? line : "");
        if (c.kind < 0) {
            EXPECT_TRUE(output.chat.empty());
        } else {
            EXPECT_EQ(output.chat, (std::vector<chat_line>{{line, c.kind}}));
        }
    }
}

TEST(Io, LongLinesKeepTheirFirst126Characters) {
    std::string long_text(200, 'x');
    captured_output output;
    prnti("%s", long_text.c_str());
    output.finish();
    // Of 200 characters only 126 reach stdout and the chat, and no line end is added.
    EXPECT_EQ(output.out, std::string(126, 'x'));
    EXPECT_EQ(output.chat, (std::vector<chat_line>{{std::string(126, 'x'), 1}}));
}

TEST(Io, TheWholePrintersKeepLongLinesAndTheirLineEnd) {
    const std::string long_text(3000, 'x');
    captured_output output;
    io_out_whole("GL renderer: %s\n", long_text.c_str());
    io_err_whole("Error: unkown line encountered: %s\n", long_text.c_str());
    io_out("%s", "next\n");
    output.finish();
    // The whole printers kept all 3000 characters and the newline, and io_out after them still
    // writes its own line.
    EXPECT_EQ(output.out, "GL renderer: " + long_text + "\nnext\n");
    EXPECT_EQ(output.err, "Error: unkown line encountered: " + long_text + "\n");
    EXPECT_TRUE(output.chat.empty());
}

// Restores the plain lines the other tests expect.
struct IoTimestampTest : testing::Test {
    void TearDown() override { io_set_timestamps(false); }
};

TEST_F(IoTimestampTest, EveryConsolePrinterStampsItsLineOnce) {
    io_set_timestamps(true);
    const std::string long_text(300, 'y');
    captured_output output;
    io_out("%s\n", "short");
    io_err("%s\n", "Error: short");
    io_out_whole("%s\n", long_text.c_str());
    io_err_whole("%s\n", long_text.c_str());
    output.finish();
    // An ISO 8601 UTC time with milliseconds, then a space.
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z ";
    // regex_match must cover the whole output, so each line carries exactly one stamp, even the
    // 300-character lines from the whole printers.
    EXPECT_TRUE(
        std::regex_match(output.out, std::regex(stamp + "short\n" + stamp + long_text + "\n")))
        << output.out;
    EXPECT_TRUE(std::regex_match(output.err,
                                 std::regex(stamp + "Error: short\n" + stamp + long_text + "\n")))
        << output.err;
}

TEST(Io, TextPassedThroughPercentSIsNeverInterpreted) {
    captured_output output;
    // The text is an argument to %s, so its own %d, %s and %n are printed literally.
    prnti("%s", "100%d done %s %n");
    output.finish();
    EXPECT_EQ(output.out, "100%d done %s %n");
    EXPECT_EQ(output.chat, (std::vector<chat_line>{{"100%d done %s %n", 1}}));
}

// Restores the default player name, which the chat tests change.
struct IoChatTest : testing::Test {
    void TearDown() override { clt_set_name("player"); }
};

TEST_F(IoChatTest, ChatLinesCarryTheNameAndStayOffTheStreams) {
    clt_set_name("zed");
    captured_output output;
    prntm("%s", "gg %s");
    output.finish();
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.chat, (std::vector<chat_line>{{"zed: gg %s", 0}}));
}

TEST_F(IoChatTest, AChatLineKeepsTheWholeNameAndTheWholeText) {
    clt_set_name("abcdefghijklmnopqrst"); // twenty characters, the longest name
    std::string text(126, 'y');
    captured_output output;
    prntm("%s", text.c_str());
    output.finish();
    // 20 + 2 + 126 = 148 characters, past the 126 kept by the other printers.
    EXPECT_EQ(output.chat, (std::vector<chat_line>{{"abcdefghijklmnopqrst: " + text, 0}}));
}

// The hand-over of held lines is what io_set_chat_sink itself does, so this test installs a
// sink of its own rather than the capture's, which drops held lines.
std::vector<chat_line> handed_over;

// The sink is a plain function pointer with no context, so what it receives goes into the global
// handed_over.
void keep_handed_over(const char* message, int kind) {
    handed_over.push_back(chat_line{message, kind});
}

struct IoPendingTest : testing::Test {
    void SetUp() override {
        // Installing a sink hands it anything held, so this drains lines left by earlier tests
        // before unsetting it and clearing the list.
        io_set_chat_sink(keep_handed_over); // nothing held from earlier tests
        io_set_chat_sink(nullptr);
        handed_over.clear();
    }
    void TearDown() override { io_set_chat_sink(nullptr); }
};

TEST_F(IoPendingTest, MessagesBeforeTheChatAreaExistsAreShownLaterTheLastTen) {
    {
        // With chat capture off, no sink is installed and the lines are held.
        fixture::captured_output quiet(fixture::capture_chat::no);
        for (int i = 0; i < 12; ++i) {
            if (i % 2 == 0) {
                prnti("info %d\n", i);
            } else {
                prnte("Error: %d\n", i);
            }
        }
    }
    EXPECT_TRUE(handed_over.empty());
    io_set_chat_sink(keep_handed_over);
    ASSERT_EQ(handed_over.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        int n = i + 2; // the two oldest are gone
        std::string expected =
            n % 2 == 0 ? "info " + std::to_string(n) + "\n" : "Error: " + std::to_string(n) + "\n";
        EXPECT_EQ(handed_over[static_cast<size_t>(i)], (chat_line{expected, n % 2 == 0 ? 1 : 3}));
    }
    // Once shown they are not shown again.
    handed_over.clear();
    // A second install hands over nothing: the held lines went to the first.
    io_set_chat_sink(keep_handed_over);
    EXPECT_TRUE(handed_over.empty());
}

} // namespace
