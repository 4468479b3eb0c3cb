#pragma once

#include <initializer_list>
#include <string>
#include <utility>

// A fresh temporary directory made the working directory for the lifetime of the object:
// the index paths of the asset modules are fixed ("assets/models_index.csv" and so on), so a
// test builds its own small assets/ tree here. The previous working directory is restored
// and the directory removed on destruction.
class asset_dir {
  public:
    using file = std::pair<std::string, std::string>; // path and content
    asset_dir() : asset_dir(std::initializer_list<file>{}) {}
    explicit asset_dir(std::initializer_list<file> files);
    ~asset_dir();
    asset_dir(const asset_dir&) = delete;
    asset_dir& operator=(const asset_dir&) = delete;

    // Writes content to path (relative to the directory), creating the folders on the way.
    void write(const std::string& path, const std::string& content) const;
    // Copies a file of tests/fixtures/resources to path.
    void copy_fixture(const std::string& fixture, const std::string& path) const;
    const std::string& path() const { return root_; }

  private:
    std::string root_;
    std::string previous_;
};

// The text of a file, or an empty string when it cannot be read.
std::string asset_read_file(const std::string& path);
