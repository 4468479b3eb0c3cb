/*
 * Finds the folder that holds the asset pack, maps asset paths into it, and builds per-user folder
 * paths from the environment. file_find_assets sets the folder; until it succeeds, file_asset uses
 * a folder named assets in the working directory. file_open_asset and file_read_text open files
 * through that mapping.
 */
#include "core/file.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t FILE_CHUNK_SIZE = 4096;
constexpr std::string_view PACK_PREFIX = "assets/";
// A folder holds the pack when it has this file.
constexpr const char* PACK_MARK = "/maps_index.csv";

std::string assets_folder = "assets";

// The folder counts only if the marker exists as a regular file; filesystem errors count as
// absent.
bool holds_pack(const std::string& folder) {
    std::error_code ignored;
    return !folder.empty() && std::filesystem::is_regular_file(folder + PACK_MARK, ignored);
}

// The folder of the running program, or empty.
std::string program_folder() {
    std::error_code failed;
    // Resolves the running executable through /proc; on failure the share places are left out of
    // the search.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.parent_path().string();
}

} // namespace

bool file_find_assets(std::initializer_list<const char*> shares, std::string* tried) {
    const char* given = std::getenv("TRAVIK_ASSETS");
    std::vector<std::string> places;
    // Tries an environment override first, then assets in the working directory, then each share
    // name under the program's ../share.
    if (given != nullptr && given[0] != '\0') {
        places.emplace_back(given);
    }
    places.emplace_back("assets");
    const std::string program = program_folder();
    for (const char* share : shares) {
        if (!program.empty()) {
            places.push_back(program + "/../share/" + share);
        }
    }
    tried->clear();
    for (const std::string& place : places) {
        if (holds_pack(place)) {
            assets_folder = place;
            return true;
        }
        *tried += (tried->empty() ? "" : ", ") + place;
    }
    return false;
}

const std::string& file_assets_folder() {
    return assets_folder;
}

std::string file_asset(const char* path) {
    const std::string_view p = path;
    // Only paths starting with assets/ are rewritten: assets/maps/a.map becomes the found folder
    // plus /maps/a.map, and any other path is returned unchanged.
    if (p.substr(0, PACK_PREFIX.size()) != PACK_PREFIX) {
        return std::string(p);
    }
    return assets_folder + "/" + std::string(p.substr(PACK_PREFIX.size()));
}

file_ptr file_open_asset(const char* path, const char* mode) {
    return file_ptr(std::fopen(file_asset(path).c_str(), mode));
}

std::string file_user_folder(const char* variable, const char* under_home) {
    const char* set = std::getenv(variable);
    // Only an absolute folder counts, as the desktop's folder rules say.
    if (set != nullptr && set[0] == '/') {
        return set;
    }
    const char* home = std::getenv("HOME");
    // HOME must be absolute too; otherwise the result is empty, and file_user_data_folder then
    // returns empty as well.
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/" + under_home;
    }
    return std::string();
}

std::string file_user_data_folder() {
    const std::string data = file_user_folder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : data + "/travik";
}

bool file_read_text(const char* path, std::string* text) {
    text->clear();
    const file_ptr f = file_open_asset(path, "rb");
    if (!f) {
        return false;
    }
    std::array<char, FILE_CHUNK_SIZE> chunk;
    std::size_t got = 0;
    // Reads in 4096-byte chunks until fread returns 0; the result is true whenever the file
    // opened.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0) {
        text->append(chunk.data(), got);
    }
    return true;
}
