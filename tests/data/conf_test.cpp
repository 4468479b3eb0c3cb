/*
 * Tests the sectioned reader in conf.h the way a panel loader uses it. conf_goto_marker rewinds
 * and finds a "@name" line. conf_get_type reads the next header line and returns a block type: 4
 * for button, 1 for skybox, 0 for unknown lines, markers and the end. conf_get reads the block's
 * key=value lines up to "}" into caller pointers, pairing each space-separated key=format token of
 * a descriptor with the next pointer argument; the formats used here store two floats, three
 * floats, an anchor code or text. Errors go to standard error, which captured_output collects.
 */
#include "data/conf.h"

#include "math/vec2.h"
#include "math/vec3.h"
#include "support/capture.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::captured_output;

// Closes the stream when file_ptr leaves scope.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

const std::string FIXTURES = std::string(TRAVIK_SOURCE_DIR) + "/tests/fixtures/data/";

// conf_get prints this for descriptor tokens it cannot split into a key and a format.
const char* const BAD_TOKEN = "Error: could not find proper values in the passed string\n";

// A read-only stream over text; the text must outlive it.
file_ptr open_text(std::string& text) {
    // fmemopen reads text in place, without its terminator, so text must outlive the stream.
    return file_ptr(fmemopen(text.data(), text.size(), "r"));
}

// The reported line keeps its own line end, followed by one more.
std::string keypair_error(const std::string& line) {
    return "Error: could not find a proper keypair in " + line + "\n";
}

// The caller variables of a button block, with values that no test line holds.
struct Button {
    // A field still at -9 or -1 after a read shows conf_get did not store to it; name starts
    // zeroed and so reads as empty.
    vec2 pos{-9.0f, -9.0f};
    vec3 colour{-9.0f, -9.0f, -9.0f};
    int anchor = -1;
    std::array<char, CONF_FIELD_SIZE> name{};
};

// The tokens take &pos, &colour, &anchor and name, in this order.
const char* const BUTTON_DESCRIPTOR = "pos=2 colour=3 anchor=a name=s";

struct Block {
    int result;
    std::string errors;
};

Block read_button(std::string& text, Button* b) {
    const file_ptr file = open_text(text);
    // EXPECT rather than ASSERT, since ASSERT only works in a function returning void.
    EXPECT_TRUE(file);
    // Capturing starts after the stream opens and stops right after conf_get, so errors holds only
    // its messages.
    captured_output output;
    const int result =
        conf_get(file.get(), BUTTON_DESCRIPTOR, &b->pos, &b->colour, &b->anchor, b->name.data());
    output.finish();
    return Block{result, output.err};
}

} // namespace

// Going from "@other" back to "@main" shows the search rewinds rather than reading on. "@mai" and
// "main" fail because the whole first word must equal the marker.
TEST(Conf, GotoMarkerRewindsAndMatchesTheFirstWordExactly) {
    const file_ptr file(std::fopen((FIXTURES + "ui.conf").c_str(), "rb"));
    ASSERT_TRUE(file);
    struct Case {
        const char* marker;
        int result;
        int next_type; // the block after the marker line
    };
    const std::vector<Case> cases = {
        {"@main", 0, 4}, {"@other", 0, 4},    {"@main", 0, 4},
        {"@mai", 1, -1}, {"@missing", 1, -1}, {"main", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        EXPECT_EQ(conf_goto_marker(file.get(), c.marker), c.result);
        if (c.result == 0) {
            EXPECT_EQ(conf_get_type(file.get()), c.next_type);
        }
    }
}

// The header word must be "button" or "skybox" followed by a space or the line end, and a carriage
// return counts as a line end. Comments and blank lines before it are skipped, and rest shows that
// the header line, good or bad, is consumed.
TEST(Conf, GetTypeOfLines) {
    struct Case {
        std::string text;
        int result;
        std::string errors;
        std::string rest; // what the next read finds
    };
    const std::vector<Case> cases = {
        {"button {\nname=a\n", 4, "", "name=a\n"},
        {"button\nname=a\n", 4, "", "name=a\n"},
        {"skybox {\n", 1, "", ""},
        {"button\r\n", 4, "", ""},
        {"# comment\n\nbutton {\n", 4, "", ""},
        {"button{\nname=a\n", 0, "Error: unkown line encountered: button{\n\n", "name=a\n"},
        {" button {\n", 0, "Error: unkown line encountered:  button {\n\n", ""},
        {"\r\n", 0, "Error: unkown line encountered: \r\n\n", ""},
        {"label {\n", 0, "Error: unkown line encountered: label {\n\n", ""},
        // A marker line ends the section and is consumed.
        {"@next\nbutton {\n", 0, "", "button {\n"},
        {"", 0, "", ""},
        {"# only a comment\n", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        std::string text = c.text;
        const file_ptr file = open_text(text);
        ASSERT_TRUE(file);
        captured_output output;
        EXPECT_EQ(conf_get_type(file.get()), c.result);
        output.finish();
        EXPECT_EQ(output.err, c.errors);
        char rest[128] = "";
        // At the end of the stream fgets returns null, so rest is cleared to compare as empty.
        if (std::fgets(rest, sizeof rest, file.get()) == nullptr) {
            rest[0] = '\0';
        }
        EXPECT_EQ(std::string(rest), c.rest);
    }
}

TEST(Conf, GetStoresEachKindOfValue) {
    std::string text = "# a comment inside\n"
                       "pos=0.5 -0.25\n"
                       "\n"
                       "colour=1 0.5 0.25\n"
                       "anchor=middle_middle\n"
                       "name=start game\n"
                       "}\n"
                       "button {\n";
    Button b;
    const file_ptr file = open_text(text);
    ASSERT_TRUE(file);
    EXPECT_EQ(conf_get(file.get(), BUTTON_DESCRIPTOR, &b.pos, &b.colour, &b.anchor, b.name.data()),
              0);
    EXPECT_EQ(b.pos.x, 0.5f);
    EXPECT_EQ(b.pos.y, -0.25f);
    // A tolerance of 0 asks for exact components.
    EXPECT_VEC3_NEAR(b.colour, vec3{1.0f, 0.5f, 0.25f}, 0);
    // middle_middle is anchor code 4.
    EXPECT_EQ(b.anchor, 4);
    EXPECT_STREQ(b.name.data(), "start game");
    // The closing line is consumed: the next header follows.
    EXPECT_EQ(conf_get_type(file.get()), 4);
}

TEST(Conf, GetBlockLines) {
    struct Case {
        std::string text;
        int result;
        std::string errors;
        int anchor;
        std::string name;
    };
    // A field holds 63 characters but not 64, for keys as for values.
    const std::string long_value(63, 'n');
    const std::string too_long_value(64, 'n');
    const std::string long_key(64, 'k');
    const std::vector<Case> cases = {
        // A carriage return makes the anchor word unknown but stays in a text value.
        {"anchor=middle_middle\r\n}\n", 0, "", -1, ""},
        {"anchor=middle_middle\n}\n", 0, "", 4, ""},
        {"name=crlf\r\n}\n", 0, "", -1, "crlf\r"},
        // Keys start in the first column: an indented key matches nothing, silently.
        {" name=indented\n}\n", 0, "", -1, ""},
        {"unknown=1\n}\n", 0, "", -1, ""},
        // The last of two lines with the same key wins.
        {"name=first\nname=second\n}\n", 0, "", -1, "second"},
        {"anchor=bottom_right\nanchor=nowhere\n}\n", 0, "", 8, ""},
        // The first '=' splits the line.
        {"name=a=b\n}\n", 0, "", -1, "a=b"},
        // Lines without a proper pair are reported and skipped.
        {"novalue\nname=kept\n}\n", 0, keypair_error("novalue\n"), -1, "kept"},
        {"=x\n}\n", 0, keypair_error("=x\n"), -1, ""},
        {"name=\n}\n", 0, keypair_error("name=\n"), -1, ""},
        // Fields hold at most 63 characters; longer keys or values skip the line.
        {"name=" + long_value + "\n}\n", 0, "", -1, long_value},
        {"name=" + too_long_value + "\n}\n", 0, keypair_error("name=" + too_long_value + "\n"), -1,
         ""},
        {long_key + "=v\n}\n", 0, keypair_error(long_key + "=v\n"), -1, ""},
        // A marker line or the end of the file ends the block with 1.
        {"name=open\n@next\nname=late\n", 1, "", -1, "open"},
        {"name=open\n", 1, "", -1, "open"},
        {"", 1, "", -1, ""},
        {"}\nname=after\n", 0, "", -1, ""},
    };
    // A fresh Button for each case keeps the sentinel checks apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
        std::string text = c.text;
        Button b;
        const Block got = read_button(text, &b);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.errors, c.errors);
        EXPECT_EQ(b.anchor, c.anchor);
        EXPECT_EQ(std::string(b.name.data()), c.name);
    }
}

// "pos" has one of its two numbers and "colour" two of its three, and neither vector is written at
// all, not even in part.
TEST(Conf, GetLeavesVectorsUnchangedWhenNumbersAreMissing) {
    std::string text = "pos=0.5\ncolour=1 2\n}\n";
    Button b;
    const Block got = read_button(text, &b);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(b.pos.x, -9.0f);
    EXPECT_EQ(b.pos.y, -9.0f);
    EXPECT_EQ(b.colour.x, -9.0f);
    EXPECT_EQ(b.colour.z, -9.0f);
}

// "name=" and 122 'x' fill 127 characters, so the report shows only those, and the "name=evil"
// after them must not reach name. The long comment line after it is skipped without a message, and
// top_left gives anchor 0.
TEST(Conf, OverlongLineIsReportedWholeAndItsTailIsNoLine) {
    // Past the 127th character comes a text that would read as a key line of its own if the
    // line were cut there.
    const std::string overlong = "name=" + std::string(122, 'x') + "name=evil\n";
    std::string text = overlong + "# " + std::string(200, 'c') + "\nanchor=top_left\n}\n";
    Button b;
    const Block got = read_button(text, &b);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.errors, keypair_error(overlong.substr(0, 127)));
    EXPECT_STREQ(b.name.data(), "");
    // The long comment is skipped silently; the line after it is read.
    EXPECT_EQ(b.anchor, 0);
}

// "broken" has no '=' and is reported, yet it takes &unused, so the two name=s tokens pair with
// first and second. The value goes only to first, unused keeps 0, and the test expects two reports
// for this descriptor.
TEST(Conf, DescriptorTokensPairWithPointersInOrder) {
    std::string text = "name=kept\nlabel=x\n}\n";
    const file_ptr file = open_text(text);
    ASSERT_TRUE(file);
    int unused = 0;
    std::array<char, CONF_FIELD_SIZE> first{};
    std::array<char, CONF_FIELD_SIZE> second{};
    std::array<char, CONF_FIELD_SIZE> label{};
    captured_output output;
    // A broken token still takes its pointer, and a key named twice goes to the first token.
    EXPECT_EQ(conf_get(file.get(), "broken name=s name=s  label=s", &unused, first.data(),
                       second.data(), label.data()),
              0);
    output.finish();
    EXPECT_EQ(output.err, std::string(BAD_TOKEN) + BAD_TOKEN);
    EXPECT_STREQ(first.data(), "kept");
    EXPECT_STREQ(second.data(), "");
    EXPECT_STREQ(label.data(), "x");
    EXPECT_EQ(unused, 0);
}

// A well-formed token with an unknown format gets its own message, while a missing key, '=' or
// format gives BAD_TOKEN. target stays 7 each time, so the matching "name=v" line stores nothing.
TEST(Conf, DescriptorErrors) {
    struct Case {
        const char* descriptor;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"name=x", "Error: icrementing argument pointer by int*,\t\t\t\tformat \"x\" not known\n"},
        {"name", BAD_TOKEN},
        {"=s", BAD_TOKEN},
        {"name=", BAD_TOKEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        std::string text = "name=v\n}\n";
        const file_ptr file = open_text(text);
        ASSERT_TRUE(file);
        int target = 7;
        captured_output output;
        // The "}" line closes the block, hence 0.
        EXPECT_EQ(conf_get(file.get(), c.descriptor, &target), 0);
        output.finish();
        EXPECT_EQ(output.err, c.errors);
        EXPECT_EQ(target, 7);
    }
}

// Reads every block of the "@main" section of the ui.conf fixture through one descriptor: a button
// named start and a skybox named sky. It then jumps back to "@other" after the section has been
// read to its end.
TEST(Conf, ReadsASectionedFileTheWayAPanelLoaderDoes) {
    const file_ptr file(std::fopen((FIXTURES + "ui.conf").c_str(), "rb"));
    ASSERT_TRUE(file);
    ASSERT_EQ(conf_goto_marker(file.get(), "@main"), 0);
    std::vector<int> types;
    std::vector<std::string> names;
    captured_output output;
    // The bound of ten types stops a reader that never returns 0.
    for (int type = conf_get_type(file.get()); type != 0 && types.size() < 10;
         type = conf_get_type(file.get())) {
        types.push_back(type);
        Button b;
        conf_get(file.get(), BUTTON_DESCRIPTOR, &b.pos, &b.colour, &b.anchor, b.name.data());
        names.emplace_back(b.name.data());
        if (type == 4) {
            EXPECT_EQ(b.pos.x, 0.5f);
            EXPECT_EQ(b.colour.z, 0.25f);
            EXPECT_EQ(b.anchor, 4);
        }
    }
    output.finish();
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(types, (std::vector<int>{4, 1}));
    EXPECT_EQ(names, (std::vector<std::string>{"start", "sky"}));

    ASSERT_EQ(conf_goto_marker(file.get(), "@other"), 0);
    ASSERT_EQ(conf_get_type(file.get()), 4);
    Button b;
    EXPECT_EQ(conf_get(file.get(), BUTTON_DESCRIPTOR, &b.pos, &b.colour, &b.anchor, b.name.data()),
              0);
    EXPECT_STREQ(b.name.data(), "second");
    EXPECT_EQ(b.anchor, 2);
    // The empty line and the next marker end the section.
    EXPECT_EQ(conf_get_type(file.get()), 0);
}

// The nine words map row by row to codes 0 to 8, from top_left to bottom_right. Matching is exact,
// so a capital letter, a trailing space or a carriage return gives no code.
TEST(Conf, Anchors) {
    struct Case {
        const char* word;
        int code;
    };
    const std::vector<Case> cases = {
        {"top_left", 0},
        {"top_middle", 1},
        {"top_right", 2},
        {"middle_left", 3},
        {"middle_middle", 4},
        {"middle_right", 5},
        {"bottom_left", 6},
        {"bottom_middle", 7},
        {"bottom_right", 8},
        {"Middle_middle", -1},
        {"middle_middle ", -1},
        {"middle_middle\r", -1},
        {"top", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // code starts at -1, the value each unknown word must leave in it.
        int code = -1;
        conf_get_anchor(&code, c.word);
        EXPECT_EQ(code, c.code);
    }
}
