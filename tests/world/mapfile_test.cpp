/*
 * Tests the map reader on its own. mapfile_parse turns one statement into a placement while moving
 * a cursor that later statements share, and mapfile_find looks a map name up in a maps index
 * written by the fixture. mapfile_read opens a map file and hands each placement to a callback,
 * and mapfile_tokenize splits a file into normalised statements with the line each ended on.
 * Errors are checked through the captured streams, and placements by collecting them in a vector
 * passed as the callback's context.
 */
#include "world/mapfile.h"

#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/vec3_assert.h"
#include "world/prop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The map reader without GL: the game's placing through the loader is covered by map2_test,
// which reads the same statements.

namespace {

using fixture::captured_output;

constexpr vec3 ORIGIN{0, 0, 0};

struct parse_case {
    const char* statement;
    vec3 pos_before;
    int result;
    int type;         // of a placement
    const char* name; // of a placement
    vec3 pos_after;
    vec3 rot_after;
    const char* error;
};

TEST(MapfileParse, StatementsPlaceAndMoveTheSharedPosition) {
    // A name of MAPFILE_WORD_SIZE characters, which the parser rejects; only the prefix of its
    // error is compared.
    const std::string long_name = "prop " + std::string(MAPFILE_WORD_SIZE, 'N');
    // rot moves only the cursor's rotation. col ends reading, so CRATE stays at 7 7 7 and its pos
    // 9 9 9 is never seen. light returns MAPFILE_NOTHING without reading its pos, while the lamp
    // and spin statements are rejected after their pos has moved the cursor, and a pos of two
    // numbers moves nothing.
    const parse_case cases[] = {
        {"prop BOX pos 1.5 2 -3", ORIGIN, MAPFILE_PLACES, PROP_TYPE_MAP_PROP, "BOX",
         vec3{1.5f, 2, -3}, ORIGIN, ""},
        {"skybox SKY", vec3{4, 5, 6}, MAPFILE_PLACES, PROP_TYPE_SKYBOX, "SKY", vec3{4, 5, 6},
         ORIGIN, ""},
        {"player ME rot 0 90 0 pos 0 10 0", ORIGIN, MAPFILE_PLACES, PROP_TYPE_PLAYER, "ME",
         vec3{0, 10, 0}, vec3{0, 90, 0}, ""},
        {"  prop CRATE col 1 2 3 pos 9 9 9", vec3{7, 7, 7}, MAPFILE_PLACES, PROP_TYPE_MAP_PROP,
         "CRATE", vec3{7, 7, 7}, ORIGIN, ""},
        {"light SUN pos 1 2 3", vec3{7, 7, 7}, MAPFILE_NOTHING, 0, "", vec3{7, 7, 7}, ORIGIN, ""},
        {"lamp X pos 5 5 5", ORIGIN, MAPFILE_MALFORMED, 0, "", vec3{5, 5, 5}, ORIGIN,
         "Error: could not parse data around line 3: lamp X pos 5 5 5\n"},
        {"prop BOX pos 1 2", vec3{7, 7, 7}, MAPFILE_MALFORMED, 0, "", vec3{7, 7, 7}, ORIGIN,
         "Error: could not parse data around line 3: prop BOX pos 1 2\n"},
        {"prop BOX pos 8 8 8 spin 4", ORIGIN, MAPFILE_MALFORMED, 0, "", vec3{8, 8, 8}, ORIGIN,
         "Error: could not parse data around line 3: prop BOX pos 8 8 8 spin 4\n"},
        {"prop", ORIGIN, MAPFILE_MALFORMED, 0, "", ORIGIN, ORIGIN,
         "Error: could not parse data around line 3: prop\n"},
        {long_name.c_str(), ORIGIN, MAPFILE_MALFORMED, 0, "", ORIGIN, ORIGIN,
         "Error: could not parse data around line 3: "},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.statement);
        // The rotation starts at the origin in every case, so only the player case shows rot being
        // read.
        mapfile_cursor cursor{c.pos_before, ORIGIN};
        mapfile_placement placement{};
        captured_output output;
        // 3 is the line number the errors quote.
        const int result = mapfile_parse(c.statement, 3, &cursor, &placement);
        output.finish();
        EXPECT_EQ(result, c.result);
        EXPECT_VEC3_NEAR(cursor.pos, c.pos_after, 0);
        EXPECT_VEC3_NEAR(cursor.rot, c.rot_after, 0);
        // The error is compared as a prefix so the long-name case needs only its opening words;
        // the next line makes an empty expectation demand empty output, which a prefix check alone
        // would let through.
        EXPECT_EQ(output.err.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(output.err.empty(), std::string(c.error).empty()) << output.err;
        if (result == MAPFILE_PLACES) {
            EXPECT_EQ(placement.type, c.type);
            EXPECT_STREQ(placement.name.data(), c.name);
            // A placement takes the cursor's position after the statement, which is why pos_after
            // serves for both.
            EXPECT_VEC3_NEAR(placement.position, c.pos_after, 0);
        }
    }
}

struct MapfileTest : testing::Test {
    fixture::dir dir;
    void SetUp() override {
        // Rows are name;id;path under a header row. L's path is one character over
        // MAPFILE_PATH_MAX_LENGTH and MAP_EMPTY has none, so both are found yet refused;
        // MAP_GONE's file is never written.
        dir.write("assets/maps_index.csv", "name;id;path\n"
                                           "MAP_A;0;assets/maps/a.map\n"
                                           "MAP_B;1;assets/maps/b.map\n"
                                           "MAP_GONE;2;assets/maps/gone.map\n"
                                           "L;3;" +
                                               std::string(MAPFILE_PATH_MAX_LENGTH + 1, 'p') +
                                               "\nMAP_EMPTY;4;\n");
    }
};

TEST_F(MapfileTest, TheIndexGivesTheMapsPath) {
    struct {
        const char* name;
        int result;
        const char* path;
        const char* error;
    } const cases[] = {
        {"MAP_A", 0, "assets/maps/a.map", ""},
        {"MAP_NONE", -1, "as before",
         "Error: no match was found\nError: could not find info on the map MAP_NONE\n"},
        {"L", -1, "as before", "Error: the maps index holds no usable path for the map L\n"},
        {"MAP_EMPTY", -1, "as before",
         "Error: the maps index holds no usable path for the map MAP_EMPTY\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mapfile_path path{};
        // The path is filled beforehand so a failing lookup is seen to leave it untouched.
        std::snprintf(path.data(), path.size(), "%s", "as before");
        captured_output output;
        EXPECT_EQ(mapfile_find(c.name, &path), c.result);
        output.finish();
        EXPECT_STREQ(path.data(), c.path);
        EXPECT_EQ(output.err, c.error);
    }
}

struct read_placement {
    int type;
    std::string name;
    vec3 position;
};

// Callback for mapfile_read: context is the vector of read placements, and the name is copied into
// a std::string so the vector does not depend on the placement's buffer.
void keep_placement(const mapfile_placement& p, void* context) {
    static_cast<std::vector<read_placement>*>(context)->push_back(
        {p.type, p.name.data(), p.position});
}

void expect_placements(const std::vector<read_placement>& got,
                       const std::vector<read_placement>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(got[i].type, expected[i].type);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_VEC3_NEAR(got[i].position, expected[i].position, 0);
    }
}

// The caller owns the position: a second map read with the same cursor starts where the first
// one left it.
TEST_F(MapfileTest, ReadingHandsOnThePlacementsInOrder) {
    // In a.map, light gives no placement, A takes ME's 0 10 0, B's commas are stripped so its pos
    // reads 1 2 3, S takes that position, and NEVER ends without a ';'.
    dir.write("assets/maps/a.map", "// a map\nplayer ME pos 0 10 0;\nlight sun;\nprop A;\n"
                                   "prop B pos 1, 2, 3; /* the sky */ skybox S;\nprop NEVER");
    dir.write("assets/maps/b.map", "prop C;");
    mapfile_cursor cursor{};
    std::vector<read_placement> placements;
    captured_output output;
    EXPECT_EQ(mapfile_read("MAP_A", "assets/maps/a.map", &cursor, keep_placement, &placements), 0);
    // b.map is read with the same cursor, so C starts at the 1 2 3 that a.map left.
    EXPECT_EQ(mapfile_read("MAP_B", "assets/maps/b.map", &cursor, keep_placement, &placements), 0);
    output.finish();
    expect_placements(placements, {{PROP_TYPE_PLAYER, "ME", {0, 10, 0}},
                                   {PROP_TYPE_MAP_PROP, "A", {0, 10, 0}},
                                   {PROP_TYPE_MAP_PROP, "B", {1, 2, 3}},
                                   {PROP_TYPE_SKYBOX, "S", {1, 2, 3}},
                                   {PROP_TYPE_MAP_PROP, "C", {1, 2, 3}}});
    EXPECT_NE(output.out.find("---loading MAP_A---\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("---loading MAP_B---\n"), std::string::npos) << output.out;
    // The last statement lacks its ';' and is never read.
    EXPECT_EQ(output.err, "");
}

TEST_F(MapfileTest, AFileThatCannotBeOpenedPlacesNothing) {
    mapfile_cursor cursor{};
    std::vector<read_placement> placements;
    captured_output output;
    EXPECT_EQ(
        mapfile_read("MAP_GONE", "assets/maps/gone.map", &cursor, keep_placement, &placements), -1);
    output.finish();
    EXPECT_TRUE(placements.empty());
    EXPECT_EQ(output.err, "Error: could not open the map file: No such file or directory\n");
}

TEST(MapfileTokenize, StatementsAreNormalisedAndOverlongOnesReported) {
    const std::string overlong = "prop " + std::string(MAPFILE_STATEMENT_SIZE, 'x');
    // The overlong statement is "prop " plus MAPFILE_STATEMENT_SIZE characters, more than one
    // statement may hold; the ';' inside the line comment ends nothing.
    const std::string text = "prop\tBOX\r\n  pos 1, 2, 3 ;\n// gone;\n" + overlong + ";prop C;";
    // tmpfile gives an unnamed file removed when the deleter calls fclose, and rewind returns to
    // the first byte after writing so the tokenizer reads the whole text.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), std::fclose);
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f.get());
    std::rewind(f.get());
    struct statement {
        std::string text;
        int line;
    };
    std::vector<statement> statements;
    captured_output output;
    mapfile_tokenize(
        f.get(),
        [](const char* s, int line, void* context) {
            static_cast<std::vector<statement>*>(context)->push_back({s, line});
        },
        &statements);
    output.finish();
    ASSERT_EQ(statements.size(), 2u);
    // The tab, the carriage return, line feed and indent each collapse to one space and commas
    // vanish, but the space before ';' stays.
    EXPECT_EQ(statements[0].text, "prop BOX pos 1 2 3 ");
    // One line feed precedes this statement's ';'.
    EXPECT_EQ(statements[0].line, 1);
    EXPECT_EQ(statements[1].text, "prop C");
    EXPECT_EQ(output.err.rfind("Error: could not parse data around line 2: prop xxx", 0), 0u)
        << output.err;
}

} // namespace
