// Playing the real program: what the player sees and what typing does.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int SCREEN_W = 1280;
constexpr int SCREEN_H = 720;

// A game running on the arena; it and its X server stop with the fixture.
struct PlayTest : testing::Test {
    e2e_game game;
    void SetUp() override {
        ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir()));
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
    }

    e2e_image shot() {
        e2e_image image;
        EXPECT_TRUE(e2e_screenshot(&game, &image));
        EXPECT_EQ(image.width, SCREEN_W);
        EXPECT_EQ(image.height, SCREEN_H);
        return image;
    }

    // Types a line on the command line (':' opens it, Enter runs it).
    void command(const std::string& line) {
        ASSERT_TRUE(e2e_type(&game, ":" + line));
        ASSERT_TRUE(e2e_key(&game, "Return"));
    }
};

// Row of the screen where a HUD text centred at y (screen coordinates, -1 bottom) lies.
int row_of(float y) {
    return static_cast<int>((1.0f - y) / 2.0f * SCREEN_H);
}

template <typename Match>
int count_pixels(const e2e_image& image, int x0, int x1, int y0, int y1, Match match) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            if (match(e2e_pixel_at(image, x, y))) {
                ++n;
            }
        }
    }
    return n;
}

// Mean absolute difference of two images over the middle of the screen (no HUD there).
double middle_difference(const e2e_image& a, const e2e_image& b) {
    double sum = 0;
    int n = 0;
    for (int y = 100; y < 600; y += 2) {
        for (int x = 100; x < 1180; x += 2) {
            e2e_pixel p = e2e_pixel_at(a, x, y);
            e2e_pixel q = e2e_pixel_at(b, x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            ++n;
        }
    }
    return sum / n;
}

// The eye falls from the spawn point to standing height, then stays there. A loaded machine
// may take a while over the first frames, so this waits for two alike views in a row.
bool settled_view(e2e_game* game, e2e_image* landed) {
    EXPECT_TRUE(e2e_screenshot(game, landed));
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(seconds(1));
        e2e_image next;
        EXPECT_TRUE(e2e_screenshot(game, &next));
        const bool settled = middle_difference(*landed, next) < 1.0;
        *landed = next;
        if (settled) {
            return true;
        }
    }
    return false;
}

TEST_F(PlayTest, TheArenaIsDrawnAndTheViewSettlesOnceThePlayerLands) {
    e2e_image falling = shot();
    e2e_image landed;
    ASSERT_TRUE(settled_view(&game, &landed)) << "the view never settled";
    EXPECT_GT(middle_difference(falling, landed), 3.0);

    std::set<int> colours;
    for (int y = 0; y < SCREEN_H; y += 4) {
        for (int x = 0; x < SCREEN_W; x += 4) {
            e2e_pixel p = e2e_pixel_at(landed, x, y);
            colours.insert(p.r << 16 | p.g << 8 | p.b);
        }
    }
    EXPECT_GT(colours.size(), 200u) << "a textured, lit arena has many colours";
    // Sky above, floor below the horizon: the top is bluer than the bottom.
    e2e_pixel sky = e2e_pixel_at(landed, SCREEN_W / 2, 40);
    EXPECT_GT(sky.b, sky.r + 40) << "sky " << sky.r << " " << sky.g << " " << sky.b;
}

TEST_F(PlayTest, ConsoleCommandsRunAndQuitEndsTheGame) {
    ASSERT_NO_FATAL_FAILURE(command("version"));
    EXPECT_TRUE(e2e_wait_stdout(&game, "travik version 3\n", seconds(20))) << game.out;
    ASSERT_TRUE(e2e_type(&game, ":q"));
    // The game ends on the press of Enter, so the release may find no window: not checked.
    e2e_key(&game, "Return");
    ASSERT_TRUE(e2e_wait_exit(&game, seconds(20)));
    EXPECT_EQ(game.exit_status, 0);
}

TEST_F(PlayTest, TheHudShowsRateHealthAndMessagesInTheirColours) {
    ASSERT_NO_FATAL_FAILURE(command("Q")); // not a command: an error line
    ASSERT_TRUE(e2e_wait_stderr(&game, "Error: command not recognized: Q\n", seconds(20)));
    ASSERT_NO_FATAL_FAILURE(command("version")); // an information line
    ASSERT_TRUE(e2e_wait_stdout(&game, "travik version 3\n", seconds(20)));
    ASSERT_TRUE(e2e_key(&game, "t"));
    ASSERT_TRUE(e2e_type(&game, "hello there"));
    ASSERT_TRUE(e2e_key(&game, "Return"));
    std::this_thread::sleep_for(seconds(2));
    e2e_image image = shot();

    auto red = [](e2e_pixel p) { return p.r > 200 && p.g < 120 && p.b < 130; };
    auto cyan = [](e2e_pixel p) { return p.r < 130 && p.g > 180 && p.b > 210; };
    auto white = [](e2e_pixel p) { return p.r > 235 && p.g > 235 && p.b > 235; };
    // Chat lines from the bottom: the chat (white), the version (cyan), the error (red).
    const int newest = row_of(-0.91f);
    const int second = row_of(-0.85f);
    const int third = row_of(-0.79f);
    EXPECT_GT(count_pixels(image, 0, 400, newest - 4, newest + 4, white), 40);
    EXPECT_GT(count_pixels(image, 0, 400, second - 4, second + 4, cyan), 40);
    EXPECT_GT(count_pixels(image, 0, 400, third - 4, third + 4, red), 40);
    EXPECT_EQ(count_pixels(image, 0, 400, second - 4, second + 4, red), 0);
    // Frame rate at the top right, health at the bottom.
    EXPECT_GT(count_pixels(image, 1080, SCREEN_W, 0, 40, white), 40);
    EXPECT_GT(count_pixels(image, 500, 780, row_of(-0.94f) - 10, row_of(-0.94f) + 10, white), 80);
}

// Under software GL the game takes shortcuts by default (a depth pass before shading, DXT
// textures decoded at load); TRAVIK_RENDER=plain draws as the renderer always did. The view
// over the arena from the respawn point, with walls, floor, ledge, ramps, crates, platform,
// pillars, sky and HUD, must come out the same, up to the rounding of decoded texels; only
// the frame rate text may differ.
TEST(PictureTest, TheSoftwareShortcutsLeaveTheArenaAsItIs) {
    std::array<e2e_image, 2> views;
    const std::array<const char*, 2> modes = {"plain", nullptr};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (modes[i] != nullptr) {
            setenv("TRAVIK_RENDER", modes[i], 1);
        } else {
            unsetenv("TRAVIK_RENDER");
        }
        e2e_game game;
        ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir()));
        unsetenv("TRAVIK_RENDER");
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
        // Flying, respawned: the eye hangs still above the spawn point, wherever the frame
        // times of a landing would have left it. The keys go once the game draws: a loaded
        // machine may take a while from the map's last line to the first frame.
        ASSERT_TRUE(e2e_screenshot(&game, &views[i]));
        std::this_thread::sleep_for(seconds(1));
        ASSERT_TRUE(e2e_key(&game, "n"));
        ASSERT_TRUE(e2e_type(&game, ":kill"));
        ASSERT_TRUE(e2e_key(&game, "Return"));
        ASSERT_TRUE(settled_view(&game, &views[i])) << "the view never settled";
        ASSERT_EQ(views[i].width, SCREEN_W);
        ASSERT_EQ(views[i].height, SCREEN_H);
    }
    int worst = 0;
    int differing = 0;
    for (int y = 0; y < SCREEN_H; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            if (x >= 1080 && y < 40) {
                continue; // the frame rate
            }
            const e2e_pixel a = e2e_pixel_at(views[0], x, y);
            const e2e_pixel b = e2e_pixel_at(views[1], x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            worst = std::max(worst, d);
            differing += d > 0 ? 1 : 0;
        }
    }
    EXPECT_LE(worst, 2) << differing << " pixels differ";
}

// The screenshots of the picture tests go beside the test program, for whoever reads the log.
std::string shot_path(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(e2e_binary()).parent_path() / "test-shots";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

// The HUD's text in the bottom band (health, chat lines): its white pixels, where and what
// (the pixel's index, red, green, blue). Nothing of the arena is that white.
std::vector<std::array<int, 4>> hud_text_pixels(const e2e_image& image) {
    std::vector<std::array<int, 4>> pixels;
    for (int y = 600; y < SCREEN_H; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            const e2e_pixel p = e2e_pixel_at(image, x, y);
            if (p.r > 235 && p.g > 235 && p.b > 235) {
                pixels.push_back({y * SCREEN_W + x, p.r, p.g, p.b});
            }
        }
    }
    return pixels;
}

// One channel of image at (x, y) as a number, for the resampling below.
double channel(const e2e_image& image, int x, int y, int c) {
    return image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + c];
}

// image shrunk to width x height, each new pixel the mean of the area it covers (a box
// filter over fractional pixels): what a drawing at that size would show of the same view.
e2e_image shrunk(const e2e_image& image, int width, int height) {
    e2e_image out{width, height,
                  std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
    const double fx = static_cast<double>(image.width) / width;
    const double fy = static_cast<double>(image.height) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<double, 3> sum{};
            double area = 0;
            for (int sy = static_cast<int>(y * fy);
                 sy < std::min(image.height, static_cast<int>(std::ceil((y + 1) * fy))); ++sy) {
                const double wy = std::min(sy + 1.0, (y + 1) * fy) - std::max<double>(sy, y * fy);
                for (int sx = static_cast<int>(x * fx);
                     sx < std::min(image.width, static_cast<int>(std::ceil((x + 1) * fx))); ++sx) {
                    const double w =
                        wy * (std::min(sx + 1.0, (x + 1) * fx) - std::max<double>(sx, x * fx));
                    for (int c = 0; c < 3; ++c) {
                        sum[static_cast<std::size_t>(c)] += w * channel(image, sx, sy, c);
                    }
                    area += w;
                }
            }
            for (int c = 0; c < 3; ++c) {
                out.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<unsigned char>(
                        std::lround(sum[static_cast<std::size_t>(c)] / area));
            }
        }
    }
    return out;
}

// image stretched to width x height as a linear filter does (pixel centres mapped, the four
// nearest weighed, edges clamped): the game's own stretch of a scaled scene.
e2e_image stretched(const e2e_image& image, int width, int height) {
    e2e_image out{width, height,
                  std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        const double v = (y + 0.5) * image.height / height - 0.5;
        const int y0 = static_cast<int>(std::floor(v));
        const double wy = v - y0;
        const int ya = std::clamp(y0, 0, image.height - 1);
        const int yb = std::clamp(y0 + 1, 0, image.height - 1);
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) * image.width / width - 0.5;
            const int x0 = static_cast<int>(std::floor(u));
            const double wx = u - x0;
            const int xa = std::clamp(x0, 0, image.width - 1);
            const int xb = std::clamp(x0 + 1, 0, image.width - 1);
            for (int c = 0; c < 3; ++c) {
                const double top =
                    channel(image, xa, ya, c) * (1 - wx) + channel(image, xb, ya, c) * wx;
                const double bottom =
                    channel(image, xa, yb, c) * (1 - wx) + channel(image, xb, yb, c) * wx;
                out.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<unsigned char>(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
    return out;
}

// The mean difference of two pictures per pixel and channel over the view above the HUD, and
// the share of pixels that differ by more than a tenth (26 of 255) in some channel.
struct picture_difference {
    double mean;
    double far_share;
};

picture_difference scene_difference(const e2e_image& a, const e2e_image& b) {
    double sum = 0;
    int far = 0;
    int n = 0;
    for (int y = 40; y < 600; ++y) {
        for (int x = 0; x < SCREEN_W; ++x) {
            const e2e_pixel p = e2e_pixel_at(a, x, y);
            const e2e_pixel q = e2e_pixel_at(b, x, y);
            const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            far += d > 26 ? 1 : 0;
            ++n;
        }
    }
    return picture_difference{sum / n / 3, static_cast<double>(far) / n};
}

// The arena from the respawn point drawn in full and at 0.6 of each side (TRAVIK_RENDER_SCALE),
// a chat line on the HUD. The HUD is drawn at the window's size either way, so its text comes
// out pixel for pixel the same; the scene at 0.6 is the smaller drawing stretched, so it
// differs from the full one as much as the full one shrunk to 0.6 and stretched back does,
// and far less than another view would.
TEST(PictureTest, AtScaleSixTenthsTheHudIsTheSameAndTheSceneOnlyLosesDetail) {
    const std::array<const char*, 2> scales = {"1", "0.6"};
    std::array<e2e_image, 2> views;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        SCOPED_TRACE(scales[i]);
        e2e_game game;
        ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir(),
                              {std::string("TRAVIK_RENDER_SCALE=") + scales[i]}));
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
        EXPECT_NE(game.out.find(std::string("render scale: ") + scales[i] +
                                " (set by TRAVIK_RENDER_SCALE)"),
                  std::string::npos)
            << game.out;
        // Flying, respawned, as in the test above; then a chat line in white.
        ASSERT_TRUE(e2e_screenshot(&game, &views[i]));
        std::this_thread::sleep_for(seconds(1));
        ASSERT_TRUE(e2e_key(&game, "n"));
        ASSERT_TRUE(e2e_type(&game, ":kill"));
        ASSERT_TRUE(e2e_key(&game, "Return"));
        ASSERT_TRUE(e2e_key(&game, "t"));
        ASSERT_TRUE(e2e_type(&game, "the quick brown fox"));
        ASSERT_TRUE(e2e_key(&game, "Return"));
        ASSERT_TRUE(settled_view(&game, &views[i])) << "the view never settled";
        const std::string path = shot_path(std::string("scale_") + scales[i]);
        ASSERT_TRUE(e2e_screenshot(&game, &views[i], path));
        std::cout << "screenshot: " << path << "\n";
        ASSERT_EQ(views[i].width, SCREEN_W);
        ASSERT_EQ(views[i].height, SCREEN_H);
    }
    const e2e_image& full = views[0];
    const e2e_image& scaled = views[1];

    const auto full_text = hud_text_pixels(full);
    EXPECT_GT(full_text.size(), 300u) << "no health or chat line";
    EXPECT_TRUE(full_text == hud_text_pixels(scaled)) << "the HUD's text differs";

    // The full picture shrunk to 0.6 and stretched back: what an upscale loses of it.
    const e2e_image upscaled = stretched(shrunk(full, 768, 432), SCREEN_W, SCREEN_H);
    const picture_difference scaled_to_full = scene_difference(scaled, full);
    const picture_difference scaled_to_upscaled = scene_difference(scaled, upscaled);
    const picture_difference upscaled_to_full = scene_difference(upscaled, full);
    std::cout << "scene difference, mean per channel (share of pixels over 26): 0.6 to full "
              << scaled_to_full.mean << " (" << scaled_to_full.far_share
              << "), 0.6 to full upscaled " << scaled_to_upscaled.mean << " ("
              << scaled_to_upscaled.far_share << "), full upscaled to full "
              << upscaled_to_full.mean << " (" << upscaled_to_full.far_share << ")\n";
    // A drawing at 0.6 cannot match a shrunk full one pixel for pixel (its textures are read
    // at other mipmap levels, its edges fall elsewhere), so the pixel-exact check of the
    // stretch is RendererTest's, on flat colours; here, on the arena: the scene lost detail,
    // about as much as an upscale loses, and it stands nearer the upscale than the full picture.
    EXPECT_GT(scaled_to_full.mean, 0.5 * upscaled_to_full.mean) << "drawn in full";
    EXPECT_LT(scaled_to_full.mean, 1.5 * upscaled_to_full.mean);
    EXPECT_LT(scaled_to_full.far_share, 1.5 * upscaled_to_full.far_share);
    EXPECT_LT(scaled_to_upscaled.mean, 0.8 * scaled_to_full.mean);
}

} // namespace
