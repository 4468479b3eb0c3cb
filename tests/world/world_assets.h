#pragma once

// Shared set-up of the world and loader tests: a private copy of the small asset tree of
// tests/fixtures/world as the working directory, the GL-side matrices the loader's programs
// need, and capture of the standard streams.

#include "physics/camera.h"
#include "resources/shprogram.h"
#include "support/gl_context.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace world_test {

namespace fs = std::filesystem;

// A fresh copy of the fixture asset tree in a temporary directory, made the working
// directory while the object lives; the previous working directory is restored after.
struct asset_tree {
    fs::path previous;
    fs::path root;

    asset_tree() {
        previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "travik_world_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        root = made != nullptr ? fs::path(made) : fs::temp_directory_path();
        fs::copy(fs::path(TRAVIK_SOURCE_DIR) / "tests/fixtures/world", root,
                 fs::copy_options::recursive);
        write_dds(root / "assets/textures/check.dds");
        fs::current_path(root);
    }
    ~asset_tree() {
        std::error_code ignored;
        fs::current_path(previous, ignored);
        fs::remove_all(root, ignored);
    }
    asset_tree(const asset_tree&) = delete;
    asset_tree& operator=(const asset_tree&) = delete;

    // A 4 by 4 DXT1 image with one level: the 128-byte header and one 8-byte block.
    static void write_dds(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::array<uint8_t, 136> bytes{};
        auto put32 = [&bytes](std::size_t at, uint32_t v) {
            for (int i = 0; i < 4; i++) {
                bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
            }
        };
        bytes[0] = 'D';
        bytes[1] = 'D';
        bytes[2] = 'S';
        bytes[3] = ' ';
        put32(4, 124);
        put32(12, 4); // height
        put32(16, 4); // width
        put32(20, 8); // level-0 size
        put32(28, 1); // mipmap count
        bytes[84] = 'D';
        bytes[85] = 'X';
        bytes[86] = 'T';
        bytes[87] = '1';
        for (std::size_t i = 128; i < bytes.size(); i++) {
            bytes[i] = 0x5a;
        }
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

inline void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The camera and the shared program matrices, set up once per process as at start-up; the
// caller has a GL context.
inline void init_render_state() {
    static bool done = false;
    if (!done) {
        camera_initialize();
        shprogram_initialize();
        done = true;
    }
}

} // namespace world_test

// Loading needs the GL context and the program matrices of start-up.
#define REQUIRE_LOADER_GL()                                                                        \
    REQUIRE_GL();                                                                                  \
    world_test::init_render_state()

namespace world_test {

// Captures both standard streams for the life of the object.
struct captured_output {
    std::string out;
    std::string err;
    bool finished = false;

    captured_output() {
        std::fflush(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void finish() {
        if (!finished) {
            std::fflush(nullptr);
            out = testing::internal::GetCapturedStdout();
            err = testing::internal::GetCapturedStderr();
            finished = true;
        }
    }
    ~captured_output() { finish(); }
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;
};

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
