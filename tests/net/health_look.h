#pragma once

// The health number of a real game's HUD, read from screenshots: the same number gives the
// same white pixels at the bottom middle, whatever lies behind it (nothing in the arena is
// that white). Each screenshot is kept under its name.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

constexpr int SCREEN_H = 720;

// The white pixels of the health number.
inline std::vector<int> health_pixels(e2e_game* game, const std::string& name) {
    e2e_image image;
    EXPECT_TRUE(e2e_screenshot(game, &image, e2e_shot_path(name)));
    std::cout << "screenshot: " << e2e_shot_path(name) << "\n";
    const int row = static_cast<int>((1.0f + 0.94f) / 2.0f * SCREEN_H);
    std::vector<int> white;
    for (int y = row - 10; y < row + 10; ++y) {
        for (int x = 500; x < 780; ++x) {
            const e2e_pixel p = e2e_pixel_at(image, x, y);
            if (p.r > 235 && p.g > 235 && p.b > 235) {
                white.push_back(y * 10000 + x);
            }
        }
    }
    return white;
}

// Waits until the game's health number shows other pixels than before (or the time is up).
inline std::vector<int> health_changed(e2e_game* game, const std::vector<int>& before,
                                       const std::string& name) {
    std::vector<int> now = health_pixels(game, name);
    for (int i = 0; i < 20 && now == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        now = health_pixels(game, name);
    }
    return now;
}

} // namespace net_test
