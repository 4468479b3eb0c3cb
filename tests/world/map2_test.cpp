/*
 * Drives map2_load through map text written to the test map file and checks what ends up in the
 * prop list: each prop's name, position and unrotated matrix, and the parse errors and loading
 * banner printed on the captured streams. The MapTest fixture clears the prop list before and
 * after each test, and load_text writes the file, loads MAP_TEST and keeps both streams. One
 * table-driven test feeds normalisation, comments, the shared position, keywords and length limits
 * through the same checks. The other tests cover line and character counts, a second map loaded on
 * top of the first, maps absent from the index or the disk, index path limits and statements
 * passed straight to map_interpret.
 */
#include "world/map2.h"

#include "support/vec3_assert.h"
#include "world/prop.h"
#include "world/proplist.h"
#include "world/world_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using world_test::asset_tree;
using world_test::captured_output;
using world_test::count_of;
using world_test::props_in_list;

// Every reported parse error starts with this text, so counting it in the error stream counts the
// rejected statements.
constexpr const char* PARSE_ERROR = "Error: could not parse data around line ";

struct placed {
    std::string name;
    vec3 position;
};

// Compares the list, in the order props_in_list returns it, with the expected names and positions;
// the size is asserted first so a short list stops the check before any index runs past its end.
void expect_props(const std::vector<placed>& expected) {
    std::vector<prop*> props = props_in_list();
    ASSERT_EQ(props.size(), expected.size());
    for (std::size_t i = 0; i < props.size(); i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(props[i]->name.data(), expected[i].name.c_str());
        EXPECT_VEC3_FLOAT_EQ(props[i]->position, expected[i].position);
        // Statements never rotate a prop, "rot" or not.
        for (int e = 0; e < 16; e++) {
            // In a 16-float 4 by 4 matrix the diagonal is at indices 0, 5, 10 and 15, which e % 5
            // == 0 picks out, so this asks for the identity.
            EXPECT_EQ(props[i]->rotation.e[e], e % 5 == 0 ? 1.0f : 0.0f);
        }
    }
}

// The parse errors printed, and each expected one as a prefix of one of them in order.
void expect_parse_errors(const std::string& err, const std::vector<std::string>& expected) {
    // The count must match exactly, so an unexpected extra error fails even when every expected
    // one is found.
    EXPECT_EQ(count_of(err, PARSE_ERROR), static_cast<int>(expected.size())) << err;
    std::size_t from = 0;
    for (const std::string& e : expected) {
        // Each search starts after the end of the previous match, so the expected errors must
        // appear in the listed order; after a 20-character prefix found at 0, the next search
        // begins at 20.
        std::size_t at = err.find(e, from);
        EXPECT_NE(at, std::string::npos) << "missing: " << e << "\nin: " << err;
        if (at != std::string::npos) {
            from = at + e.size();
        }
    }
}

class MapTest : public ::testing::Test {
  protected:
    // Clearing on both sides keeps the props of one test out of the next.
    void SetUp() override { proplist_initialize(); }
    void TearDown() override { proplist_initialize(); }
    // Loads text as the map MAP_TEST; the captured streams are kept in output.
    int load_text(const std::string& text) {
        // map2_load resolves MAP_TEST to this file, as the map_get_path checks below show, so
        // rewriting it changes what the next load reads.
        world_test::write_file("assets/maps/test.map", text);
        captured_output capture;
        int result = map2_load("MAP_TEST");
        capture.finish();
        out = capture.out;
        err = capture.err;
        return result;
    }
    asset_tree assets;
    std::string out;
    std::string err;
};

struct map_case {
    const char* title;
    std::string text;
    std::vector<placed> props;
    std::vector<std::string> errors;
};

std::string padded_statement(const std::string& head, std::size_t length) {
    // length must be at least head.size(); the result is exactly length characters, so the
    // 23-character head below gets 1000 'x' to reach 1023.
    return head + std::string(length - head.size(), 'x');
}

TEST_F(MapTest, StatementsAreNormalisedAndInterpretedOneByOne) {
    REQUIRE_LOADER_GL();
    const std::string name63(63, 'N');
    const std::string name64(64, 'N');
    const map_case cases[] = {
        {"spread over lines with tabs, carriage returns and commas",
         "prop\tBOX\r\n\tpos 1.5, 2, -3\r\n  rot 0, 0, 0 ;\r\nprop CRATE pos 4, 5, 6;\r\n",
         {{"BOX", {1.5f, 2, -3}}, {"CRATE", {4, 5, 6}}},
         {}},
        {"the same on one line",
         "prop BOX pos 1.5 2 -3 rot 0 0 0; prop CRATE pos 4 5 6;",
         {{"BOX", {1.5f, 2, -3}}, {"CRATE", {4, 5, 6}}},
         {}},
        {"commas with spaces on both sides leave a number as a parameter",
         "prop BOX pos 1 , 2 , 3;\nprop CRATE;",
         {{"CRATE", {1, 2, 3}}},
         {"Error: could not parse data around line 0: prop BOX pos 1  2  3\n"}},
        {"comments",
         "// a map\nprop BOX pos 1 1 1; /* a block\ncomment */ prop CRATE pos 2 2 2;\n"
         "prop ROCK pos 3 3 3 // on its line\n;\n// the end without a line feed",
         {{"BOX", {1, 1, 1}}, {"CRATE", {2, 2, 2}}, {"ROCK", {3, 3, 3}}},
         {}},
        {"a line comment hides what is written after it on its line",
         "prop BOX pos 1 1 1;\n// prop CRATE pos 2 2 2;",
         {{"BOX", {1, 1, 1}}},
         {}},
        {"two semicolons make an empty statement",
         "prop BOX pos 0 0 0;;",
         {{"BOX", {0, 0, 0}}},
         {"Error: could not parse data around line 0: \n"}},
        {"the position is shared with the statements that follow",
         "prop BOX pos 4 0 2;\nprop CRATE;",
         {{"BOX", {4, 0, 2}}, {"CRATE", {4, 0, 2}}},
         {}},
        {"rot before pos", "prop BOX rot 9 9 9 pos 1 2 3;", {{"BOX", {1, 2, 3}}}, {}},
        {"a pos with two numbers",
         "prop BOX pos 0 0 0;\n\nprop CRATE pos 1 2;\n",
         {{"BOX", {0, 0, 0}}},
         {"Error: could not parse data around line 2: prop CRATE pos 1 2\n"}},
        {"light statements are accepted whatever they hold",
         "light SUN pos x y;\nlight;\nprop BOX pos 1 0 0;",
         {{"BOX", {1, 0, 0}}},
         {}},
        {"an unknown keyword is rejected but its pos is read",
         "prop BOX pos 0 0 0;\nlamp BOX pos 5 5 5;\nprop CRATE;",
         {{"BOX", {0, 0, 0}}, {"CRATE", {5, 5, 5}}},
         {"Error: could not parse data around line 1: lamp BOX pos 5 5 5\n"}},
        {"col, scale and script end the parameters",
         "prop BOX pos 1 2 3 scale what ever; prop CRATE pos 2 2 2 col 1; prop ROCK script x;",
         {{"BOX", {1, 2, 3}}, {"CRATE", {2, 2, 2}}, {"ROCK", {2, 2, 2}}},
         {}},
        {"unknown parameters and missing names are rejected",
         "prop BOX pos 0 0 0 spin 4;\nprop;\nprop ;\nskybox pos 1 1 1;",
         {},
         {"Error: could not parse data around line 0: prop BOX pos 0 0 0 spin 4\n",
          "Error: could not parse data around line 1: prop\n",
          "Error: could not parse data around line 2: prop \n",
          "Error: could not parse data around line 3: skybox pos 1 1 1\n"}},
        {"a statement of 1023 characters is read",
         padded_statement("prop BOX pos 3 3 3 col ", 1023) + ";",
         {{"BOX", {3, 3, 3}}},
         {}},
        {"a longer statement is rejected whole, and reading goes on",
         padded_statement("prop BOX pos 3 3 3 col ", 1024) + ";\nprop CRATE pos 4 4 4;",
         {{"CRATE", {4, 4, 4}}},
         {"Error: could not parse data around line 0: prop BOX pos 3 3 3 col xxx"}},
        {"words of 63 characters are read, longer ones rejected",
         "prop " + name63 + " pos 1 1 1;\nprop " + name64 + " pos 2 2 2;\n" + name64 +
             " BOX;\nprop BOX " + std::string(64, 'p') + " 1 1 1;",
         {{name63, {1, 1, 1}}},
         {"Error: could not parse data around line 1: prop NNN",
          "Error: could not parse data around line 2: NNN",
          "Error: could not parse data around line 3: prop BOX ppp"}},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.title);
        // The list is cleared for each case but the shared position is not; every case that places
        // a prop without a pos follows a statement in the same text that sets one.
        proplist_initialize();
        EXPECT_EQ(load_text(c.text), 0);
        // A size mismatch inside the helper ends the whole test here, not only this case.
        ASSERT_NO_FATAL_FAILURE(expect_props(c.props));
        expect_parse_errors(err, c.errors);
        EXPECT_NE(out.find("---loading MAP_TEST---\n"), std::string::npos);
    }
}

TEST_F(MapTest, ReadingReportsItsLinesAndCharacters) {
    REQUIRE_LOADER_GL();
    // Line feeds inside comments and the one ending a line comment are not counted, nor
    // are the bytes a comment skips.
    ASSERT_EQ(load_text("prop BOX;\n// c\nprop CRATE;\n/*\n\n*/"), 0);
    // The two counted line feeds are the ones ending the BOX and CRATE lines.
    EXPECT_NE(out.find("finished reading map: 2 lines, 26 characters\n"), std::string::npos) << out;
}

TEST_F(MapTest, MapsAddToTheWorldAndShareThePosition) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(load_text("prop BOX pos 4 4 4;"), 0);
    world_test::write_file("assets/maps/other.map", "prop CRATE;");
    // The second load does not clear the list: CRATE joins BOX and, having no pos, takes the 4 4 4
    // left by the first map.
    ASSERT_EQ(map2_load("MAP_OTHER"), 0);
    ASSERT_NO_FATAL_FAILURE(expect_props({{"BOX", {4, 4, 4}}, {"CRATE", {4, 4, 4}}}));
    // The path follows the latest map loaded.
    EXPECT_STREQ(map_get_path(), "assets/maps/other.map");
}

TEST_F(MapTest, MapsThatCannotBeFoundOrOpenedLoadNothing) {
    REQUIRE_LOADER_GL();
    ASSERT_EQ(load_text("prop BOX pos 0 0 0;"), 0);
    {
        captured_output output;
        // A name the index lacks fails before the loading banner is printed and leaves the
        // previous path in place.
        EXPECT_EQ(map2_load("NOPE"), -1);
        output.finish();
        EXPECT_NE(output.err.find("Error: could not find info on the map NOPE\n"),
                  std::string::npos);
        EXPECT_EQ(output.out.find("---loading"), std::string::npos);
        EXPECT_STREQ(map_get_path(), "assets/maps/test.map");
    }
    {
        captured_output output;
        // A name found in the index whose file is absent prints the banner, then the system's
        // reason for the failed open, and still returns -1.
        EXPECT_EQ(map2_load("MAP_NO_FILE"), -1);
        output.finish();
        EXPECT_NE(output.out.find("---loading MAP_NO_FILE---\n"), std::string::npos);
        EXPECT_NE(
            output.err.find("Error: could not open the map file: No such file or directory\n"),
            std::string::npos)
            << output.err;
        // The path is taken as soon as the map is found in the index.
        EXPECT_STREQ(map_get_path(), "assets/maps/nowhere.map");
    }
    // Neither failed load removed the BOX placed by the first.
    ASSERT_NO_FATAL_FAILURE(expect_props({{"BOX", {0, 0, 0}}}));
}

TEST_F(MapTest, IndexPathsLongerThan503CharactersAreRefused) {
    REQUIRE_LOADER_GL();
    // 7 + 496 = 503 characters, the longest path the index accepts; too_long is 504.
    std::string longest = "assets/" + std::string(496, 'd');
    std::string too_long = longest + "e";
    ASSERT_EQ(longest.size(), 503u);
    std::string index = world_test::read_file("assets/maps_index.csv");
    // Rows follow the index's name;id;path layout: L gets the 504-character path and M the
    // 503-character one.
    index += "L;0;" + too_long + "\nM;0;" + longest + "\n";
    world_test::write_file("assets/maps_index.csv", index);
    ASSERT_EQ(load_text("prop BOX pos 0 0 0;"), 0);

    captured_output output;
    EXPECT_EQ(map2_load("L"), -1);
    // The refused path leaves the current one unchanged.
    EXPECT_STREQ(map_get_path(), "assets/maps/test.map");
    EXPECT_EQ(map2_load("M"), -1);
    output.finish();
    EXPECT_NE(output.err.find("Error: the maps index holds no usable path for the map L\n"),
              std::string::npos);
    // The longest path is taken; only the system refuses it, its one name being that long.
    EXPECT_EQ(std::string(map_get_path()), longest);
    EXPECT_NE(output.err.find("Error: could not open the map file: File name too long\n"),
              std::string::npos)
        << output.err;
}

TEST_F(MapTest, ConsoleStatementsAreInterpretedAsTyped) {
    REQUIRE_LOADER_GL();
    captured_output output;
    // The second argument is the line number quoted in errors; this statement places BOX and sets
    // the position to 1 2 3.
    map_interpret("prop BOX pos 1 2 3", 0, 0);
    // Typed text is not normalised: commas stay and stop the numbers.
    map_interpret("prop CRATE pos 7, 8, 9", 0, 0);
    // Leading spaces are accepted, and CRATE lands at the 1 2 3 left by BOX because the rejected
    // comma statement before it moved nothing.
    map_interpret("  prop CRATE", 5, 0);
    // Any text is bounded: long junk, long runs of spaces, long parameter lists.
    map_interpret(std::string(5000, 'a').c_str(), 0, 0);
    map_interpret(std::string(5000, ' ').c_str(), 0, 0);
    std::string many = "prop ROCK";
    for (int i = 0; i < 500; i++) {
        many += " pos 1 2 3";
    }
    // Five hundred pos parameters in one statement are read without an error, leaving ROCK at 1 2
    // 3.
    map_interpret(many.c_str(), 0, 0);
    output.finish();
    ASSERT_NO_FATAL_FAILURE(
        expect_props({{"BOX", {1, 2, 3}}, {"CRATE", {1, 2, 3}}, {"ROCK", {1, 2, 3}}}));
    // Exactly three errors: the comma statement, the run of 'a' characters and the run of spaces,
    // which is reported as an empty statement.
    expect_parse_errors(output.err, {"Error: could not parse data around line 0: prop CRATE pos 7, "
                                     "8, 9\n",
                                     "Error: could not parse data around line 0: aaaa",
                                     "Error: could not parse data around line 0: \n"});
}

} // namespace
