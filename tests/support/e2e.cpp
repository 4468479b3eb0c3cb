#include "support/e2e.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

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

bool run_ok(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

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

bool xdotool(e2e_game* game, const std::string& action) {
    if (game->window.empty()) {
        return false;
    }
    return run_ok("xdotool " + action);
}

} // namespace

const char* e2e_binary() {
    return TRAVIK_BINARY;
}
const char* e2e_source_dir() {
    return TRAVIK_SOURCE_DIR;
}

std::string e2e_temp_dir() {
    char pattern[] = "/tmp/travik-e2e-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? std::string(dir) : std::string();
}

bool e2e_start(e2e_game* game, const std::vector<std::string>& args, const std::string& dir) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

    // posix_spawn has no portable chdir action here: run through a tiny shell step.
    std::vector<std::string> words = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir,
                                      e2e_binary()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return false;
    }
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    game->pid = pid;
    game->out_fd = out_pipe[0];
    game->err_fd = err_pipe[0];
    return true;
}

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

bool e2e_find_window(e2e_game* game, std::chrono::milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (clock_type::now() < deadline) {
        std::string ids = run_capture("xdotool search --name '^travik$' 2>/dev/null");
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

bool e2e_key_down(e2e_game* game, const std::string& key) {
    return xdotool(game, "keydown --window " + game->window + " " + key);
}

bool e2e_key_up(e2e_game* game, const std::string& key) {
    return xdotool(game, "keyup --window " + game->window + " " + key);
}

bool e2e_type(e2e_game* game, const std::string& text) {
    // Each character as its own key press, through a quoted argument.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return xdotool(game, "type --delay 30 --window " + game->window + " " + quoted);
}

bool e2e_click(e2e_game* game, int button) {
    return xdotool(game, "click --window " + game->window + " " + std::to_string(button));
}

bool e2e_window_size(e2e_game* game, int* width, int* height) {
    if (game->window.empty()) {
        return false;
    }
    std::string geometry = run_capture("xdotool getwindowgeometry --shell " + game->window);
    size_t w = geometry.find("WIDTH=");
    size_t h = geometry.find("HEIGHT=");
    if (w == std::string::npos || h == std::string::npos) {
        return false;
    }
    *width = std::atoi(geometry.c_str() + w + 6);
    *height = std::atoi(geometry.c_str() + h + 7);
    return true;
}

bool e2e_screenshot(e2e_game* game, e2e_image* image, const std::string& save_png) {
    if (game->window.empty()) {
        return false;
    }
    std::string dir = e2e_temp_dir();
    std::string ppm = dir + "/shot.ppm";
    if (!run_ok("import -window " + game->window + " " + ppm + " 2>/dev/null")) {
        return false;
    }
    if (!save_png.empty()) {
        run_ok("convert " + ppm + " " + save_png + " 2>/dev/null");
    }
    FILE* f = std::fopen(ppm.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    int maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &image->width, &image->height, &maxval) == 3 &&
              maxval == 255 && image->width > 0 && image->height > 0;
    if (ok) {
        std::fgetc(f);
        image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
        ok = std::fread(image->rgb.data(), 1, image->rgb.size(), f) == image->rgb.size();
    }
    std::fclose(f);
    std::remove(ppm.c_str());
    rmdir(dir.c_str());
    return ok;
}

e2e_pixel e2e_pixel_at(const e2e_image& image, int x, int y) {
    size_t i = (static_cast<size_t>(y) * image.width + x) * 3;
    return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

bool e2e_wait_exit(e2e_game* game, std::chrono::milliseconds timeout) {
    auto deadline = clock_type::now() + timeout;
    while (!game->ended && clock_type::now() < deadline) {
        e2e_pump(game, std::chrono::milliseconds(50));
    }
    e2e_pump(game, std::chrono::milliseconds(0));
    return game->ended;
}

bool e2e_close_window(e2e_game* game, std::chrono::milliseconds timeout) {
    if (game->window.empty()) {
        return false;
    }
    // What a window manager sends when the user clicks the close button.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    Window window = static_cast<Window>(std::strtoul(game->window.c_str(), nullptr, 10));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return e2e_wait_exit(game, timeout);
}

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
}
