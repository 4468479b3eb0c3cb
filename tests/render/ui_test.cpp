/*
 * Checks that a ui.txt section becomes a panel of buttons, and that the ui module makes the main
 * panel active and adds a HUD. UiTest gives each test a GL render state, an initialized prop list
 * and a scratch asset tree. Its load helper writes ui.txt into that tree and reads section 0 into
 * the fixture's panel. The placement cases each load one button block, then compare the button's
 * fields with the 4×4 transform of its prop. TearDown clears the chat sink and the active panel,
 * which are module-wide state, so no test inherits them from an earlier one.
 */
#include "render/ui.h"

#include "core/io.h"
#include "render/button.h"
#include "render/render_assets.h"
#include "render/text.h"
#include "render/ui_loader.h"
#include "resources/model.h"
#include "support/gl_context.h"
#include "support/vec3_assert.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

namespace {

using namespace render_test;

class UiTest : public ::testing::Test {
  protected:
    asset_tree tree;
    panel p{};

    void SetUp() override {
        // The GL requirement is checked before any render or prop-list state is set up.
        REQUIRE_GL();
        init_render_state();
        // Lives only for the rest of SetUp, so what proplist_initialize prints stays out of the
        // test's output.
        captured_output quiet;
        proplist_initialize();
    }

    void TearDown() override {
        // Both are set to null so state left by ui_initialize or ui_set_active_panel does not
        // reach the next test.
        io_set_chat_sink(nullptr);
        ui_set_active_panel(nullptr);
    }

    // Loads section 0 ("@main") of the given ui.txt into p.
    int load(const std::string& ui, captured_output* output = nullptr) {
        tree.write("assets/ui.txt", ui);
        // When the caller passes an output, the caller's own capture records what the loader
        // prints and the pointer is only tested here; otherwise a local capture keeps the load
        // quiet.
        if (output != nullptr) {
            return ui_loader_load_ui(0, &p);
        }
        captured_output quiet;
        return ui_loader_load_ui(0, &p);
    }
};

// One button block with the button's expected position and scale, and the numeric anchor and
// screen anchor the loader stores.
struct placement_case {
    const char* what;
    const char* body;
    vec3 position;
    vec2 scale;
    int anchor;
    int screen_anchor;
};

// Failures show the case by its name and ui.txt lines rather than as raw bytes.
void PrintTo(const placement_case& c, std::ostream* os) {
    *os << c.what << " " << testing::PrintToString(c.body);
}

class UiPlacementTest : public UiTest, public ::testing::WithParamInterface<placement_case> {};

TEST_P(UiPlacementTest, ButtonIsPlacedFromItsScreenAnchor) {
    const placement_case& c = GetParam();
    // The body is wrapped as the only block of section @main, so exactly one button is expected.
    ASSERT_EQ(load(std::string("@main\nbutton {\n") + c.body + "}\n"), 0);
    ASSERT_EQ(p.count, 1);
    const button* b = p.items[0];
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->position.x, c.position.x);
    EXPECT_FLOAT_EQ(b->position.y, c.position.y);
    EXPECT_EQ(b->position.z, c.position.z);
    EXPECT_EQ(b->scale.x, c.scale.x);
    EXPECT_EQ(b->scale.y, c.scale.y);
    EXPECT_EQ(b->anchor, c.anchor);
    EXPECT_EQ(b->screen_anchor, c.screen_anchor);
    // Every case expects action 2, whatever keys its block sets.
    EXPECT_EQ(b->action, 2);

    // The prop carries the placement: scale on the diagonal, position as translation.
    const prop* pr = b->prop;
    ASSERT_NE(pr, nullptr);
    EXPECT_STREQ(pr->name.data(), "UI_BUTTON");
    // Column-major layout: e[0], e[5] and e[10] are the diagonal, and e[12] to e[14] are the
    // translation column.
    EXPECT_EQ(pr->transform.e[0], c.scale.x);
    EXPECT_EQ(pr->transform.e[5], c.scale.y);
    EXPECT_EQ(pr->transform.e[10], 1.0f);
    EXPECT_EQ(pr->transform.e[12], b->position.x);
    EXPECT_EQ(pr->transform.e[13], b->position.y);
    EXPECT_EQ(pr->transform.e[14], b->position.z);
    EXPECT_NE(pr->model, nullptr);
    EXPECT_NE(pr->shprogram, nullptr);
    EXPECT_EQ(pr->texture, nullptr);
    // Buttons are drawn by the panel, not as props of the world.
    EXPECT_EQ(pr->index, -1);
    // The prop must not be in the world prop list, which matches its index of -1 above.
    for (const prop* in_list : *proplist_get_pointer()) {
        EXPECT_NE(in_list, pr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Anchors, UiPlacementTest,
    ::testing::Values(
        placement_case{
            "top_left", "screen_anchor=top_left\nscale=10 5\n", {-0.9f, 0.95f, 0}, {10, 5}, 4, 0},
        placement_case{"bottom_right_moved",
                       "screen_anchor=bottom_right\nscale=20 20\nposition=0 0.1 0\n",
                       {0.8f, -0.7f, 0},
                       {20, 20},
                       4,
                       8},
        placement_case{"only_text", "text=hello there\n", {0, 0, 0}, {1, 1}, 4, 4},
        placement_case{"own_anchor_ignored",
                       "anchor=bottom_right\nscreen_anchor=top_left\nscale=10 5\n",
                       {-0.9f, 0.95f, 0},
                       {10, 5},
                       8,
                       0},
        placement_case{
            "top_middle", "screen_anchor=top_middle\nscale=10 4\n", {0, 0.96f, 0}, {10, 4}, 4, 1},
        placement_case{
            "top_right", "screen_anchor=top_right\nscale=10 4\n", {0.9f, 0.96f, 0}, {10, 4}, 4, 2},
        placement_case{
            "middle_left", "screen_anchor=middle_left\nscale=10 4\n", {-0.9f, 0, 0}, {10, 4}, 4, 3},
        placement_case{"middle_right",
                       "screen_anchor=middle_right\nscale=10 4\n",
                       {0.9f, 0, 0},
                       {10, 4},
                       4,
                       5},
        placement_case{"bottom_left",
                       "screen_anchor=bottom_left\nscale=10 4\n",
                       {-0.9f, -0.96f, 0},
                       {10, 4},
                       4,
                       6},
        placement_case{"bottom_middle_moved",
                       "screen_anchor=bottom_middle\nscale=2 30\nposition=0.25 -0.5 0.75\n",
                       {0.25f, -1.2f, 0.75f},
                       {2, 30},
                       4,
                       7},
        placement_case{
            "middle_moved", "position=0.5 0.25 0\nscale=3 3\n", {0.5f, 0.25f, 0}, {3, 3}, 4, 4},
        placement_case{"unknown_anchor_word",
                       "screen_anchor=nowhere\nscale=10 10\n",
                       {0, 0, 0},
                       {10, 10},
                       4,
                       4}),
    [](const ::testing::TestParamInfo<placement_case>& info) { return info.param.what; });

TEST_F(UiTest, BlockKeysAreStoredAndColourDefaultsToWhite) {
    // The second block sets no key, so its text and value fall back to "DEF" and its colour to
    // white.
    ASSERT_EQ(load("@main\n"
                   "button {\n"
                   "text=Start game\n"
                   "value=start\n"
                   "color=0.25 0.5 1\n"
                   "}\n"
                   "# the second block sets nothing\n"
                   "button {\n"
                   "}\n"),
              0);
    ASSERT_EQ(p.count, 2);
    EXPECT_STREQ(p.items[0]->text.data(), "Start game");
    EXPECT_STREQ(p.items[0]->value.data(), "start");
    // The colour is read from the model of the button's prop.
    const vec3 first = p.items[0]->prop->model->color;
    EXPECT_VEC3_NEAR(first, vec3{0.25f, 0.5f, 1.0f}, 0);

    EXPECT_STREQ(p.items[1]->text.data(), "DEF");
    EXPECT_STREQ(p.items[1]->value.data(), "DEF");
    const vec3 second = p.items[1]->prop->model->color;
    EXPECT_VEC3_NEAR(second, vec3{1.0f, 1.0f, 1.0f}, 0);
    // Each button has a model of its own, so colours don't leak between them.
    EXPECT_NE(p.items[0]->prop->model, p.items[1]->prop->model);
}

TEST_F(UiTest, SectionWithoutButtonsGivesAnEmptyPanelSilently) {
    captured_output output;
    // Reading stops at the next marker, so the button under @other is never read; an empty section
    // is not an error and prints nothing.
    EXPECT_EQ(load("@main\n# nothing here\n\n@other\nbutton {\n}\n", &output), 0);
    output.finish();
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.out, "");
}

TEST_F(UiTest, MissingSectionOrFileIsReportedAndLeavesThePanelEmpty) {
    {
        captured_output output;
        // Without an @main marker the loader returns -1.
        EXPECT_EQ(load("@other\nbutton {\n}\n", &output), -1);
        output.finish();
        EXPECT_EQ(output.err, "Error: couldn't find the marker\n");
    }
    // With the file gone, the same report gains the system error text.
    fs::remove(tree.root / "assets/ui.txt");
    captured_output output;
    // Called directly, because load would write the file again.
    EXPECT_EQ(ui_loader_load_ui(0, &p), -1);
    output.finish();
    EXPECT_EQ(output.err, "Error: couldn't find the marker: No such file or directory\n");
    EXPECT_EQ(p.count, 0);
}

TEST_F(UiTest, BlocksBeyondThePanelCapacityAreSkipped) {
    std::string ui = "@main\n";
    // Two blocks more than the panel holds, each with a numbered text.
    for (int i = 0; i < PANEL_CAPACITY + 2; ++i) {
        ui += "button {\ntext=b" + std::to_string(i) + "\n}\n";
    }
    captured_output output;
    EXPECT_EQ(load(ui, &output), 0);
    output.finish();
    ASSERT_EQ(p.count, PANEL_CAPACITY);
    // Blocks fill slots in order, so the last slot holds block PANEL_CAPACITY - 1; the expected
    // "b24" ties this to a capacity of 25.
    EXPECT_STREQ(p.items[PANEL_CAPACITY - 1]->text.data(), "b24");
    const std::string report = "Error: the panel is full, the button is ignored\n";
    std::size_t reports = 0;
    // Counts non-overlapping occurrences of the report, one for each of the two extra blocks.
    for (std::size_t at = output.err.find(report); at != std::string::npos;
         at = output.err.find(report, at + report.size())) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u);
}

TEST_F(UiTest, UnknownLineStopsTheSectionKeepingEarlierButtons) {
    captured_output output;
    // A skybox block is not a ui key: its first unrecognized line ends the section, so the second
    // button is never loaded.
    EXPECT_EQ(load("@main\n"
                   "button {\n"
                   "}\n"
                   "skybox {\n"
                   "foo=bar\n"
                   "}\n"
                   "button {\n"
                   "}\n",
                   &output),
              0);
    output.finish();
    EXPECT_EQ(p.count, 1);
    EXPECT_NE(output.err.find("Error: unkown line encountered: foo=bar\n"), std::string::npos)
        << output.err;
    // find equals rfind when the announcement appears at most once, so only the first button
    // printed it.
    EXPECT_EQ(output.out.find("this is a button\n"), output.out.rfind("this is a button\n"));
}

TEST_F(UiTest, InitializeMakesTheMainPanelActiveAndLoadsTheHud) {
    {
        captured_output quiet;
        // Text is initialized first because the HUD that ui_initialize makes takes text slot 0.
        ASSERT_EQ(text_initialize(), 0);
    }
    // Marker 0 is "@main", the section that index 0 refers to.
    EXPECT_STREQ((*ui_get_markers())[0], "@main");
    {
        captured_output quiet;
        EXPECT_EQ(ui_initialize(), 0);
    }
    const panel* active = ui_get_active_panel();
    ASSERT_NE(active, nullptr);
    // The asset tree's own ui.txt has two buttons in @main: one with text "first" and colour x 1,
    // y 0, and one placed at 0.8, -0.7.
    ASSERT_EQ(active->count, 2);
    EXPECT_STREQ(active->items[0]->text.data(), "first");
    EXPECT_EQ(active->items[0]->prop->model->color.x, 1.0f);
    EXPECT_EQ(active->items[0]->prop->model->color.y, 0.0f);
    EXPECT_FLOAT_EQ(active->items[1]->position.x, 0.8f);
    EXPECT_FLOAT_EQ(active->items[1]->position.y, -0.7f);

    // The HUD comes after the panel: the frame-rate text took the first slot.
    EXPECT_EQ(text_string(0), "fps: ###");
    // ui_update takes the frame rate and rewrites the HUD text from its placeholder.
    ui_update(62);
    EXPECT_EQ(text_string(0), "fps: 62");

    panel other{};
    ui_set_active_panel(&other);
    EXPECT_EQ(ui_get_active_panel(), &other);
}

} // namespace
