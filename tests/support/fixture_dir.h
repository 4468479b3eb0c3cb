#pragma once

// Working directories for tests that read or write files: the asset modules open fixed paths
// ("assets/models_index.csv", "assets/font.cfg" and so on), so a test lays out its own small
// tree in a fresh temporary directory and runs there.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fixture {

// A fresh temporary directory, made the working directory while the object lives. With a
// tree name, tests/fixtures/<tree> is copied into it first. The previous working directory
// is restored and the directory removed on destruction. When no directory can be made the
// test fails, root stays empty and the working directory is left alone.
struct dir {
    std::filesystem::path previous;
    std::filesystem::path root;

    explicit dir(std::string_view tree = {});
    ~dir();
    dir(const dir&) = delete;
    dir& operator=(const dir&) = delete;

    // Writes text to a path relative to root, creating the folders on the way.
    void write(std::string_view relative, std::string_view text) const;
    // Copies the file tests/fixtures/<fixture> to a path relative to root.
    void copy_fixture(std::string_view fixture, std::string_view relative) const;
};

// Replaces the file at path with text; a failed write fails the test.
void write_file(const std::filesystem::path& path, std::string_view text);
// The bytes of a file, or an empty string when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A DDS file as the texture loader reads it: the 128-byte header with the magic, header
// size, height, width, level-0 size, mipmap count and four-character code, then data.
std::string dds(std::string_view fourcc, uint32_t width, uint32_t height, uint32_t linear_size,
                uint32_t mipmap_count, std::string_view data);

} // namespace fixture
