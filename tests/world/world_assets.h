#pragma once

// Shared set-up of the world and loader tests: a private copy of the small asset tree of
// tests/fixtures/world as the working directory, the GL-side matrices the loader's programs
// need, and capture of the standard streams.

#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/gl_context.h"
#include "support/render_state.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace world_test {

namespace fs = std::filesystem;

// A fresh copy of the fixture asset tree with a small texture, made the working directory
// while the object lives; the previous working directory is restored after.
struct asset_tree {
    fixture::dir dir{"world"};
    // A 4 by 4 DXT1 image with one level: the 128-byte header and one 8-byte block.
    asset_tree() {
        dir.write("assets/textures/check.dds",
                  fixture::dds("DXT1", 4, 4, 8, 1, std::string(8, '\x5a')));
    }
};

using fixture::captured_output;
using fixture::init_render_state;
using fixture::read_file;
using fixture::write_file;

inline int count_of(std::string_view text, std::string_view needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size())) {
        n++;
    }
    return n;
}

// The props of the list in slot order.
inline std::vector<prop*> props_in_list() {
    std::vector<prop*> props;
    for (prop* p : *proplist_get_pointer()) {
        if (p != nullptr) {
            props.push_back(p);
        }
    }
    return props;
}

} // namespace world_test

// Loading needs the GL context and the program matrices of start-up.
#define REQUIRE_LOADER_GL()                                                                        \
    REQUIRE_GL();                                                                                  \
    world_test::init_render_state()
