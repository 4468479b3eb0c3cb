#pragma once

// Shared set-up of the render tests: a private copy of the small asset tree of
// tests/fixtures/render (font, index files, shaders, button model, ui.txt) as the working
// directory, with the font image written here; stream capture; pixel and glyph helpers.

#include "render/text.h"
#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/render_state.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace render_test {

namespace fs = std::filesystem;

// The fixture font describes the printable characters 32 to 126 in order: glyph line n is
// character 32 + n, whose quad starts at vertex 6 n.
constexpr int FONT_FIRST_CHAR = 32;
constexpr int FONT_LAST_CHAR = 126;

// An 8 by 8 DXT5 image with its full chain of four levels. In level 0 the top-left 4 by 4
// block (u and v from 0 to 0.5) is opaque white and the three others opaque black.
inline std::string font_image() {
    // Alpha 255 everywhere, then two equal 565 colours and zero indices.
    const std::string white("\xff\xff\0\0\0\0\0\0\xff\xff\xff\xff\0\0\0\0", 16);
    const std::string black("\xff\xff\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    const std::string blocks = white + black + black + black // level 0, row by row
                               + white + white + white;      // levels 1 to 3
    return fixture::dds("DXT5", 8, 8, 64, 4, blocks);        // level-0 size: four 16-byte blocks
}

// A fresh copy of the fixture tree with the font image, made the working directory while the
// object lives; the previous working directory is restored after.
struct asset_tree {
    fixture::dir dir{"render"};
    const fs::path& root = dir.root;

    asset_tree() { dir.write("assets/font.dds", font_image()); }

    void write(std::string_view relative, std::string_view text) const {
        dir.write(relative, text);
    }
};

using fixture::captured_output;
using fixture::init_render_state;

// The characters of a text, read back through the fixture font's glyph order ('?' for a
// glyph index that is not the start of a fixture quad).
inline std::string text_string(int slot) {
    const text& t = (*text_get_pointer())[static_cast<std::size_t>(slot)];
    std::string s;
    for (uint32_t j = 0; j < t.length && j < TEXT_MAX_LENGTH; ++j) {
        const int32_t first = t.glyphs[j];
        const int n = first / 6;
        const bool known = first % 6 == 0 && n >= 0 && n <= FONT_LAST_CHAR - FONT_FIRST_CHAR;
        s.push_back(known ? static_cast<char>(FONT_FIRST_CHAR + n) : '?');
    }
    return s;
}

inline const text& text_at(int slot) {
    return (*text_get_pointer())[static_cast<std::size_t>(slot)];
}

struct rgba {
    int r;
    int g;
    int b;
};

// The pixel of the bound read buffer at a point in normalised screen coordinates.
inline rgba pixel_at(float x, float y) {
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    const int px = viewport[0] + static_cast<int>((x + 1.0f) * 0.5f * viewport[2]);
    const int py = viewport[1] + static_cast<int>((y + 1.0f) * 0.5f * viewport[3]);
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return rgba{p[0], p[1], p[2]};
}

} // namespace render_test
