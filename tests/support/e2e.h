#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs the real travik binary on an X server of its own (a fresh Xvfb, so that games and GL
// tests running side by side never cover each other's windows), in a working directory of
// the test's choice, and drives it like a player would: reads its console output as it
// comes, sends keys and pointer events through xdotool, takes screenshots. The record owns
// both processes: its destructor stops them (e2e_stop), so a test that ends early on a failed
// assertion leaves nothing running. The game draws its scene in full (TRAVIK_RENDER_SCALE=1)
// unless the test's environment or the variables it passes name another scale.
struct e2e_game {
    int pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string out;      // standard output read so far
    std::string err;      // standard error read so far
    std::string window;   // X window id, once found
    int exit_status = -1; // exit code once the process has ended, or -1
    bool ended = false;
    std::string display;             // ":N" of the game's own X server
    std::string screen = "1280x800"; // its screen's size, set before the start
    int xvfb_pid = -1;

    e2e_game() = default;
    ~e2e_game();
    e2e_game(const e2e_game&) = delete;
    e2e_game& operator=(const e2e_game&) = delete;
    // A moved-from record owns nothing; assigning stops what the target owned first.
    e2e_game(e2e_game&& other) noexcept;
    e2e_game& operator=(e2e_game&& other) noexcept;
};

struct e2e_image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // 3 bytes a pixel, rows top to bottom
};

struct e2e_pixel {
    int r;
    int g;
    int b;
};

// Path of the travik and travik-server binaries of this build, and the repository root.
const char* e2e_binary();
const char* e2e_server_binary();
const char* e2e_source_dir();

// Starts an X server and travik with the arguments in dir. False when either cannot start.
bool e2e_start(e2e_game* game, const std::vector<std::string>& args, const std::string& dir);
// The same with variables added to the environment the game inherits, as "NAME=VALUE".
bool e2e_start(e2e_game* game, const std::vector<std::string>& args, const std::string& dir,
               const std::vector<std::string>& env);
// Starts an X server and travik through a wrapper program: wrapper wrapper_args... travik
// args... (such as scripts/netlink.sh exec b, which runs it in a network namespace).
bool e2e_start_wrapped(e2e_game* game, const std::string& wrapper,
                       const std::vector<std::string>& wrapper_args,
                       const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env);
// Starts a program with no window (no X server, no DISPLAY), such as the dedicated server,
// in dir. False when it cannot start.
bool e2e_start_service(e2e_game* game, const std::string& binary,
                       const std::vector<std::string>& args, const std::string& dir);
// Another build of the game (an installed one) on an X server of its own.
bool e2e_start_game_binary(e2e_game* game, const std::string& binary,
                           const std::vector<std::string>& args, const std::string& dir);
// The same with variables added to the environment it inherits, as "NAME=VALUE" (a NAME the
// test's environment holds too takes the value given here).
bool e2e_start_service(e2e_game* game, const std::string& binary,
                       const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env);
// Reads whatever output is available, waiting at most timeout for some.
void e2e_pump(e2e_game* game, std::chrono::milliseconds timeout);
// Waits until standard output (or standard error) holds text; false on time-out or exit.
bool e2e_wait_stdout(e2e_game* game, const std::string& text, std::chrono::milliseconds timeout);
bool e2e_wait_stderr(e2e_game* game, const std::string& text, std::chrono::milliseconds timeout);
// Finds the game's window (title "travik"); false on time-out.
bool e2e_find_window(e2e_game* game, std::chrono::milliseconds timeout);
// xdotool key names ("w", "colon", "Return", "Escape") or text typed character by character.
bool e2e_key(e2e_game* game, const std::string& keys);
bool e2e_key_down(e2e_game* game, const std::string& key);
bool e2e_key_up(e2e_game* game, const std::string& key);
bool e2e_type(e2e_game* game, const std::string& text);
bool e2e_click(e2e_game* game, int button);
// Types a console line, then presses Enter and the left button in one go, as a player who
// ends a command and fires at once.
bool e2e_enter_and_click(e2e_game* game, const std::string& line);
// Presses and releases a key with no delay between, as a quick tap does.
bool e2e_tap(e2e_game* game, const std::string& key);
// Moves the pointer to the bottom edge of the window: the game turns the view down by as many
// pixels (twice brings it to the feet).
bool e2e_look_down(e2e_game* game);
// Hides the game's window (unmapped: the window system draws nothing of it).
bool e2e_unmap_window(e2e_game* game);
// Window geometry as X reports it.
bool e2e_window_size(e2e_game* game, int* width, int* height);
// Asks the window for a new size (the game may keep another).
bool e2e_resize_window(e2e_game* game, int width, int height);
// Screenshot of the game's window.
bool e2e_screenshot(e2e_game* game, e2e_image* image, const std::string& save_png = "");
// Where a screenshot that a test keeps goes: test-shots/NAME.png in the build, for whoever
// reads the test's log.
std::string e2e_shot_path(const std::string& name);
e2e_pixel e2e_pixel_at(const e2e_image& image, int x, int y);
// Waits for the process to end by itself; false on time-out.
bool e2e_wait_exit(e2e_game* game, std::chrono::milliseconds timeout);
// Asks the window to close as a window manager would (WM_DELETE_WINDOW), then waits.
bool e2e_close_window(e2e_game* game, std::chrono::milliseconds timeout);
// Ends the process if it still runs, reads the rest of its output and stops the X server.
// Calling it again (or the destructor after it) does nothing more.
void e2e_stop(e2e_game* game);
// A fresh empty directory under the system's temporary directory.
std::string e2e_temp_dir();
