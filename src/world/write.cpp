#include "world/write.h"

#include "core/io.h"
#include "world/map2.h"
#include "world/mapfile.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr std::size_t PATH_SIZE = 512;

// The statement keyword a prop is saved under, or null for props the map does not hold.
const char* keyword_of(const prop* p) {
    switch (p->type) {
    case PROP_TYPE_MAP_PROP:
        return "prop ";
    case PROP_TYPE_PLAYER:
        return "player ";
    case PROP_TYPE_SKYBOX:
        return "skybox ";
    default:
        return nullptr;
    }
}

// Writes one line per saved prop, in slot order. 0, or -1 at the first failed write.
int write_props(std::FILE* f) {
    for (const prop* p : *proplist_get_pointer()) {
        if (p == nullptr) {
            continue;
        }
        const char* keyword = keyword_of(p);
        if (keyword == nullptr) {
            continue;
        }
        // Zero rotation: a map's "rot" turns no prop, so there is none to save.
        if (std::fputs(keyword, f) < 0 ||
            std::fprintf(f, "%s pos %f %f %f rot %f %f %f;\n", p->name.data(), p->position.x,
                         p->position.y, p->position.z, 0.0, 0.0, 0.0) < 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace

int map_write(bool editing) {
    if (!editing) {
        prnte("You need to be in edit mode (-e) to do that.\n");
        return -1;
    }
    if (map_get_path()[0] == '\0') {
        prnte("Error: no map has been loaded, there is no file to save to\n");
        return -1;
    }
    // Saved among the user's data, never into the pack (read-only once installed).
    const std::string saved = mapfile_saved_path(map_get_path());
    std::error_code made;
    if (!saved.empty()) {
        std::filesystem::create_directories(std::filesystem::path(saved).parent_path(), made);
    }
    if (saved.empty() || made) {
        prnte("Error: no folder to save maps in (%s)\n",
              saved.empty() ? "neither XDG_DATA_HOME nor HOME is set" : made.message().c_str());
        return -1;
    }
    const char* path = saved.c_str();
    prnti("saving... \n");

    std::array<char, PATH_SIZE> temporary{};
    int length = std::snprintf(temporary.data(), temporary.size(), "%s.tmp", path);
    if (length < 0 || static_cast<std::size_t>(length) >= temporary.size()) {
        prnte("Error: the map path is too long to save: %s\n", path);
        return -1;
    }

    std::FILE* f = std::fopen(temporary.data(), "w+");
    if (f == nullptr) {
        io_err_whole("Error: could not open the desired file: %s: %s\n", temporary.data(),
                     std::strerror(errno));
        return -1;
    }
    // The map is replaced only by a file that was written and closed whole. The first failure
    // tells why.
    int why = 0;
    int written = write_props(f);
    if (written < 0) {
        why = errno;
    }
    if (std::fflush(f) != 0 || std::ferror(f)) {
        why = why != 0 ? why : errno;
        written = -1;
    }
    if (std::fclose(f) != 0) {
        why = why != 0 ? why : errno;
        written = -1;
    }
    if (written < 0) {
        prnte("Error: could not write the map file: %s: %s\n", temporary.data(),
              std::strerror(why));
        std::remove(temporary.data());
        return -1;
    }
    // rename replaces the map in one step: the old file stays until the new one takes its place.
    if (std::rename(temporary.data(), path) != 0) {
        prnte("Error: could not replace the map file: %s: %s\n", path, std::strerror(errno));
        std::remove(temporary.data());
        return -1;
    }
    prnti("%s\n", path);
    return 0;
}
