#pragma once

// The player's own settings and keys: read at start-up from a file of "NAME VALUE" lines (and
// "bind KEY ACTION" / "unbind KEY"), changed one line at a time from the console. A bad line
// is reported with the file, the line and why, and changes nothing.

#include "data/keynames.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum settings_id {
    SETTING_SENSITIVITY,  // degrees of turn per pixel of mouse motion
    SETTING_INVERT_MOUSE, // 1: moving the mouse up looks down
    SETTING_FOV,          // the vertical field of view, degrees
    SETTING_VOLUME,       // every sound's gain, 0 to 1
    SETTING_NAME,         // the player's name (empty: the game's own)
    SETTING_FULLSCREEN,   // 1: the window fills the screen
    SETTING_RENDER_SCALE, // the 3D scene's share of the window's size; 0: chosen by the game
    SETTING_COUNT
};

// What a key does in play.
enum settings_action : int8_t {
    SETTINGS_FORWARD,
    SETTINGS_LEFT,
    SETTINGS_BACK,
    SETTINGS_RIGHT,
    SETTINGS_JUMP,
    SETTINGS_SINK,
    SETTINGS_FLY,
    SETTINGS_GHOST,
    SETTINGS_FIRE,
    SETTINGS_CHAT,
    SETTINGS_CONSOLE,
    SETTINGS_QUIT,
    SETTINGS_ACTION_COUNT
};
constexpr int8_t SETTINGS_NO_ACTION = -1;

constexpr int SETTINGS_NAME_SIZE = 21; // 20 characters and the terminator
// The smallest fixed scale of the 3D scene (render/scale.h says the same).
constexpr float SETTINGS_LOWEST_SCALE = 0.5f;
// A settings file larger than this is not read: nobody writes that much by hand.
constexpr std::size_t SETTINGS_FILE_MAX = 64 * 1024;

struct settings {
    std::array<float, SETTING_COUNT> numbers; // the name's slot is unused
    std::array<char, SETTINGS_NAME_SIZE> name;
    std::array<int8_t, KEYNAMES_CODE_COUNT> binds; // the action of each key code
};

enum class setting_kind { number, toggle, text };

struct setting_def {
    const char* name;
    setting_kind kind;
    float low;
    float high;
    float fallback;
    const char* about;
};

settings settings_defaults();
const setting_def& settings_def(int id);
// The setting or action of a name, or -1.
int settings_id_of(std::string_view name);
int settings_action_of(std::string_view name);
const char* settings_action_name(int action);
// A setting's value as its line writes it ("0.06", "1", "Smith").
std::string settings_value_text(const settings& s, int id);

// Applies one line to s: a setting, a binding, a blank line or a "#" comment (both change
// nothing). False, with why told, for anything else; s is then unchanged.
bool settings_apply_line(std::string_view line, settings* s, std::string* why);
// Applies every line of text in order; each bad one adds "FILE:LINE: why" and a newline to
// faults. How many were bad.
int settings_read(std::string_view text, std::string_view file, settings* s, std::string* faults);
// text with line in place of the lines of the same setting or key (the first of them; the
// others go), or added at the end when it had none.
std::string settings_replace_line(std::string_view text, std::string_view line);

// The settings file: $XDG_CONFIG_HOME/travik/config, else ~/.config/travik/config; empty when
// neither folder is known.
std::string settings_path();
// Reads the file at path into s (a missing file is no fault; the defaults hold). How many
// lines were bad, each told in faults.
int settings_load(const std::string& path, settings* s, std::string* faults);
// Writes line into the file at path under a lock: the file is read again, only this line's
// setting changes, and the new file replaces the old whole (written beside it, then renamed),
// so two games never undo each other's settings and the file is never half written. False,
// with why told, when it could not.
bool settings_save_line(const std::string& path, std::string_view line, std::string* why);
