/*
 * Tests cfg_read, which reads one line from a stream into a key buffer and a value buffer. It
 * returns 0 for a pair, 1 for a line to skip and -1 at the end of the stream. Single lines are fed
 * through an in-memory stream and a larger fixture through a file. Every case checks that the next
 * read ends, so a line, skipped or not, is consumed whole.
 */
#include "data/cfg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The deleter closes the stream when file_ptr leaves scope, also when a failed ASSERT returns
// early.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// A read-only stream over text; the text must outlive it.
file_ptr open_text(std::string& text) {
    // The size excludes the terminator, so the stream ends at the last character. fmemopen reads
    // the string's bytes in place, so text must stay put while the stream is open.
    return file_ptr(fmemopen(text.data(), text.size(), "r"));
}

struct Pair {
    int result;
    std::string key;
    std::string value;
};

Pair read_one(std::FILE* file) {
    char key[CFG_KEY_SIZE] = "";
    char value[CFG_VALUE_SIZE] = "";
    const int result = cfg_read(file, key, value);
    // On a skipped or ended line the buffers are not compared, only the result.
    if (result != 0) {
        return Pair{result, "", ""};
    }
    return Pair{result, key, value};
}

} // namespace

// In a key a backslash takes the next character as it is, so "\\=" gives '=' and "\\b" gives 'b'.
// A '#' ends the key, and the rest up to the last '=' is passed over.
TEST(Cfg, Lines) {
    struct Case {
        std::string line;
        Pair expected;
    };
    const std::vector<Case> cases = {
        {"size=32\n", {0, "size", "32"}},
        // Escaped '=' and '#' as keys.
        {"\\==12 34\n", {0, "=", "12 34"}},
        {"\\##word=val\n", {0, "#", "val"}},
        {"a\\\\b=1\n", {0, "a\\b", "1"}},
        {"a\\bc=1\n", {0, "abc", "1"}},
        // The value follows the last '=' and ends at a '#'.
        {"a=b=c\n", {0, "a", "c"}},
        {"key=value # note\n", {0, "key", "value "}},
        {"key#note=v\n", {0, "key", "v"}},
        // Nothing is trimmed, and a carriage return stays in the value.
        {" spaced key = v \n", {0, " spaced key ", " v "}},
        {"key=value\r\n", {0, "key", "value\r"}},
        {"last=line", {0, "last", "line"}},
        // Lines to skip.
        {"# comment=1\n", {1, "", ""}},
        {"a=\n", {1, "", ""}},
        {"a=# nothing\n", {1, "", ""}},
        {"=x\n", {1, "", ""}},
        {"\\=\n", {1, "", ""}},
        {"no pair\n", {1, "", ""}},
        {"key#only\n", {1, "", ""}},
        {"\n", {1, "", ""}},
        // Keys hold at most 31 characters, values at most 95.
        {std::string(31, 'k') + "=v\n", {0, std::string(31, 'k'), "v"}},
        {std::string(32, 'k') + "=v\n", {1, "", ""}},
        {std::string(29, 'k') + "\\==v\n", {0, std::string(29, 'k') + "=", "v"}},
        {"k=" + std::string(95, 'v') + "\n", {0, "k", std::string(95, 'v')}},
        {"k=" + std::string(96, 'v') + "\n", {1, "", ""}},
        {"k=" + std::string(96, 'v'), {1, "", ""}},
        // The line end itself counts: 127 characters fit the line buffer, 128 do not.
        {"k=v#" + std::string(122, 'c') + "\n", {0, "k", "v"}},
        {"k=v#" + std::string(123, 'c') + "\n", {1, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line \"" << c.line << "\"");
        std::string text = c.line;
        const file_ptr file = open_text(text);
        ASSERT_TRUE(file);
        const Pair got = read_one(file.get());
        EXPECT_EQ(got.result, c.expected.result);
        EXPECT_EQ(got.key, c.expected.key);
        EXPECT_EQ(got.value, c.expected.value);
        // A -1 here proves no part of the line was left over for a second read.
        EXPECT_EQ(read_one(file.get()).result, -1);
    }
}

// "note=" and 122 'x' fill exactly 127 characters, so the pair that follows lies past the line
// buffer and must be dropped with the rest of the line.
TEST(Cfg, OverlongLineIsSkippedWholeAndItsTailIsNoLine) {
    // A line of 128 characters and more; past the 127th comes a text that would read as a
    // pair if the line were cut there.
    std::string text = "note=" + std::string(122, 'x') + "tail=evil\nnext=1\n";
    const file_ptr file = open_text(text);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_one(file.get()).result, 1);
    const Pair next = read_one(file.get());
    EXPECT_EQ(next.result, 0);
    EXPECT_EQ(next.key, "next");
    EXPECT_EQ(next.value, "1");
    EXPECT_EQ(read_one(file.get()).result, -1);
}

TEST(Cfg, EmptyFileEndsAtOnce) {
    const file_ptr file(std::fopen(
        (std::string(TRAVIK_SOURCE_DIR) + "/tests/fixtures/data/empty.csv").c_str(), "rb"));
    ASSERT_TRUE(file);
    EXPECT_EQ(read_one(file.get()).result, -1);
}

TEST(Cfg, ReadsAFlatFileToItsEnd) {
    const file_ptr file(std::fopen(
        (std::string(TRAVIK_SOURCE_DIR) + "/tests/fixtures/data/font.cfg").c_str(), "rb"));
    ASSERT_TRUE(file);
    std::vector<std::pair<std::string, std::string>> pairs;
    int skipped = 0;
    // The bound of 100 turns a reader that never reports the end into a failure instead of a hang.
    for (int i = 0; i < 100; ++i) {
        char key[CFG_KEY_SIZE];
        char value[CFG_VALUE_SIZE];
        const int result = cfg_read(file.get(), key, value);
        if (result == -1) {
            break;
        }
        if (result == 1) {
            ++skipped;
        } else {
            pairs.emplace_back(key, value);
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"size", "32"}, {"=", "12 34"}, {"#", "5 6"}, {"A", "10 20"}, {"space key", "1 2 "},
    };
    EXPECT_EQ(pairs, expected);
    // The five pairs and four skipped lines are the content of the font.cfg fixture.
    EXPECT_EQ(skipped, 4);
}
