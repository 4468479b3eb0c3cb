// The real window resized: the picture follows the window's shape and the HUD keeps its texts'
// sizes in pixels and their places from the screen's edges, in a small window, a large one and
// fullscreen, on a screen of the test's own. The screenshots are kept in test-shots/.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int SCREEN_W = 2048;
constexpr int SCREEN_H = 1280;

// The box of the pure white pixels (the HUD's white texts) in a part of the picture.
struct box {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < 0; }
};

box white_in(const e2e_image& image, int x0, int y0, int x1, int y1) {
    box b;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const e2e_pixel p = e2e_pixel_at(image, x, y);
            if (p.r >= 250 && p.g >= 250 && p.b >= 250) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
        }
    }
    return b;
}

// Where the health text (bottom middle) and the frame rate's (top right) stand.
struct hud {
    int width;
    int height;
    box health;
    box fps;
};

hud read_hud(e2e_game* game, const std::string& name) {
    hud h{};
    e2e_image image;
    EXPECT_TRUE(e2e_screenshot(game, &image, e2e_shot_path(name)));
    h.width = image.width;
    h.height = image.height;
    h.health = white_in(image, image.width / 2 - 200, image.height - 70, image.width / 2 + 200,
                        image.height);
    h.fps = white_in(image, image.width - 260, 0, image.width, 45);
    return h;
}

struct ResizeE2eTest : testing::Test {
    e2e_game game;
    void SetUp() override {
        game.screen = std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H);
        ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir()));
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
    }
    void TearDown() override { e2e_stop(&game); }

    hud resized(int width, int height, const std::string& name) {
        xdotool_size(width, height);
        return settled(name);
    }
    void xdotool_size(int width, int height) {
        EXPECT_TRUE(e2e_resize_window(&game, width, height));
    }
    hud settled(const std::string& name) {
        std::this_thread::sleep_for(milliseconds(1500));
        return read_hud(&game, name);
    }
};

void expect_same_place(const hud& got, const hud& first) {
    ASSERT_FALSE(got.health.empty()) << got.width << "x" << got.height;
    ASSERT_FALSE(got.fps.empty()) << got.width << "x" << got.height;
    const std::string size = std::to_string(got.width) + "x" + std::to_string(got.height);
    // The same size in pixels.
    EXPECT_NEAR(got.health.bottom - got.health.top, first.health.bottom - first.health.top, 1)
        << size;
    EXPECT_NEAR(got.health.right - got.health.left, first.health.right - first.health.left, 2)
        << size;
    // The same distances from the anchors: the bottom middle and the top right corner.
    EXPECT_NEAR(got.height - got.health.bottom, first.height - first.health.bottom, 1) << size;
    EXPECT_NEAR(got.health.left - got.width / 2, first.health.left - first.width / 2, 2) << size;
    EXPECT_NEAR(got.width - got.fps.left, first.width - first.fps.left, 2) << size;
    EXPECT_NEAR(got.fps.top, first.fps.top, 1) << size;
}

TEST_F(ResizeE2eTest, TheHudKeepsItsAnchorsAndSizesInASmallALargeAndAFullWindow) {
    const hud first = settled("resize_1280x720");
    ASSERT_EQ(first.width, 1280);
    ASSERT_EQ(first.height, 720);
    ASSERT_FALSE(first.health.empty());
    ASSERT_FALSE(first.fps.empty());
    expect_same_place(resized(800, 600, "resize_800x600"), first);
    expect_same_place(resized(1920, 1080, "resize_1920x1080"), first);
    ASSERT_TRUE(e2e_tap(&game, "F11"));
    const hud full = settled("resize_fullscreen");
    EXPECT_EQ(full.width, SCREEN_W);
    EXPECT_EQ(full.height, SCREEN_H);
    expect_same_place(full, first);
    // Back from fullscreen, and never smaller than the HUD needs.
    ASSERT_TRUE(e2e_tap(&game, "F11"));
    xdotool_size(300, 200);
    std::this_thread::sleep_for(milliseconds(1500));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(e2e_window_size(&game, &width, &height));
    EXPECT_GE(width, 640);
    EXPECT_GE(height, 360);
}

} // namespace
