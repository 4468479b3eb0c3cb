#pragma once

// Where a generator writes: a folder under the asset root, made when missing.

#include <cstdio>
#include <filesystem>

// Makes root/sub and stores it in dir; reports and returns false when it cannot be made.
inline bool tool_output_dir(const std::filesystem::path& root, const char* sub,
                            std::filesystem::path* dir) {
    *dir = root / sub;
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    if (error) {
        std::fprintf(stderr, "Error: could not create %s\n", dir->string().c_str());
        return false;
    }
    return true;
}
