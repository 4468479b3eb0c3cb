/*
 * Makes the temporary asset directory used by the resource tests. The constructor creates a unique
 * directory under the system temp path, writes the given files into it and then makes it the
 * working directory. The destructor switches back to the previous directory and deletes the
 * temporary one. A free function reads a whole file as bytes.
 */
#include "resources/asset_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

asset_dir::asset_dir(std::initializer_list<file> files) {
    std::string pattern = (fs::temp_directory_path() / "travik-res-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; on failure root_ stays empty, so the destructor does
    // nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary directory";
        return;
    }
    root_ = pattern;
    previous_ = fs::current_path().string();
    for (const auto& [path, content] : files) {
        write(path, content);
    }
    // Files are written by full path first, and the directory change comes last.
    fs::current_path(root_);
}

asset_dir::~asset_dir() {
    if (root_.empty()) {
        return;
    }
    // The error_code forms keep the destructor from throwing.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(root_, ignored);
}

void asset_dir::write(const std::string& path, const std::string& content) const {
    const fs::path full = fs::path(root_) / path;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << full;
}

void asset_dir::copy_fixture(const std::string& fixture, const std::string& path) const {
    const std::string source =
        std::string(TRAVIK_SOURCE_DIR) + "/tests/fixtures/resources/" + fixture;
    const std::string content = asset_read_file(source);
    // An empty read is taken to mean the fixture is missing.
    ASSERT_FALSE(content.empty()) << "missing fixture " << source;
    write(path, content);
}

std::string asset_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
