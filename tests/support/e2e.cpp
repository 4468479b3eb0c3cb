/*
 * Runs end-to-end tests of the game binary. Each e2e_game gets its own Xvfb server on a free
 * display, and the program under test is spawned through a shell that first changes into a working
 * folder, with its stdout and stderr on nonblocking pipes. Tests send input with xdotool, read
 * window geometry and screenshots through X tools, and wait for text on the streams. Every waiting
 * loop goes through e2e_pump, which drains both pipes into out and err and reaps the child without
 * blocking, setting ended and exit_status. e2e_stop, run by the destructor and by move assignment,
 * ends the program, closes the pipes and stops the X server.
 */
#include "support/e2e.h"

#include "support/x11_close.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The test process's own environment, handed to Xvfb as it is and copied, with changes, by
// game_environment for the spawned program.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Returns everything the command wrote to its stdout and ignores its exit status; a failed popen
// gives an empty string, which callers read as nothing found.
std::string run_capture(const std::string& command) {
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.append(buffer, n);
    }
    pclose(pipe);
    return result;
}

// X servers under load now and then refuse a connection for a moment: the X tools then fail
// before doing anything, and are run again.
bool run_ok(const std::string& command, int attempts = 3) {
    // With the default of three attempts this sleeps up to 300 ms in all, including after the last
    // failure; it succeeds as soon as system returns a zero status.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (std::system(command.c_str()) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The pipes are made nonblocking in spawn, so read returns -1 once a pipe is empty and 0 at end of
// file; either ends the loop. A closed descriptor (-1) is skipped.
void read_available(int fd, std::string* into) {
    if (fd < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        into->append(buffer, static_cast<size_t>(n));
    }
}

// The ended check keeps a reaped pid from being waited for twice. A normal exit keeps its code;
// death by a signal gives 128 plus the signal number, so SIGKILL (9) gives 137, as shells report
// it.
void reap(e2e_game* game, bool block) {
    if (game->pid <= 0 || game->ended) {
        return;
    }
    int status = 0;
    pid_t r = waitpid(game->pid, &status, block ? 0 : WNOHANG);
    if (r == game->pid) {
        game->ended = true;
        game->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

// Pumps in 50 ms steps until the text shows up or the deadline passes. stream points at game->out
// or game->err, which e2e_pump appends to. Once the program has ended, one last zero-wait pump
// collects what is still in the pipes, so output written just before the exit still counts.
bool wait_text(e2e_game* game, const std::string* stream, const std::string& text,
               std::chrono::milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (stream->find(text) == std::string::npos) {
        if (game->ended) {
            e2e_pump(game, std::chrono::milliseconds(0));
            return stream->find(text) != std::string::npos;
        }
        if (clock_type::now() > deadline) {
            return false;
        }
        e2e_pump(game, std::chrono::milliseconds(50));
    }
    return true;
}

// A shell command run against the game's X server.
std::string on_display(const e2e_game* game, const std::string& command) {
    // The DISPLAY prefix applies only to this one shell command, so this process's own environment
    // is left alone.
    return "DISPLAY=" + game->display + " " + command;
}

bool xdotool(e2e_game* game, const std::string& action) {
    // Input is refused until e2e_find_window has stored a window id; each command is retried
    // through run_ok.
    if (game->window.empty()) {
        return false;
    }
    return run_ok(on_display(game, "xdotool " + action));
}

// Starts Xvfb on a free display; it writes the display number it took once it is ready.
bool start_x_server(e2e_game* game) {
    // The write end of this pipe goes to Xvfb by number through -displayfd; Xvfb writes its
    // display number and a newline to it once it is ready.
    int ready[2];
    if (pipe(ready) != 0) {
        return false;
    }
    std::string fd = std::to_string(ready[1]);
    // -noreset: an X server resets when its last client leaves, and refuses connections while
    // it does; a game started just after an X tool left would find no display.
    std::vector<std::string> words = {"Xvfb",      "-displayfd", fd,
                                      "-screen",   "0",          game->screen + "x24",
                                      "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs only the write end, so it closes the read end.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the write end at once, so if Xvfb dies without writing, read
    // returns 0 and the loop below stops early instead of running to its deadline.
    close(ready[1]);
    if (rc != 0) {
        close(ready[0]);
        return false;
    }
    // Stored before the display is known, so e2e_stop still stops the server if a later step
    // fails.
    game->xvfb_pid = pid;
    std::string number;
    pollfd fds = {ready[0], POLLIN, 0};
    auto deadline = clock_type::now() + std::chrono::seconds(10);
    // Polls in 100 ms steps for at most ten seconds, until a newline has arrived.
    while (number.find('\n') == std::string::npos && clock_type::now() < deadline) {
        if (poll(&fds, 1, 100) > 0) {
            char c[16];
            ssize_t n = read(ready[0], c, sizeof c);
            if (n <= 0) {
                break;
            }
            number.append(c, static_cast<size_t>(n));
        }
    }
    close(ready[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        return false;
    }
    // For example, "3\n" read from the pipe becomes the display ":3".
    game->display = ":" + number.substr(0, number.find('\n'));
    // The game ends when its first connection is refused: it starts only once an X client has
    // been let in (within three seconds).
    return run_ok(on_display(game, "xdpyinfo >/dev/null 2>&1"), 30);
}

// The process environment with DISPLAY pointing at the game's X server, or with no DISPLAY at
// all for a program that has none, and with the "NAME=VALUE" entries of extra in place of
// those of the same names.
std::vector<std::string> game_environment(const e2e_game* game,
                                          const std::vector<std::string>& extra) {
    // Drops the inherited entries this function sets itself (DISPLAY and the two XDG folders) and
    // every entry whose name one of the extra entries gives.
    auto replaced = [&extra](const char* entry) {
        for (const char* own : {"DISPLAY=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="}) {
            if (std::strncmp(entry, own, std::strlen(own)) == 0) {
                return true;
            }
        }
        for (const std::string& e : extra) {
            // name is the length of "NAME=", '=' included. For example, "HOME=/x" gives 5 and
            // matches any entry that starts with "HOME=". An extra entry with no '=' gives npos,
            // and adding one wraps that to 0, so it matches nothing.
            const std::size_t name = e.find('=') + 1;
            if (name > 0 && std::strncmp(entry, e.c_str(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e)) {
            env.emplace_back(*e);
        }
    }
    // An empty display, as for a service started with no X server, leaves DISPLAY out of the
    // environment altogether.
    if (!game->display.empty()) {
        env.push_back("DISPLAY=" + game->display);
    }
    // The player's settings and saved maps live in folders of the game's own, unless the test
    // gives them: a developer's settings never change a result.
    for (const char* folder : {"XDG_CONFIG_HOME=", "XDG_DATA_HOME="}) {
        // rfind with position 0 tests for a prefix. Each e2e_temp_dir call makes a new folder, so
        // the config and data folders are separate.
        const bool given = std::any_of(extra.begin(), extra.end(), [folder](const std::string& e) {
            return e.rfind(folder, 0) == 0;
        });
        if (!given) {
            env.push_back(folder + e2e_temp_dir());
        }
    }
    // Inherited entries with these names were dropped above, so the extra entries take their
    // place.
    env.insert(env.end(), extra.begin(), extra.end());
    // Under a software GL the game scales its scene by its frame times, which differ from run
    // to run: the pictures the tests compare are drawn in full unless a test says otherwise.
    const bool scale_given = std::any_of(env.begin(), env.end(), [](const std::string& e) {
        return e.rfind("TRAVIK_RENDER_SCALE=", 0) == 0;
    });
    if (!scale_given) {
        env.emplace_back("TRAVIK_RENDER_SCALE=1");
    }
    return env;
}

// Declared here, with its default for extra_env, so that the public start functions below can call
// it before its definition.
bool spawn(e2e_game* game, const std::string& binary, const std::vector<std::string>& args,
           const std::string& dir, const std::vector<std::string>& extra_env = {});

} // namespace

// Stops the program and its X server when the object goes away.
e2e_game::~e2e_game() {
    e2e_stop(this);
}

// Hands the work to move assignment, which first runs e2e_stop on this new object.
e2e_game::e2e_game(e2e_game&& other) noexcept {
    *this = std::move(other);
}

e2e_game& e2e_game::operator=(e2e_game&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Whatever this object still runs is stopped before it takes the other's processes. The
    // exchanges leave -1 behind, so the moved-from object's destructor touches none of them.
    e2e_stop(this);
    pid = std::exchange(other.pid, -1);
    out_fd = std::exchange(other.out_fd, -1);
    err_fd = std::exchange(other.err_fd, -1);
    xvfb_pid = std::exchange(other.xvfb_pid, -1);
    out = std::move(other.out);
    err = std::move(other.err);
    window = std::move(other.window);
    display = std::move(other.display);
    exit_status = other.exit_status;
    ended = other.ended;
    return *this;
}

// These paths are fixed when the tests are built.
const char* e2e_binary() {
    return TRAVIK_BINARY;
}
const char* e2e_server_binary() {
    return TRAVIK_SERVER_BINARY;
}
const char* e2e_source_dir() {
    return TRAVIK_SOURCE_DIR;
}

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, so each call gives a
// new one. An empty string means creation failed.
std::string e2e_temp_dir() {
    char pattern[] = "/tmp/travik-e2e-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? std::string(dir) : std::string();
}

// The X server is started before the game. If spawning the game then fails, Xvfb keeps running
// until e2e_stop.
bool e2e_start(e2e_game* game, const std::vector<std::string>& args, const std::string& dir) {
    return start_x_server(game) && spawn(game, e2e_binary(), args, dir);
}

bool e2e_start(e2e_game* game, const std::vector<std::string>& args, const std::string& dir,
               const std::vector<std::string>& env) {
    return start_x_server(game) && spawn(game, e2e_binary(), args, dir, env);
}

bool e2e_start_game_binary(e2e_game* game, const std::string& binary,
                           const std::vector<std::string>& args, const std::string& dir) {
    return start_x_server(game) && spawn(game, binary, args, dir);
}

// The wrapper runs as the program, given its own arguments, then the game binary's path, then the
// game's arguments. For example, wrapper_args {"-q"} and args {"--x"} run: wrapper -q <game
// binary> --x.
bool e2e_start_wrapped(e2e_game* game, const std::string& wrapper,
                       const std::vector<std::string>& wrapper_args,
                       const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env) {
    std::vector<std::string> all = wrapper_args;
    all.emplace_back(e2e_binary());
    all.insert(all.end(), args.begin(), args.end());
    return start_x_server(game) && spawn(game, wrapper, all, dir, env);
}

// Starts no X server: display stays as it is, which in a game not yet started leaves DISPLAY out
// of the environment.
bool e2e_start_service(e2e_game* game, const std::string& binary,
                       const std::vector<std::string>& args, const std::string& dir) {
    return spawn(game, binary, args, dir);
}

bool e2e_start_service(e2e_game* game, const std::string& binary,
                       const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env) {
    return spawn(game, binary, args, dir, env);
}

namespace {

bool spawn(e2e_game* game, const std::string& binary, const std::vector<std::string>& args,
           const std::string& dir, const std::vector<std::string>& extra_env) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr become the pipes' write ends, and the child closes the read
    // ends, which only the parent uses.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

    // posix_spawn has no portable chdir action here: run through a tiny shell step.
    std::vector<std::string> words = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir, binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    // env_words must outlive envp, which points into its strings.
    std::vector<std::string> env_words = game_environment(game, extra_env);
    std::vector<char*> envp;
    for (std::string& e : env_words) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that reads hit end of file once the child has closed its
    // own.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return false;
    }
    // Nonblocking reads let read_available stop when a pipe is empty instead of waiting for more
    // output.
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    game->pid = pid;
    game->out_fd = out_pipe[0];
    game->err_fd = err_pipe[0];
    return true;
}

} // namespace

// poll waits up to timeout for data on either pipe, and its result is not checked: both pipes are
// read either way. A closed descriptor (-1) is ignored by poll.
void e2e_pump(e2e_game* game, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{game->out_fd, POLLIN, 0}, {game->err_fd, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(timeout.count()));
    read_available(game->out_fd, &game->out);
    read_available(game->err_fd, &game->err);
    reap(game, false);
}

bool e2e_wait_stdout(e2e_game* game, const std::string& text, std::chrono::milliseconds timeout) {
    return wait_text(game, &game->out, text, timeout);
}

bool e2e_wait_stderr(e2e_game* game, const std::string& text, std::chrono::milliseconds timeout) {
    return wait_text(game, &game->err, text, timeout);
}

// Searches for a window named exactly "travik" about every 100 ms, plus the time each search
// takes, and keeps the first id if several match. The search stops early once the program has
// ended.
bool e2e_find_window(e2e_game* game, std::chrono::milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (clock_type::now() < deadline) {
        std::string ids =
            run_capture(on_display(game, "xdotool search --name '^travik$' 2>/dev/null"));
        if (!ids.empty()) {
            game->window = ids.substr(0, ids.find('\n'));
            return true;
        }
        e2e_pump(game, std::chrono::milliseconds(100));
        if (game->ended) {
            return false;
        }
    }
    return false;
}

bool e2e_key(e2e_game* game, const std::string& keys) {
    return xdotool(game, "key --window " + game->window + " " + keys);
}

// Press and release go in one xdotool run with no delay, as a short tap.
bool e2e_tap(e2e_game* game, const std::string& key) {
    return xdotool(game, "keydown --delay 0 --window " + game->window + " " + key +
                             " keyup --delay 0 --window " + game->window + " " + key);
}

// For an 800x600 window the pointer goes to (400, 599). Since the game warps it back to the
// centre, the second move is a fresh motion downward.
bool e2e_look_down(e2e_game* game) {
    int width = 0;
    int height = 0;
    if (!e2e_window_size(game, &width, &height)) {
        return false;
    }
    // The game warps the pointer back to the centre after each motion.
    return xdotool(game, "mousemove --window " + game->window + " " + std::to_string(width / 2) +
                             " " + std::to_string(height - 1)) &&
           xdotool(game, "mousemove --window " + game->window + " " + std::to_string(width / 2) +
                             " " + std::to_string(height - 1));
}

// --sync makes xdotool wait until the window is actually unmapped.
bool e2e_unmap_window(e2e_game* game) {
    return xdotool(game, "windowunmap --sync " + game->window);
}

bool e2e_key_down(e2e_game* game, const std::string& key) {
    return xdotool(game, "keydown --window " + game->window + " " + key);
}

bool e2e_key_up(e2e_game* game, const std::string& key) {
    return xdotool(game, "keyup --window " + game->window + " " + key);
}

namespace {

// Each character as its own key press, through a quoted argument.
std::string typed(const e2e_game* game, const std::string& text) {
    // The text is wrapped in single quotes for the shell, and each quote inside becomes '\''
    // (close, escaped quote, reopen), so it's becomes 'it'\''s'. type sends the characters 30 ms
    // apart.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return "type --delay 30 --window " + game->window + " " + quoted;
}

} // namespace

bool e2e_type(e2e_game* game, const std::string& text) {
    return xdotool(game, typed(game, text));
}

bool e2e_enter_and_click(e2e_game* game, const std::string& line) {
    // Enter and the click in one xdotool run, as close together as a player makes them (type
    // takes every word after it as its text, so the line goes on its own first).
    return xdotool(game, typed(game, line)) &&
           xdotool(game, "key --window " + game->window + " Return click --window " + game->window +
                             " 1");
}

// X button numbers: 1 is the left button, 3 the right.
bool e2e_click(e2e_game* game, int button) {
    return xdotool(game, "click --window " + game->window + " " + std::to_string(button));
}

namespace {

struct window_geometry {
    int x = 0; // may be negative: the window can stick out of the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

// Finds "\nKEY=" and parses the integer after it; the offset key.size() + 2 skips the newline and
// the '='. For "\nWIDTH=640", at points at the newline and at + 7 at "640". A missing key gives 0.
int shell_value(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 2);
}

bool window_geometry_of(e2e_game* game, window_geometry* g) {
    if (game->window.empty()) {
        return false;
    }
    // The leading newline lets the first line of the output match the "\nKEY=" pattern too.
    std::string shell =
        "\n" + run_capture(on_display(game, "xdotool getwindowgeometry --shell " + game->window));
    // Output without a WIDTH line means xdotool failed, for instance because the window is gone.
    if (shell.find("\nWIDTH=") == std::string::npos) {
        return false;
    }
    g->x = shell_value(shell, "X");
    g->y = shell_value(shell, "Y");
    g->width = shell_value(shell, "WIDTH");
    g->height = shell_value(shell, "HEIGHT");
    return g->width > 0 && g->height > 0;
}

// Only binary P6 images with a maxval of 255 are accepted.
bool read_ppm(const std::string& path, e2e_image* image) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    int maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &image->width, &image->height, &maxval) == 3 &&
              maxval == 255 && image->width > 0 && image->height > 0;
    if (ok) {
        // fscanf stops right after maxval, so this consumes the single whitespace byte that
        // separates the header from the pixel data.
        std::fgetc(f);
        image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
        ok = std::fread(image->rgb.data(), 1, image->rgb.size(), f) == image->rgb.size();
    }
    std::fclose(f);
    return ok;
}

} // namespace

bool e2e_window_size(e2e_game* game, int* width, int* height) {
    window_geometry g;
    if (!window_geometry_of(game, &g)) {
        return false;
    }
    *width = g.width;
    *height = g.height;
    return true;
}

// For the name "start" this gives test-shots/start.png, in a folder beside the server binary that
// is created if it does not exist.
std::string e2e_shot_path(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(e2e_server_binary()).parent_path() / "test-shots";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

bool e2e_resize_window(e2e_game* game, int width, int height) {
    return xdotool(game, "windowsize " + game->window + " " + std::to_string(width) + " " +
                             std::to_string(height));
}

bool e2e_screenshot(e2e_game* game, e2e_image* image, const std::string& save_png) {
    // The window may stick out of the screen by a pixel (no window manager places it), so
    // take the screen and cut the window out of it; what lies off the screen stays black.
    window_geometry g;
    if (!window_geometry_of(game, &g)) {
        return false;
    }
    std::string dir = e2e_temp_dir();
    std::string ppm = dir + "/screen.ppm";
    e2e_image screen;
    bool ok = run_ok(on_display(game, "import -window root -depth 8 " + ppm + " 2>/dev/null")) &&
              read_ppm(ppm, &screen);
    // The screen file and its folder are removed whether the capture worked or not.
    std::remove(ppm.c_str());
    rmdir(dir.c_str());
    if (!ok) {
        return false;
    }
    image->width = g.width;
    image->height = g.height;
    // Every pixel starts black, so any part of the window lying off the screen stays black.
    image->rgb.assign(static_cast<size_t>(g.width) * g.height * 3, 0);
    for (int y = 0; y < g.height; ++y) {
        // For example, a window at x = -1 reads screen column -1 for its first column; that column
        // is skipped and stays black.
        int sy = y + g.y;
        if (sy < 0 || sy >= screen.height) {
            continue;
        }
        for (int x = 0; x < g.width; ++x) {
            int sx = x + g.x;
            if (sx < 0 || sx >= screen.width) {
                continue;
            }
            const unsigned char* from =
                &screen.rgb[(static_cast<size_t>(sy) * screen.width + sx) * 3];
            unsigned char* to = &image->rgb[(static_cast<size_t>(y) * g.width + x) * 3];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    // The window image is written next to the removed temporary folder, converted to save_png, and
    // then deleted. A failed conversion does not change the result, which stays true.
    if (!save_png.empty()) {
        std::string out = dir + ".ppm";
        FILE* f = std::fopen(out.c_str(), "wb");
        if (f != nullptr) {
            std::fprintf(f, "P6 %d %d 255\n", image->width, image->height);
            std::fwrite(image->rgb.data(), 1, image->rgb.size(), f);
            std::fclose(f);
            run_ok("convert " + out + " " + save_png + " 2>/dev/null");
            std::remove(out.c_str());
        }
    }
    return true;
}

e2e_pixel e2e_pixel_at(const e2e_image& image, int x, int y) {
    // x must lie in [0, width) and y in [0, height). For a 640-wide image, (2, 1) gives byte index
    // (640 + 2) * 3 = 1926.
    size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
    return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

bool e2e_wait_exit(e2e_game* game, std::chrono::milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (!game->ended && clock_type::now() < deadline) {
        e2e_pump(game, std::chrono::milliseconds(50));
    }
    // One last zero-wait pump drains the pipes even after a timeout, so out and err hold
    // everything printed so far.
    e2e_pump(game, std::chrono::milliseconds(0));
    return game->ended;
}

bool e2e_close_window(e2e_game* game, std::chrono::milliseconds timeout) {
    if (game->window.empty()) {
        return false;
    }
    // The window id is parsed as the decimal number that xdotool printed.
    unsigned long window = std::strtoul(game->window.c_str(), nullptr, 10);
    if (!x11_close_window(game->display.c_str(), window)) {
        return false;
    }
    return e2e_wait_exit(game, timeout);
}

// SIGTERM first, then up to three seconds of pumping, so output is still read and the exit is
// reaped. SIGKILL and a blocking wait follow only if the program has not ended.
void e2e_stop(e2e_game* game) {
    if (game->pid > 0 && !game->ended) {
        kill(game->pid, SIGTERM);
        auto deadline = clock_type::now() + std::chrono::seconds(3);
        while (!game->ended && clock_type::now() < deadline) {
            e2e_pump(game, std::chrono::milliseconds(50));
        }
        if (!game->ended) {
            kill(game->pid, SIGKILL);
            reap(game, true);
        }
    }
    // Whatever is still in the pipes is read before they are closed. The fields reset to -1,
    // together with ended, leave nothing for a second call to do.
    read_available(game->out_fd, &game->out);
    read_available(game->err_fd, &game->err);
    if (game->out_fd >= 0) {
        close(game->out_fd);
        game->out_fd = -1;
    }
    if (game->err_fd >= 0) {
        close(game->err_fd);
        game->err_fd = -1;
    }
    // The X server is stopped after the program and waited for, so no Xvfb process is left behind.
    if (game->xvfb_pid > 0) {
        kill(game->xvfb_pid, SIGTERM);
        waitpid(game->xvfb_pid, nullptr, 0);
        game->xvfb_pid = -1;
    }
}
