#include "fuzz_support.h"

#include "app/op.h"
#include "physics/camera.h"
#include "physics/proj.h"
#include "resources/shprogram.h"
#include "world/loader.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <GL/glew.h>

#include <GL/freeglut.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string copy_root;

// The world every input starts from.
struct marked_world {
    prop_table props{};
    prop* skybox = nullptr;
    prop* player = nullptr;
};
marked_world marked;

void remove_copy() {
    if (copy_root.empty()) {
        return;
    }
    std::error_code ignored;
    fs::current_path("/", ignored);
    fs::remove_all(copy_root, ignored);
}

void display_nothing() {}

} // namespace

namespace fuzz {

void fail(const char* file, int line, const char* condition) {
    std::array<char, 512> message{};
    std::snprintf(message.data(), message.size(), "fuzz: %s:%d: %s does not hold", file, line,
                  condition);
    __sanitizer_report_error_summary(message.data());
    std::abort();
}

file_ptr memory_file(const uint8_t* data, std::size_t size) {
    // fmemopen refuses an empty buffer; an empty file reads the same.
    if (size == 0) {
        return file_ptr(std::fopen("/dev/null", "rb"));
    }
    return file_ptr(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
}

void enter_asset_copy(const char* extra_dir) {
    if (!copy_root.empty()) {
        return;
    }
    // Every input is written to a file: memory is much faster than a disk for that.
    std::error_code no_shm;
    const fs::path base =
        fs::is_directory("/dev/shm", no_shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "travik_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    copy_root = pattern;
    std::atexit(remove_copy);
    const fs::path source(TRAVIK_SOURCE_DIR);
    fs::copy(source / "assets", fs::path(copy_root) / "assets", fs::copy_options::recursive);
    if (extra_dir != nullptr) {
        fs::copy(source / extra_dir, copy_root,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::current_path(copy_root);
}

void write_file(const char* path, const uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void write_file(const char* path, std::string_view text) {
    write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool start_gl() {
    static bool started = false;
    if (started) {
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        std::fputs("fuzz: this target needs a display (DISPLAY), e.g. Xvfb\n", stderr);
        return false;
    }
    int argc = 1;
    char name[] = "travik_fuzz";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("travik fuzz");
    glutDisplayFunc(display_nothing);
    glutHideWindow();
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        std::fputs("fuzz: GLEW could not load the GL entry points\n", stderr);
        return false;
    }
    camera_initialize();
    shprogram_initialize(camera_get_projection_matrix_pointer(), camera_get_view_matrix_pointer());
    started = true;
    return true;
}

void start_game() {
    static bool started = false;
    if (started) {
        return;
    }
    enter_asset_copy();
    if (!start_gl()) {
        std::exit(1);
    }
    // A model whose program is missing, for the loader's failure path.
    {
        std::ofstream index("assets/models_index.csv", std::ios::app);
        index << "NO_PROGRAM;90;assets/models/crate.obj;map;SHP_NOWHERE;255 255 255; none\n";
    }
    Op_testmethod();
    world_mark();
    started = true;
}

void world_mark() {
    marked.props = *proplist_get_pointer();
    marked.skybox = proplist_get_skybox();
    marked.player = proplist_get_player();
}

void world_restore() {
    prop_table* now = proplist_get_pointer();
    for (std::size_t i = 0; i < now->size(); ++i) {
        prop* p = (*now)[i];
        if (p != nullptr && p != marked.props[i]) {
            loader_unload(p);
        }
    }
    *now = marked.props;
    proplist_set_skybox(marked.skybox);
    proplist_set_player(marked.player);
    for (proj* p : *proj_get_ptr()) {
        proj_unload(p);
    }
}

std::string text_of(const uint8_t* data, std::size_t size, std::size_t max_length) {
    std::size_t length = 0;
    while (length < size && length < max_length && data[length] != 0) {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(data), length);
}

std::size_t push_read(stream_in* in, const uint8_t* data, std::size_t size, std::size_t* at) {
    const std::size_t wanted = 1 + static_cast<std::size_t>(data[*at]) * 17;
    ++*at;
    const int room = std::min(STREAM_IN_CAPACITY - in->len, PROT_BUFFER_SIZE);
    const std::size_t n = std::min({wanted, size - *at, static_cast<std::size_t>(room)});
    FUZZ_CHECK(stream_in_push(in, data + *at, static_cast<int>(n)) == 0);
    *at += n;
    return n;
}

} // namespace fuzz
