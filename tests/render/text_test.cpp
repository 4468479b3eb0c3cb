/*
 * Tests the text table: text_initialize reads the font description named in the fonts index,
 * builds one six-vertex quad per accepted glyph line in a vertex buffer, and loads the font
 * texture and shader program. text_new then takes a free slot out of TEXT_SLOTS, keeps the colour
 * divided by 255, puts the scale and position in a matrix, and stores each character as the first
 * vertex of its quad. The fixture gives each test a fresh asset tree and an initialised table;
 * tests that rewrite a font or index file call init_quietly again, which rebuilds the font and
 * empties the table. Further cases cover bad or inactive slots, length limits, buffer contents and
 * each way initialisation can fail.
 */
#include "render/text.h"

#include "render/render_assets.h"
#include "resources/texture.h"
#include "support/gl_context.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace render_test;

// Colours are passed on the 0-255 scale; this is white.
constexpr vec3 WHITE = {255.0f, 255.0f, 255.0f};
// Same scale as a HUD chat line.
constexpr vec3 LINE_SCALE = {3.0f, 6.5f, 3.0f};

// First vertex of the fixture font's quad for c.
int32_t quad_of(char c) {
    // Each glyph line takes six vertices, and the fixture font describes its characters in order
    // from FONT_FIRST_CHAR, so the k-th character's quad starts at 6k; the unsigned cast keeps
    // bytes above 127 positive.
    return 6 * (static_cast<unsigned char>(c) - FONT_FIRST_CHAR);
}

std::vector<int32_t> glyphs_of(int slot) {
    const text& t = text_at(slot);
    // Only the first length entries are in use; glyphs has room for more.
    return std::vector<int32_t>(t.glyphs.begin(), t.glyphs.begin() + t.length);
}

class TextTest : public ::testing::Test {
  protected:
    asset_tree tree;

    void SetUp() override {
        REQUIRE_GL();
        init_render_state();
        ASSERT_EQ(init_quietly(), 0);
    }

    // Rebuilds the font from the current tree; the table starts empty again.
    static int init_quietly() {
        captured_output quiet;
        return text_initialize();
    }

    static int make(const char* s, vec3 scale = LINE_SCALE) {
        // Position and colour are fixed so that the tests vary only the string and the scale.
        return text_new(vec3{-0.5f, 0.25f, 0.0f}, WHITE, scale, s);
    }
};

TEST_F(TextTest, CharactersMapToTheQuadsOfTheirGlyphLines) {
    const int slot = make("A=#\\ ~");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(glyphs_of(slot), (std::vector<int32_t>{quad_of('A'), quad_of('='), quad_of('#'),
                                                     quad_of('\\'), quad_of(' '), quad_of('~')}));
}

TEST_F(TextTest, UndescribedCharactersUseTheFirstQuad) {
    // Tab and the bytes 200 and 255 have no description, so each one maps to vertex 0.
    const char undescribed[] = {'A', '\t', static_cast<char>(200), static_cast<char>(255), '\0'};
    const int slot = make(undescribed);
    EXPECT_EQ(glyphs_of(slot), (std::vector<int32_t>{quad_of('A'), 0, 0, 0}));
}

TEST_F(TextTest, LaterDescriptionWinsAndSkippedLinesTakeNoQuad) {
    // A is quad 0; the comment line, the line without '=' and the line with an empty name take no
    // quad; B is quad 1; the second A is quad 2. So A starts at vertex 12 and B at 6.
    tree.write("assets/font.cfg", "A=0 0 0 0 0 0 0 0\n"
                                  "# a comment\n"
                                  "no separator here\n"
                                  "=1 1 1 1 1 1 1 1\n"
                                  "B=0 0 0 0 0 0 0 0\n"
                                  "A=1 1 1 1 1 1 1 1\n");
    ASSERT_EQ(init_quietly(), 0);
    const int slot = make("ABC");
    // A: third glyph line; B: second; C: not described.
    EXPECT_EQ(glyphs_of(slot), (std::vector<int32_t>{12, 6, 0}));
}

TEST_F(TextTest, NewTextTakesTheLowestFreeSlotWithItsSettings) {
    const vec3 position{0.74f, 0.96f, 0.0f};
    // Red 255, 66, 73 is stored divided by 255.
    const int slot = text_new(position, vec3{255.0f, 66.0f, 73.0f}, vec3{5.0f, 9.0f, 5.0f}, "ab");
    ASSERT_EQ(slot, 0);
    const text& t = text_at(slot);
    EXPECT_EQ(t.active, 1);
    EXPECT_EQ(t.length, 2u);
    EXPECT_VEC3_FLOAT_EQ(t.color, vec3{1.0f, 66.0f / 255.0f, 73.0f / 255.0f});
    EXPECT_EQ(t.position.x, position.x);
    EXPECT_EQ(t.position.y, position.y);
    // Column-major: the scale sits on the diagonal and the position in e[12] and e[13].
    const std::array<float, 16> expected = {5, 0, 0, 0, 0, 9, 0, 0, 0, 0, 5, 0, 0.74f, 0.96f, 0, 1};
    EXPECT_EQ(t.matrix.e, expected);
    EXPECT_NE(t.shprogram, nullptr);
    EXPECT_NE(t.texture, nullptr);
    EXPECT_NE(t.vao, 0u);
    EXPECT_NE(t.vbo, 0u);
    // Slot 0 is taken, so the next text gets slot 1.
    EXPECT_EQ(make("c"), 1);
}

TEST_F(TextTest, AdvanceIsTheScaledGlyphWidth) {
    struct scale_case {
        float scale_x;
        float advance;
    };
    const std::array<scale_case, 4> cases = {
        {{3.0f, 0.015f}, {5.0f, 0.025f}, {10.0f, 0.05f}, {1.0f, 0.005f}}};
    for (const scale_case& c : cases) {
        const int slot = make("x", vec3{c.scale_x, 6.5f, 3.0f});
        ASSERT_GE(slot, 0);
        EXPECT_FLOAT_EQ(text_at(slot).advance, c.advance) << "scale " << c.scale_x;
    }
}

TEST_F(TextTest, EmptyOrNullStringGivesAnEmptyText) {
    const int empty = make("");
    // nullptr is accepted and gives the same empty, active text as "".
    const int null = make(nullptr);
    ASSERT_GE(empty, 0);
    ASSERT_GE(null, 0);
    EXPECT_EQ(text_at(empty).length, 0u);
    EXPECT_EQ(text_at(null).length, 0u);
    EXPECT_EQ(text_at(empty).active, 1);
}

TEST_F(TextTest, SixtyFifthTextGetsNoSlotAndNoSlotMeansNothing) {
    // Filling every slot returns 0, 1, 2 and so on; the next request then returns -1.
    for (int i = 0; i < TEXT_SLOTS; ++i) {
        ASSERT_EQ(make("ab"), i);
    }
    EXPECT_EQ(make("ab"), -1);

    // The whole table is copied before the calls, so a write through any out-of-range slot shows
    // up as a difference.
    const text_table before = *text_get_pointer();
    for (int slot : {-1, TEXT_SLOTS, 1000, -7}) {
        text_update(slot, "changed");
        text_append_char(slot, 'x');
        text_remove_chars(slot, 1);
        text_empty(slot);
        text_reset_pos(slot, vec3{0.5f, 0.5f, 0.0f});
        text_move(slot, vec3{0.5f, 0.5f, 0.0f});
        text_color(slot, vec3{0.0f, 0.0f, 0.0f});
    }
    const text_table& after = *text_get_pointer();
    for (int i = 0; i < TEXT_SLOTS; ++i) {
        EXPECT_EQ(after[i].length, before[i].length) << i;
        EXPECT_EQ(after[i].position.x, before[i].position.x) << i;
        EXPECT_EQ(after[i].color.x, before[i].color.x) << i;
        EXPECT_EQ(after[i].matrix.e, before[i].matrix.e) << i;
    }
}

TEST_F(TextTest, UnusedSlotIsLeftAlone) {
    // Slot 5 was never handed out by text_new, so writes to it are expected to be ignored and it
    // stays inactive and empty.
    text_update(5, "abc");
    text_append_char(5, 'a');
    EXPECT_EQ(text_at(5).active, 0);
    EXPECT_EQ(text_at(5).length, 0u);
}

TEST_F(TextTest, MoveAddsToPositionAndTranslation) {
    const int slot = text_new(vec3{-0.99f, -0.91f, 0.0f}, WHITE, LINE_SCALE, "hi");
    // Two moves of 0.06 from -0.91 reach -0.79; each move shifts the stored position and the
    // matrix translation together.
    text_move(slot, vec3{0.0f, 0.06f, 0.0f});
    text_move(slot, vec3{0.0f, 0.06f, 0.0f});
    const text& t = text_at(slot);
    EXPECT_NEAR(t.position.y, -0.79f, 1e-6);
    EXPECT_EQ(t.position.x, -0.99f);
    EXPECT_EQ(t.matrix.e[13], t.position.y);
    EXPECT_EQ(t.matrix.e[12], -0.99f);
    // The scale stays on the diagonal.
    EXPECT_EQ(t.matrix.e[0], 3.0f);
    EXPECT_EQ(t.matrix.e[5], 6.5f);
}

TEST_F(TextTest, ResetPosSetsPositionAndTranslation) {
    const int slot = make("hi");
    // reset_pos replaces the position instead of adding to it, so the earlier move leaves no
    // trace.
    text_move(slot, vec3{0.3f, 0.3f, 0.0f});
    text_reset_pos(slot, vec3{-0.99f, -0.91f, 0.0f});
    const text& t = text_at(slot);
    EXPECT_EQ(t.position.x, -0.99f);
    EXPECT_EQ(t.position.y, -0.91f);
    EXPECT_EQ(t.matrix.e[12], -0.99f);
    EXPECT_EQ(t.matrix.e[13], -0.91f);
    EXPECT_EQ(t.matrix.e[0], 3.0f);
}

TEST_F(TextTest, ColorIsTakenOnTheByteScale) {
    const int slot = make("hi");
    text_color(slot, vec3{255.0f, 66.0f, 73.0f});
    EXPECT_FLOAT_EQ(text_at(slot).color.x, 1.0f);
    // 66/255 ≈ 0.259 and 73/255 ≈ 0.286.
    EXPECT_NEAR(text_at(slot).color.y, 0.259f, 1e-3);
    EXPECT_NEAR(text_at(slot).color.z, 0.286f, 1e-3);
}

TEST_F(TextTest, StringsAreCutAt256Characters) {
    const std::string long_a(300, 'a');
    const int slot = make(long_a.c_str());
    // Strings are cut to 256 characters both by text_new and by text_update; a shorter update then
    // replaces the whole string.
    EXPECT_EQ(text_at(slot).length, 256u);
    EXPECT_EQ(text_string(slot), std::string(256, 'a'));

    const std::string long_b(257, 'b');
    text_update(slot, long_b.c_str());
    EXPECT_EQ(text_string(slot), std::string(256, 'b'));

    text_update(slot, "short");
    EXPECT_EQ(text_string(slot), "short");
}

TEST_F(TextTest, AppendStopsAtAFullText) {
    const std::string almost(255, 'a');
    const int slot = make(almost.c_str());
    // 255 + 1 characters fill the text; a further append is dropped, so the last glyph stays 'z'.
    text_append_char(slot, 'z');
    EXPECT_EQ(text_at(slot).length, 256u);
    EXPECT_EQ(text_at(slot).glyphs[255], quad_of('z'));
    text_append_char(slot, 'y');
    EXPECT_EQ(text_at(slot).length, 256u);
    EXPECT_EQ(text_at(slot).glyphs[255], quad_of('z'));

    const int empty = make("");
    text_append_char(empty, '#');
    // An undescribed byte still takes a place when appended, at vertex 0.
    text_append_char(empty, static_cast<char>(230));
    EXPECT_EQ(glyphs_of(empty), (std::vector<int32_t>{quad_of('#'), 0}));
}

TEST_F(TextTest, RemoveNeverGoesBelowEmpty) {
    struct remove_case {
        int count;
        std::string left;
    };
    const std::array<remove_case, 5> cases = {
        {{2, "abc"}, {5, ""}, {9, ""}, {0, "abcde"}, {-3, "abcde"}}};
    for (const remove_case& c : cases) {
        const int slot = make("abcde");
        text_remove_chars(slot, c.count);
        EXPECT_EQ(text_string(slot), c.left) << "count " << c.count;
        // A following append lands right after what is left.
        text_append_char(slot, 'z');
        EXPECT_EQ(text_string(slot), c.left + "z") << "count " << c.count;
    }
    const int slot = make("abc");
    text_empty(slot);
    EXPECT_EQ(text_at(slot).length, 0u);
}

TEST_F(TextTest, GlyphBufferHoldsOneQuadPerGlyphLine) {
    // The '\\#' line describes '#', since a line starting with '#' is a comment; 'a' is quad 0 and
    // '#' is quad 1 at vertex 6.
    tree.write("assets/font.cfg", "a=0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n"
                                  "\\#=0.15 0.25 0.35 0.45 0.55 0.65 0.75 0.85\n");
    ASSERT_EQ(init_quietly(), 0);
    const int slot = make("#a");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(glyphs_of(slot), (std::vector<int32_t>{6, 0}));

    // Corners: x, y of the quad table with the line's (u, v) pairs in the order top-left,
    // top-right, bottom-left, bottom-right.
    auto quad = [](std::array<float, 8> uv) {
        const float tl_u = uv[0], tl_v = uv[1], tr_u = uv[2], tr_v = uv[3];
        const float bl_u = uv[4], bl_v = uv[5], br_u = uv[6], br_v = uv[7];
        // Two triangles, BR-TL-BL and BR-TR-TL, five floats per vertex: x of ±0.0025, y of ±0.005,
        // z of 0, then u and v.
        return std::vector<float>{
            0.0025f,  -0.005f, 0, br_u, br_v, //
            -0.0025f, 0.005f,  0, tl_u, tl_v, //
            -0.0025f, -0.005f, 0, bl_u, bl_v, //
            0.0025f,  -0.005f, 0, br_u, br_v, //
            0.0025f,  0.005f,  0, tr_u, tr_v, //
            -0.0025f, 0.005f,  0, tl_u, tl_v,
        };
    };
    std::vector<float> expected = quad({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    const std::vector<float> second =
        quad({0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f, 0.85f});
    expected.insert(expected.end(), second.begin(), second.end());

    glBindBuffer(GL_ARRAY_BUFFER, text_at(slot).vbo);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // Two glyph lines × 6 vertices × 5 floats = 60 floats.
    ASSERT_EQ(size, static_cast<GLint>(expected.size() * sizeof(float)));
    std::vector<float> stored(expected.size());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, stored.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(stored, expected);
}

TEST_F(TextTest, GlyphLinesBeyondTheTableAreIgnored) {
    std::string font;
    // TEXT_MAX_GLYPHS lines fill the quad table, so the Z line and the extra a line after them are
    // the two reported as ignored.
    for (int i = 0; i < TEXT_MAX_GLYPHS; ++i) {
        font += "a=0 0 0 0 0 0 0 0\n";
    }
    font += "Z=1 1 1 1 1 1 1 1\n";
    font += "a=1 1 1 1 1 1 1 1\n";
    tree.write("assets/font.cfg", font);
    captured_output output;
    ASSERT_EQ(text_initialize(), 0);
    output.finish();
    EXPECT_NE(output.err.find("Error: the font describes more than 230 glyphs, 2 ignored\n"),
              std::string::npos)
        << output.err;

    const int slot = make("Za");
    // Z never got a quad; a keeps the last line that fitted.
    EXPECT_EQ(glyphs_of(slot), (std::vector<int32_t>{0, 6 * (TEXT_MAX_GLYPHS - 1)}));
    glBindBuffer(GL_ARRAY_BUFFER, text_at(slot).vbo);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // One quad per table entry: 6 vertices × 5 floats = 30 floats of 4 bytes each.
    EXPECT_EQ(size, TEXT_MAX_GLYPHS * 30 * 4);
}

TEST_F(TextTest, MissingFontImageLeavesTextsWithoutTexture) {
    // The texture index has no entry for the font image: initialisation still succeeds, and texts
    // get a texture whose handle is 0.
    tree.write("assets/textures_index.csv", "texture_name;id;path;type\nOTHER;0;x.dds;dds\n");
    captured_output output;
    ASSERT_EQ(text_initialize(), 0);
    output.finish();
    EXPECT_NE(output.err.find("Error: could not find the texture in the index\n"),
              std::string::npos);
    const int slot = make("ok");
    ASSERT_GE(slot, 0);
    ASSERT_NE(text_at(slot).texture, nullptr);
    EXPECT_EQ(text_at(slot).texture->handle, 0u);
}

// content nullptr means the file is deleted rather than rewritten; message is text expected
// somewhere in the error output.
struct init_failure {
    const char* what;
    const char* file;
    const char* content;
    const char* message;
};

// Failures show the cause in words rather than as raw bytes.
void PrintTo(const init_failure& c, std::ostream* os) {
    *os << c.what << ": " << c.file << (c.content == nullptr ? " removed" : " rewritten")
        << ", expecting " << testing::PrintToString(c.message);
}

// Deriving from TextTest means SetUp has already initialised once before the parameter breaks a
// file, so each case tests a re-initialise that fails.
class TextInitFailureTest : public TextTest, public ::testing::WithParamInterface<init_failure> {};

TEST_P(TextInitFailureTest, FailedStartLeavesNoTexts) {
    const init_failure& c = GetParam();
    if (c.content == nullptr) {
        fs::remove(tree.root / c.file);
    } else {
        tree.write(c.file, c.content);
    }
    captured_output output;
    EXPECT_EQ(text_initialize(), -1);
    output.finish();
    EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;

    // After the failure the table is empty and text_new hands out no slot.
    EXPECT_EQ(make("abc"), -1);
    for (const text& t : *text_get_pointer()) {
        EXPECT_EQ(t.active, 0);
    }
    // Calls with the -1 the HUD then holds change nothing.
    text_update(-1, "abc");
    // Slot 0 is inactive after the failure, so the append leaves it at length 0.
    text_append_char(0, 'a');
    EXPECT_EQ(text_at(0).length, 0u);
}

// Four causes: the font's row missing, the fonts index deleted, the description file deleted, the
// program's row replaced; each case is named by its what field.
INSTANTIATE_TEST_SUITE_P(
    Causes, TextInitFailureTest,
    ::testing::Values(init_failure{"no_font_row", "assets/fonts_index.csv",
                                   "font_name;id;description;spare\nOTHER;0;assets/font.cfg;-\n",
                                   "Error: could not find the font \"FONT_DEF\""},
                      init_failure{"no_index", "assets/fonts_index.csv", nullptr,
                                   "Error: could not find the font \"FONT_DEF\""},
                      init_failure{
                          "no_description", "assets/font.cfg", nullptr,
                          "Error: could not open the font description assets/font.cfg: No such "
                          "file or directory\n"},
                      init_failure{"no_program", "assets/shprograms_index.csv",
                                   "shprogram_name;id;vertex;fragment\nSHP_FLAT;1;a.vert;a.frag\n",
                                   "Error: could not find the shprogram.\n"}),
    [](const ::testing::TestParamInfo<init_failure>& info) { return info.param.what; });

TEST_F(TextTest, FontNotFoundMessageHasNoLineEnd) {
    // With only the header in the index the font lookup fails, and this message ends the error
    // output with no newline after it.
    tree.write("assets/fonts_index.csv", "font_name;id;description;spare\n");
    captured_output output;
    EXPECT_EQ(text_initialize(), -1);
    output.finish();
    const std::string message = "Error: could not find the font \"FONT_DEF\"";
    ASSERT_GE(output.err.size(), message.size());
    EXPECT_EQ(output.err.substr(output.err.size() - message.size()), message);
}

} // namespace
