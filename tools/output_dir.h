#pragma once

// Where a generator writes: a folder under the asset root, made when missing, and the writing
// of a whole file there.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// Writes bytes as the whole file name; reports and returns false when it cannot.
inline bool tool_write_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    struct file_closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, file_closer> f(std::fopen(name.c_str(), "wb"));
    if (!f) {
        std::fprintf(stderr, "Error: could not open %s for writing\n", name.c_str());
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
        std::fflush(f.get()) != 0) {
        std::fprintf(stderr, "Error: could not write %s\n", name.c_str());
        return false;
    }
    return true;
}
