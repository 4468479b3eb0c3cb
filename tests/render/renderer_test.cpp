#include "render/renderer.h"

#include "core/io.h"
#include "math/mat4.h"
#include "math/quat.h"
#include "physics/proj.h"
#include "render/button.h"
#include "render/render_assets.h"
#include "render/scale.h"
#include "render/text.h"
#include "render/ui.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "support/gl_context.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace render_test;

constexpr float PI = 3.14159265358979f;

// The clear colour: (130, 228, 232) scaled to unit length, as bytes.
constexpr rgba SKY = {95, 166, 169};
constexpr rgba RED = {255, 0, 0};
constexpr rgba GREEN = {0, 255, 0};
constexpr rgba BLUE = {0, 0, 255};
constexpr rgba YELLOW = {255, 255, 0};
constexpr rgba BLACK = {0, 0, 0};

::testing::AssertionResult looks_like(rgba got, rgba want) {
    const bool close = std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 &&
                       std::abs(got.b - want.b) <= 2;
    if (close) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << got.r << ", " << got.g << ", " << got.b << ") instead of (" << want.r
           << ", " << want.g << ", " << want.b << ")";
}

vec3 unit(rgba c) {
    return vec3{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
}

std::string gl_renderer() {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name != nullptr ? name : "unknown";
}

// The start-up line's words on the scene's scale for this display's GL, TRAVIK_RENDER_SCALE
// unset (render/scale_test.cpp checks the words).
std::string default_scale_words() {
    std::array<char, 128> words{};
    scale_describe(scale_choose(nullptr, renderer_software_gl()), words.data(), words.size());
    return words.data();
}

// Every case runs twice: drawn plainly, and with the shortcuts for software GL (a depth pass
// before the props are shaded), which must leave every pixel as it was.
class RendererTest : public ::testing::TestWithParam<const char*> {
  protected:
    asset_tree tree;
    proj_table saved_projs{};
    std::vector<std::unique_ptr<model>> models;
    shprogram* flat = nullptr;

    void SetUp() override {
        REQUIRE_GL();
        init_render_state();
        io_set_chat_sink(nullptr);
        // A world of this test's own: no props, projectiles, panel or texts of earlier tests.
        saved_projs = *proj_get_ptr();
        proj_get_ptr()->fill(nullptr);
        ui_set_active_panel(nullptr);
        captured_output quiet;
        proplist_initialize();
        ASSERT_EQ(text_initialize(), 0);
        ASSERT_EQ(shprogram_search("SHP_FLAT", &flat), 0);
        shprogram_set_uniforms(flat);
        setenv("TRAVIK_RENDER", GetParam(), 1);
        unsetenv("TRAVIK_RENDER_SCALE");
        renderer_initialize();
    }

    void TearDown() override {
        unsetenv("TRAVIK_RENDER");
        unsetenv("TRAVIK_RENDER_SCALE");
        *proj_get_ptr() = saved_projs;
        ui_set_active_panel(nullptr);
        proplist_initialize();
    }

    // A square of half size h around (cx, cy) in model space, with colour c.
    model* square(float cx, float cy, float h, vec3 c) {
        auto m = std::make_unique<model>();
        const std::vector<float> v = {cx - h, cy - h, 0, cx + h, cy - h, 0, cx + h, cy + h, 0,
                                      cx - h, cy - h, 0, cx + h, cy + h, 0, cx - h, cy + h, 0};
        glGenVertexArrays(1, &m->vao);
        glBindVertexArray(m->vao);
        glGenBuffers(1, &m->vbos.positions);
        glBindBuffer(GL_ARRAY_BUFFER, m->vbos.positions);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        m->float_counts.positions = static_cast<uint32_t>(v.size());
        m->color = c;
        models.push_back(std::move(m));
        return models.back().get();
    }

    // A prop drawing m at position, outside the list.
    prop* make_prop(model* m, vec3 position, float scale = 1.0f) {
        prop* p = nullptr;
        prop_allocate(&p);
        p->model = m;
        p->shprogram = flat;
        mat4_scale(&p->transform, vec3{scale, scale, 1.0f});
        mat4_position(&p->transform, position);
        return p;
    }

    prop* add_prop(model* m, vec3 position, float scale = 1.0f) {
        prop* p = make_prop(m, position, scale);
        p->index = proplist_add(p);
        EXPECT_GE(p->index, 0);
        return p;
    }

    // A font whose 'A' is the white block of the image and ' ' a black one.
    void two_glyph_font() {
        tree.write("assets/font.cfg", "A=0 0 0.5 0 0 0.5 0.5 0.5\n"
                                      " =0.5 0 1 0 0.5 0.5 1 0.5\n");
        captured_output quiet;
        ASSERT_EQ(text_initialize(), 0);
    }
};

TEST_P(RendererTest, InitialStateIsFixedAndTheSkyIsTheClearColour) {
    captured_output output;
    EXPECT_EQ(renderer_initialize(), 0);
    output.finish();
    const std::string mode = GetParam();
    EXPECT_EQ(output.out, "Initializing the renderer...\nrender mode: " + mode +
                              " (set by TRAVIK_RENDER=" + mode + "); render scale: " +
                              default_scale_words() + "; GL renderer: " + gl_renderer() + "\n");

    std::array<GLfloat, 4> clear{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_NEAR(clear[0], 0.371f, 1e-3);
    EXPECT_NEAR(clear[1], 0.651f, 1e-3);
    EXPECT_NEAR(clear[2], 0.662f, 1e-3);
    EXPECT_EQ(clear[3], 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LEQUAL);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    std::array<GLfloat, 2> range{};
    glGetFloatv(GL_DEPTH_RANGE, range.data());
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 1.0f);

    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(0.0f, 0.0f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(-0.9f, 0.9f), SKY));
}

TEST_P(RendererTest, PropColourOverridesTheModelColourUnlessXIsMinusOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct colour_case {
        const char* what;
        vec3 prop_color;
        rgba model_color;
        rgba seen;
        bool red_checked; // a NaN red channel draws an undefined red
    };
    const std::array<colour_case, 5> cases = {{
        {"no override", {-1, -1, -1}, GREEN, GREEN, true},
        {"black override", {0, 0, 0}, GREEN, BLACK, true},
        {"red override", {1, 0, 0}, GREEN, RED, true},
        {"only x decides", {-1, 0, 0}, BLUE, BLUE, true},
        {"NaN x counts as set", {nan, 0, 1}, YELLOW, BLUE, false},
    }};
    for (const colour_case& c : cases) {
        proplist_initialize();
        prop* p = add_prop(square(0, 0, 0.5f, unit(c.model_color)), vec3{0, 0, 0});
        p->color = c.prop_color;
        renderer_draw();
        rgba got = pixel_at(0.0f, 0.0f);
        if (!c.red_checked) {
            got.r = c.seen.r;
        }
        EXPECT_TRUE(looks_like(got, c.seen)) << c.what;
    }
}

TEST_P(RendererTest, InvisibleAndIncompletePropsAreNotDrawn) {
    prop* hidden = add_prop(square(0, 0, 0.2f, unit(RED)), vec3{-0.5f, 0, 0});
    hidden->visible = 0;
    prop* no_program = add_prop(square(0, 0, 0.2f, unit(RED)), vec3{0, 0, 0});
    no_program->shprogram = nullptr;
    prop* no_model = add_prop(nullptr, vec3{0, 0, 0});
    no_model->model = nullptr;
    add_prop(square(0, 0, 0.2f, unit(GREEN)), vec3{0.5f, 0, 0});

    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.0f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(0.0f, 0.0f), SKY));
    // Props after the skipped ones are still drawn.
    EXPECT_TRUE(looks_like(pixel_at(0.5f, 0.0f), GREEN));
    // The hidden prop stays in the list.
    EXPECT_EQ(proplist_get_by_index(hidden->index), hidden);
}

TEST_P(RendererTest, RotationAppliesBeforeScaleAndTranslation) {
    // A square at (0.4, 0) of its model, turned half a circle, halved, then moved by 0.5:
    // its centre lands at (0.3, 0). Applying the matrices the other way round would put it at
    // (-0.7, 0), and leaving out the rotation at (0.7, 0).
    prop* p = add_prop(square(0.4f, 0, 0.2f, unit(RED)), vec3{0.5f, 0, 0}, 0.5f);
    mat4_from_quat(&p->rotation, quat_from_axis_angle(PI, vec3{0, 0, 1}));
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(0.3f, 0.0f), RED));
    EXPECT_TRUE(looks_like(pixel_at(-0.7f, 0.0f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(0.7f, 0.0f), SKY));
}

TEST_P(RendererTest, SlotOrderAndTheDepthTestDecideWhatIsSeen) {
    // Equal depth: the later slot wins (less-or-equal). Nearer first: it stays in front.
    add_prop(square(0, 0, 0.2f, unit(RED)), vec3{-0.5f, 0, 0});
    add_prop(square(0, 0, 0.2f, unit(GREEN)), vec3{-0.5f, 0, 0});
    add_prop(square(0, 0, 0.2f, unit(BLUE)), vec3{0.5f, 0, -0.5f});
    add_prop(square(0, 0, 0.2f, unit(YELLOW)), vec3{0.5f, 0, 0.5f});
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.0f), GREEN));
    EXPECT_TRUE(looks_like(pixel_at(0.5f, 0.0f), BLUE));

    // The depth buffer is cleared every frame: a prop drawn farther than last frame shows.
    proplist_initialize();
    add_prop(square(0, 0, 0.2f, unit(YELLOW)), vec3{0.5f, 0, 0.5f});
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(0.5f, 0.0f), YELLOW));
}

TEST_P(RendererTest, APropTurnedAwayShowsItsBackInFrontOfFartherProps) {
    // Nothing is culled from the picture: a square seen from behind, nearer than a square
    // facing the eye and drawn after it, covers it.
    add_prop(square(0, 0, 0.3f, unit(GREEN)), vec3{0, 0, 0.5f});
    prop* back = add_prop(square(0, 0, 0.3f, unit(RED)), vec3{0, 0, -0.5f});
    mat4_from_quat(&back->rotation, quat_from_axis_angle(PI, vec3{0, 1, 0}));
    // And a square seen from behind, farther than one drawn before it, stays hidden.
    add_prop(square(0, 0, 0.2f, unit(BLUE)), vec3{0.6f, 0, -0.5f});
    prop* hidden = add_prop(square(0, 0, 0.2f, unit(YELLOW)), vec3{0.6f, 0, 0.5f});
    mat4_from_quat(&hidden->rotation, quat_from_axis_angle(PI, vec3{0, 1, 0}));
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(0.0f, 0.0f), RED));
    EXPECT_TRUE(looks_like(pixel_at(0.6f, 0.0f), BLUE));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_P(RendererTest, ButtonsUseTheirModelColourAndTransformOnly) {
    // Off-centre square: the half turn of the rotation would move it to (-0.7, 0.5).
    prop* pr = make_prop(square(0.4f, 0, 0.2f, unit(BLUE)), vec3{-0.5f, 0.5f, 0}, 0.5f);
    pr->color = vec3{1, 0, 0};
    mat4_from_quat(&pr->rotation, quat_from_axis_angle(PI, vec3{0, 0, 1}));
    button b{};
    b.prop = pr;
    panel ui{};
    ui.items[0] = &b;
    ui.count = 1;
    add_prop(square(0, 0, 0.2f, unit(GREEN)), vec3{0.5f, -0.5f, 0});

    ui_set_active_panel(&ui);
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.3f, 0.5f), BLUE));
    EXPECT_TRUE(looks_like(pixel_at(-0.7f, 0.5f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(0.5f, -0.5f), GREEN));

    // Without an active panel the other passes still run.
    ui_set_active_panel(nullptr);
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.3f, 0.5f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(0.5f, -0.5f), GREEN));
}

TEST_P(RendererTest, ProjectilesAreDrawnWithTheirDefinitionBetweenTheirLastTwoPlaces) {
    prop* definition = make_prop(square(0, 0, 0.1f, unit(YELLOW)), vec3{0.5f, 0.5f, 0});
    definition->visible = 0;
    definition->color = vec3{1, 0, 0};
    proj rocket{};
    rocket.definition = definition;
    rocket.matrix = mat4_identity();
    rocket.previous_position = vec3{-0.5f, -0.5f, 0};
    rocket.position = vec3{0.5f, -0.5f, 0};
    mat4_position(&rocket.matrix, rocket.position);
    proj broken{};
    broken.matrix = mat4_identity();
    (*proj_get_ptr())[3] = &broken; // no definition: skipped
    (*proj_get_ptr())[5] = &rocket;

    // Half way between the ticks, half way between the places.
    renderer_draw(0.5f);
    EXPECT_TRUE(looks_like(pixel_at(0.0f, -0.5f), YELLOW));
    EXPECT_TRUE(looks_like(pixel_at(0.5f, -0.5f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(0.5f, 0.5f), SKY));
    // At the latest tick, where it now is.
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(0.5f, -0.5f), YELLOW));
    EXPECT_TRUE(looks_like(pixel_at(0.0f, -0.5f), SKY));
}

TEST_P(RendererTest, GlyphsStandSideBySideAtTheTextPosition) {
    ASSERT_NO_FATAL_FAILURE(two_glyph_font());
    // Each glyph 0.005 x 60 = 0.3 wide and 0.01 x 40 = 0.4 tall, centred at x = -0.5 + 0.3 j.
    ASSERT_GE(text_new(vec3{-0.5f, 0.5f, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A A"), 0);
    ASSERT_GE(text_new(vec3{0.5f, -0.5f, 0}, vec3{0, 255, 0}, vec3{60, 40, 1}, ""), 0);
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.5f), RED));
    EXPECT_TRUE(looks_like(pixel_at(-0.2f, 0.5f), BLACK));
    EXPECT_TRUE(looks_like(pixel_at(0.1f, 0.5f), RED));
    EXPECT_TRUE(looks_like(pixel_at(0.4f, 0.5f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.8f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(-0.8f, 0.5f), SKY));
    // An empty text draws nothing.
    EXPECT_TRUE(looks_like(pixel_at(0.5f, -0.5f), SKY));
}

TEST_P(RendererTest, ChangedTextsShowTheirNewGlyphsNextFrame) {
    ASSERT_NO_FATAL_FAILURE(two_glyph_font());
    const int slot = text_new(vec3{-0.5f, 0.5f, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A A");
    ASSERT_GE(slot, 0);
    renderer_draw();
    ASSERT_TRUE(looks_like(pixel_at(-0.5f, 0.5f), RED));

    struct frame_case {
        const char* what;
        void (*change)(int slot);
        std::array<rgba, 4> row; // x = -0.5, -0.2, 0.1, 0.4 at y = 0.5
    };
    const std::array<frame_case, 5> frames = {{
        {"update", [](int s) { text_update(s, " AA"); }, {BLACK, RED, RED, SKY}},
        {"append", [](int s) { text_append_char(s, 'A'); }, {BLACK, RED, RED, RED}},
        {"remove", [](int s) { text_remove_chars(s, 3); }, {BLACK, SKY, SKY, SKY}},
        {"empty", [](int s) { text_empty(s); }, {SKY, SKY, SKY, SKY}},
        {"move",
         [](int s) {
             text_update(s, "A");
             text_move(s, vec3{0.3f, 0, 0});
         },
         {SKY, RED, SKY, SKY}},
    }};
    for (const frame_case& f : frames) {
        f.change(slot);
        renderer_draw();
        const std::array<float, 4> xs = {-0.5f, -0.2f, 0.1f, 0.4f};
        for (std::size_t i = 0; i < xs.size(); ++i) {
            EXPECT_TRUE(looks_like(pixel_at(xs[i], 0.5f), f.row[i])) << f.what << " x " << xs[i];
        }
    }
}

TEST_P(RendererTest, TextsFollowARebuiltFont) {
    ASSERT_NO_FATAL_FAILURE(two_glyph_font());
    ASSERT_EQ(text_new(vec3{-0.5f, 0.5f, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A"), 0);
    renderer_draw();
    ASSERT_TRUE(looks_like(pixel_at(-0.5f, 0.5f), RED));

    // Same slot, same characters, but the new font draws 'A' with the black block.
    tree.write("assets/font.cfg", "A=0.5 0 1 0 0.5 0.5 1 0.5\n");
    {
        captured_output quiet;
        ASSERT_EQ(text_initialize(), 0);
    }
    ASSERT_EQ(text_new(vec3{-0.5f, 0.5f, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A"), 0);
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.5f), BLACK));
}

TEST_P(RendererTest, FontWithoutGlyphsDrawsNothing) {
    tree.write("assets/font.cfg", "# no glyph lines\n");
    {
        captured_output quiet;
        ASSERT_EQ(text_initialize(), 0);
    }
    ASSERT_GE(text_new(vec3{-0.5f, 0.5f, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "AAA"), 0);
    renderer_draw();
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.5f), SKY));
    EXPECT_TRUE(looks_like(pixel_at(-0.2f, 0.5f), SKY));
}

TEST_P(RendererTest, TextIsDrawnOverPropsAtItsDepth) {
    ASSERT_NO_FATAL_FAILURE(two_glyph_font());
    add_prop(square(0, 0, 0.3f, unit(GREEN)), vec3{-0.5f, 0, 0});
    add_prop(square(0, 0, 0.3f, unit(GREEN)), vec3{0.5f, 0, -0.5f});
    ASSERT_GE(text_new(vec3{-0.5f, 0, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A"), 0);
    ASSERT_GE(text_new(vec3{0.5f, 0, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A"), 0);
    renderer_draw();
    // Same depth as the prop: the text, drawn last, is seen.
    EXPECT_TRUE(looks_like(pixel_at(-0.5f, 0.0f), RED));
    // A prop nearer than the text hides it: the depth test stays on for texts.
    EXPECT_TRUE(looks_like(pixel_at(0.5f, 0.0f), GREEN));
}

// ---- the scene's scale ------------------------------------------------------------------

// The window's pixels in its lower-left width x height, rows bottom to top.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes; // 4 a pixel

    rgba at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return rgba{bytes[i], bytes[i + 1], bytes[i + 2]};
    }
};

picture read_picture(int width, int height) {
    picture p{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.bytes.data());
    return p;
}

// small stretched to width x height as a linear filter does: each pixel's centre mapped into
// small, the four nearest texels weighed by distance, the edges clamped.
picture stretched(const picture& small, int width, int height) {
    picture out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    auto texel = [&small](int x, int y, int channel) {
        x = std::clamp(x, 0, small.width - 1);
        y = std::clamp(y, 0, small.height - 1);
        return static_cast<double>(
            small.bytes[(static_cast<std::size_t>(y) * small.width + x) * 4 + channel]);
    };
    for (int y = 0; y < height; ++y) {
        const double v = (y + 0.5) * small.height / height - 0.5;
        const int y0 = static_cast<int>(std::floor(v));
        const double fy = v - y0;
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) * small.width / width - 0.5;
            const int x0 = static_cast<int>(std::floor(u));
            const double fx = u - x0;
            for (int c = 0; c < 4; ++c) {
                const double bottom = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
                const double top = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
                out.bytes[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
                    static_cast<uint8_t>(std::lround(bottom * (1 - fy) + top * fy));
            }
        }
    }
    return out;
}

int channel_difference(rgba a, rgba b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

bool same(rgba a, rgba b) {
    return channel_difference(a, b) == 0;
}

// Chooses the scene's scale as at start-up, through TRAVIK_RENDER_SCALE, for a window of
// width x height.
void use_scale(const char* scale, int width, int height) {
    setenv("TRAVIK_RENDER_SCALE", scale, 1);
    {
        captured_output quiet;
        renderer_initialize();
    }
    renderer_set_window_size(width, height);
    glViewport(0, 0, width, height);
}

TEST_P(RendererTest, AtAScaleUnderOneTheSceneIsStretchedAndTextsAndButtonsStayAsSharp) {
    ASSERT_NO_FATAL_FAILURE(two_glyph_font());
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    const int width = viewport[2];
    const int height = viewport[3];
    // The overlay laid out for this small window: its glyphs and button one texel a pixel,
    // whole, with no edge blended over the scene behind.
    renderer_set_layout_size(width, height);
    // Edges every way: squares straight and turned, a small one, a projectile, and over them a
    // text (red and black glyphs) and a button (magenta) where no prop stands.
    add_prop(square(0, 0, 0.3f, unit(GREEN)), vec3{-0.45f, 0.1f, 0});
    prop* turned = add_prop(square(0, 0, 0.25f, unit(BLUE)), vec3{0.4f, -0.2f, 0});
    mat4_from_quat(&turned->rotation, quat_from_axis_angle(0.5f, vec3{0, 0, 1}));
    add_prop(square(0, 0, 0.04f, unit(YELLOW)), vec3{0.05f, 0.45f, 0});
    proj rocket{};
    rocket.definition = make_prop(square(0, 0, 0.06f, unit(YELLOW)), vec3{0, 0, 0});
    rocket.matrix = mat4_identity();
    rocket.previous_position = rocket.position = vec3{-0.2f, -0.3f, 0};
    (*proj_get_ptr())[0] = &rocket;
    prop* face = make_prop(square(0, 0, 0.1f, vec3{1, 0, 1}), vec3{0.7f, 0.7f, 0});
    button b{};
    b.prop = face;
    panel ui{};
    ui.items[0] = &b;
    ui.count = 1;
    const int label = text_new(vec3{-0.5f, -0.7f, 0}, vec3{255, 0, 0}, vec3{60, 40, 1}, "A A");
    ASSERT_GE(label, 0);
    auto show_overlay = [&](bool shown) {
        text_update(label, shown ? "A A" : "");
        ui_set_active_panel(shown ? &ui : nullptr);
    };

    // In full, with texts and the button.
    use_scale("1", width, height);
    show_overlay(true);
    renderer_draw();
    const picture full = read_picture(width, height);
    // The scene alone drawn in full at 0.6 of the window's size: what the scaled drawing
    // stretches.
    const int small_width = scale_side(width, 0.6f);
    const int small_height = scale_side(height, 0.6f);
    show_overlay(false);
    glViewport(0, 0, small_width, small_height);
    renderer_draw();
    const picture small = read_picture(small_width, small_height);
    glViewport(0, 0, width, height);

    use_scale("0.6", width, height);
    renderer_draw();
    const picture scaled_scene = read_picture(width, height);
    show_overlay(true);
    renderer_draw();
    const picture scaled = read_picture(width, height);
    // Drawing leaves the window bound, over all of it, for whatever reads or draws next.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    std::array<GLint, 4> after{};
    glGetIntegerv(GL_VIEWPORT, after.data());
    EXPECT_EQ(after, viewport);

    // The scene differs from the one drawn in full only as the linear stretch of the smaller
    // drawing does, within the 2 of 255 that the picture tests allow for rounding.
    const picture expected = stretched(small, width, height);
    int worst = 0;
    int blended = 0; // pixels of no colour of the scene: the stretch's blends at the edges
    const std::array<rgba, 4> scene_colours = {SKY, GREEN, BLUE, YELLOW};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const rgba got = scaled_scene.at(x, y);
            worst = std::max(worst, channel_difference(got, expected.at(x, y)));
            const bool scene_colour =
                std::any_of(scene_colours.begin(), scene_colours.end(),
                            [got](rgba c) { return channel_difference(got, c) <= 2; });
            blended += scene_colour ? 0 : 1;
        }
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(blended, 50) << "the scene was not drawn smaller and stretched";

    // The text and the button come out pixel for pixel as in full: red, black and magenta are
    // theirs alone.
    auto overlay_colour = [](rgba c) {
        return same(c, RED) || same(c, BLACK) || same(c, rgba{255, 0, 255});
    };
    int overlay_pixels = 0;
    int overlay_differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (overlay_colour(full.at(x, y)) || overlay_colour(scaled.at(x, y))) {
                ++overlay_pixels;
                overlay_differing += same(full.at(x, y), scaled.at(x, y)) ? 0 : 1;
            }
        }
    }
    EXPECT_GT(overlay_pixels, 500);
    EXPECT_EQ(overlay_differing, 0);
    (*proj_get_ptr())[0] = nullptr;
    renderer_set_layout_size(RENDERER_LAYOUT_WIDTH, RENDERER_LAYOUT_HEIGHT);
}

INSTANTIATE_TEST_SUITE_P(Modes, RendererTest, ::testing::Values("plain", "shortcuts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The start-up line that says which drawing mode runs and why, so that a frame rate can be
// told apart from the mode it was measured in. It must agree with the choice the renderer and
// the texture loader take.
struct RendererModeTest : testing::Test {
    void SetUp() override { REQUIRE_GL(); }
    void TearDown() override {
        unsetenv("TRAVIK_RENDER");
        unsetenv("TRAVIK_RENDER_SCALE");
    }
};

TEST_F(RendererModeTest, StartUpSaysOnceWhichModeRunsAndWhy) {
    // What this display's GL gets without a choice: shortcuts under a software GL such as the
    // Xvfb of ./test, plain elsewhere.
    unsetenv("TRAVIK_RENDER");
    unsetenv("TRAVIK_RENDER_SCALE");
    const bool automatic = renderer_software_shortcuts();
    const std::string scale = default_scale_words();
    const std::string automatic_why =
        automatic ? "automatic: software GL" : "automatic: not a software GL";
    struct mode_case {
        const char* what;
        const char* env;  // null: TRAVIK_RENDER unset
        const char* mode; // null: the automatic choice
        std::string why;  // what the line says between the parentheses
    } const cases[] = {
        {"unset", nullptr, nullptr, automatic_why},
        {"empty", "", nullptr, automatic_why},
        {"plain", "plain", "plain", "set by TRAVIK_RENDER=plain"},
        {"shortcuts", "shortcuts", "shortcuts", "set by TRAVIK_RENDER=shortcuts"},
        {"unknown word", "fast", nullptr,
         automatic_why + "; TRAVIK_RENDER=fast is neither plain nor shortcuts"},
        {"other case", "PLAIN", nullptr,
         automatic_why + "; TRAVIK_RENDER=PLAIN is neither plain nor shortcuts"},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env != nullptr) {
            setenv("TRAVIK_RENDER", c.env, 1);
        } else {
            unsetenv("TRAVIK_RENDER");
        }
        const bool shortcuts = c.mode != nullptr ? std::string(c.mode) == "shortcuts" : automatic;
        // The texture loader asks the same question; it must get the answer the line gives.
        EXPECT_EQ(renderer_software_shortcuts(), shortcuts);
        captured_output output;
        renderer_initialize();
        output.finish();
        const std::string mode = shortcuts ? "shortcuts" : "plain";
        EXPECT_EQ(output.out, "Initializing the renderer...\nrender mode: " + mode + " (" + c.why +
                                  "); render scale: " + scale + "; GL renderer: " + gl_renderer() +
                                  "\n");
        EXPECT_EQ(output.err, "");
    }
}

TEST_F(RendererModeTest, StartUpNamesTheScaleAndABadOneIsAnErrorThatKeepsTheDefault) {
    const bool software = renderer_software_gl();
    const std::string automatic = software ? "automatic (software GL" : "1 (not a software GL";
    struct scale_case {
        const char* env; // null: TRAVIK_RENDER_SCALE unset
        std::string words;
        float value; // the scale it starts at
        const char* error;
    } const cases[] = {
        {nullptr, automatic + ")", 1.0f, ""},
        {"auto", "automatic (set by TRAVIK_RENDER_SCALE=auto)", 1.0f, ""},
        {"0.75", "0.75 (set by TRAVIK_RENDER_SCALE)", 0.75f, ""},
        {"1", "1 (set by TRAVIK_RENDER_SCALE)", 1.0f, ""},
        {"1.5", automatic + "; TRAVIK_RENDER_SCALE=1.5 ignored)", 1.0f,
         software ? "Error: TRAVIK_RENDER_SCALE=1.5 is not a scale from 0.5 to 1 or auto; the "
                    "scale stays automatic\n"
                  : "Error: TRAVIK_RENDER_SCALE=1.5 is not a scale from 0.5 to 1 or auto; the "
                    "scale stays 1\n"},
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(c.env != nullptr ? c.env : "(unset)");
        if (c.env != nullptr) {
            setenv("TRAVIK_RENDER_SCALE", c.env, 1);
        } else {
            unsetenv("TRAVIK_RENDER_SCALE");
        }
        captured_output output;
        renderer_initialize();
        output.finish();
        unsetenv("TRAVIK_RENDER_SCALE");
        EXPECT_NE(output.out.find("); render scale: " + c.words + "; GL renderer: "),
                  std::string::npos)
            << output.out;
        EXPECT_EQ(output.err, c.error);
        EXPECT_FLOAT_EQ(renderer_scale()->value, c.value);
    }
}

} // namespace
