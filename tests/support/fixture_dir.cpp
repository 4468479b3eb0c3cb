/*
 * Gives each test its own temporary working directory, optionally seeded with a copy of a tree
 * under tests/fixtures. The directory becomes the working directory for the object's lifetime; on
 * destruction the previous one is restored and the tree removed. Files are written under root with
 * their folders created first. The DDS builder fills a zeroed 128-byte header with little-endian
 * fields, then appends the data.
 */
#include "support/fixture_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DDS_HEADER_SIZE = 128;
constexpr std::size_t DDS_FOURCC_AT = 84;
constexpr std::size_t DDS_FOURCC_SIZE = 4;

// Stores value little-endian in the four bytes starting at at, so s must already hold at + 4
// bytes; 124 becomes 0x7c 0 0 0.
void put_u32(std::string* s, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        (*s)[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

fs::path fixtures_dir() {
    return fs::path(TRAVIK_SOURCE_DIR) / "tests/fixtures";
}

} // namespace

namespace fixture {

dir::dir(std::string_view tree) {
    std::string pattern = (fs::temp_directory_path() / "travik_test_XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the path it created.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary directory";
        return;
    }
    root = pattern;
    if (!tree.empty()) {
        std::error_code error;
        // A failed copy fails the test but still leaves the empty directory as the working
        // directory.
        fs::copy(fixtures_dir() / tree, root, fs::copy_options::recursive, error);
        EXPECT_FALSE(error) << "cannot copy the fixture tree " << tree << ": " << error.message();
    }
    previous = fs::current_path();
    fs::current_path(root);
}

dir::~dir() {
    // An empty root means the constructor failed before changing directory, so there is nothing to
    // restore or remove.
    if (root.empty()) {
        return;
    }
    std::error_code ignored;
    // The old directory is restored before remove_all, so the process is not left inside a deleted
    // directory; errors are ignored in a destructor.
    fs::current_path(previous, ignored);
    fs::remove_all(root, ignored);
}

void dir::write(std::string_view relative, std::string_view text) const {
    // Without a directory of its own a test must not write into the working directory.
    if (root.empty()) {
        return;
    }
    const fs::path full = root / relative;
    fs::create_directories(full.parent_path());
    write_file(full, text);
}

void dir::copy_fixture(std::string_view fixture, std::string_view relative) const {
    const fs::path source = fixtures_dir() / fixture;
    const std::string content = read_file(source);
    // read_file returns empty for an unreadable file, so an empty fixture also counts as missing.
    // ASSERT leaves only this function.
    ASSERT_FALSE(content.empty()) << "missing fixture " << source;
    write(relative, content);
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string dds(std::string_view fourcc, uint32_t width, uint32_t height, uint32_t linear_size,
                uint32_t mipmap_count, std::string_view data) {
    std::string s(DDS_HEADER_SIZE, '\0');
    s.replace(0, 4, "DDS ");
    put_u32(&s, 4, 124); // header size
    put_u32(&s, 12, height);
    put_u32(&s, 16, width);
    put_u32(&s, 20, linear_size);
    put_u32(&s, 28, mipmap_count);
    // A code longer than four characters is cut to four; a shorter one, such as "DX", replaces
    // only its own length, so the remaining bytes stay zero.
    s.replace(DDS_FOURCC_AT, std::min(fourcc.size(), DDS_FOURCC_SIZE),
              fourcc.substr(0, DDS_FOURCC_SIZE));
    s.append(data);
    return s;
}

} // namespace fixture
