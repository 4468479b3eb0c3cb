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
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string copy_root;
// Where the process started, before it entered the copy.
fs::path start_dir;

// The process's arguments as main gets them: glibc hands them to the functions of .init_array
// as well. libFuzzer reads its inputs and flags from argv only after LLVMFuzzerInitialize,
// where the targets enter the copy, so enter_asset_copy can still make their relative paths
// absolute: a file named relative to where the target was started is found from the copy.
int process_argc = 0;
char** process_argv = nullptr;
// The rewritten arguments, alive as long as the process; reserved whole before the first one
// is kept, so that the pointers handed to argv stay valid.
std::vector<std::string> absolute_arguments;

void keep_arguments(int argc, char** argv, char** /*envp*/) {
    process_argc = argc;
    process_argv = argv;
}
__attribute__((section(".init_array"),
               used)) void (*const keep_arguments_entry)(int, char**, char**) = keep_arguments;

// The flags whose value is a path; every argument that is no flag is an input file or folder.
constexpr std::array<std::string_view, 3> PATH_FLAGS = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict="};

// The length of the flag part in front of a path that argument holds, or -1 when it holds
// none.
int path_offset(std::string_view argument) {
    if (argument.empty()) {
        return -1;
    }
    if (argument[0] != '-') {
        return 0;
    }
    for (std::string_view flag : PATH_FLAGS) {
        if (argument.substr(0, flag.size()) == flag && argument.size() > flag.size()) {
            return static_cast<int>(flag.size());
        }
    }
    return -1;
}

// Makes the relative paths among the arguments absolute, from the directory the process
// started in.
void make_paths_absolute() {
    if (process_argv == nullptr) {
        return;
    }
    absolute_arguments.reserve(static_cast<std::size_t>(process_argc));
    for (int i = 1; i < process_argc && process_argv[i] != nullptr; ++i) {
        const std::string_view argument = process_argv[i];
        const int offset = path_offset(argument);
        if (offset < 0 || argument[static_cast<std::size_t>(offset)] == '/') {
            continue;
        }
        const std::string_view path = argument.substr(static_cast<std::size_t>(offset));
        absolute_arguments.push_back(
            std::string(argument.substr(0, static_cast<std::size_t>(offset))) +
            (start_dir / path).string());
        process_argv[i] = absolute_arguments.back().data();
    }
}

// libFuzzer's -jobs writes each job's log (fuzz-0.log, fuzz-1.log, ...) into the working
// directory, which is the copy: they go back to where the process started before the copy is
// removed.
void keep_job_logs() {
    std::error_code ignored;
    for (fs::directory_iterator it(copy_root, ignored), end; it != end; it.increment(ignored)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.rfind("fuzz-", 0) == 0 && path.extension() == ".log") {
            fs::copy_file(path, start_dir / name, fs::copy_options::overwrite_existing, ignored);
        }
    }
}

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
    keep_job_logs();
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
    start_dir = fs::current_path();
    make_paths_absolute();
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
