#include "core/file.h"

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t FILE_CHUNK_SIZE = 4096;

} // namespace

bool file_read_text(const char* path, std::string* text) {
    text->clear();
    const file_ptr f(std::fopen(path, "rb"));
    if (!f) {
        return false;
    }
    std::array<char, FILE_CHUNK_SIZE> chunk;
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0) {
        text->append(chunk.data(), got);
    }
    return true;
}
