/*
 * Reads, checks and rewrites the player's settings file. settings_load reads the file within a
 * size bound and hands its lines one by one to settings_apply_line, which sends each line to
 * apply_setting or apply_bind; these write into a settings value only after every check has
 * passed. DEFS and ACTIONS are indexed by the settings_id and settings_action enums, so their
 * order must follow those enums. settings_save_line locks a companion file, reads the current text
 * again, swaps in one line through settings_replace_line (which matches lines by line_key), and
 * replaces the file by renaming a temporary copy.
 */
#include "data/settings.h"

#include "core/file.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Indexed by settings_id. For the text kind, low and high are not checked: apply_setting returns
// before its range test, and the name's length is bounded by name_allowed.
constexpr std::array<setting_def, SETTING_COUNT> DEFS = {{
    {"sensitivity", setting_kind::number, 0.005f, 1.0f, 0.06f,
     "degrees of turn per pixel of mouse motion"},
    {"invert_mouse", setting_kind::toggle, 0.0f, 1.0f, 0.0f, "1: moving the mouse up looks down"},
    {"fov", setting_kind::number, 60.0f, 120.0f, 80.0f, "the vertical field of view in degrees"},
    {"volume", setting_kind::number, 0.0f, 1.0f, 1.0f, "the loudness of every sound"},
    {"name", setting_kind::text, 1.0f, 20.0f, 0.0f,
     "the player's name, 1 to 20 characters (a -n on the command line wins)"},
    {"fullscreen", setting_kind::toggle, 0.0f, 1.0f, 0.0f, "1: the window fills the screen"},
    {"render_scale", setting_kind::number, 0.0f, 1.0f, 0.0f,
     "the 3D picture's share of the window's size, 0.5 to 1; 0: chosen by the frame time under "
     "a software GL"},
}};

// settings_action_of returns the position here as the action, so "fire" must stay at
// SETTINGS_FIRE's index.
constexpr std::array<const char*, SETTINGS_ACTION_COUNT> ACTIONS = {
    "forward", "left",  "back", "right", "jump",    "sink",
    "fly",     "ghost", "fire", "chat",  "console", "quit"};

struct default_bind {
    const char* key;
    settings_action action;
};

// Each key must be a name keynames_code knows, because settings_defaults uses its code as an index
// into binds without a check.
constexpr std::array<default_bind, SETTINGS_ACTION_COUNT> DEFAULT_BINDS = {{
    {"w", SETTINGS_FORWARD},
    {"a", SETTINGS_LEFT},
    {"s", SETTINGS_BACK},
    {"d", SETTINGS_RIGHT},
    {"space", SETTINGS_JUMP},
    {"c", SETTINGS_SINK},
    {"n", SETTINGS_FLY},
    {"l", SETTINGS_GHOST},
    {"mouse1", SETTINGS_FIRE},
    {"t", SETTINGS_CHAT},
    {"colon", SETTINGS_CONSOLE},
    {"Escape", SETTINGS_QUIT},
}};

// Counting '\r' as blank lets lines that end in "\r\n" trim to the same words.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The first word of s; s keeps what follows it, trimmed.
std::string_view take_word(std::string_view* s) {
    std::size_t end = 0;
    while (end < s->size() && !is_blank((*s)[end])) {
        ++end;
    }
    const std::string_view word = s->substr(0, end);
    *s = trimmed(s->substr(end));
    return word;
}

// A 50-character value shows as its first 40 characters followed by "...'".
std::string quoted(std::string_view s) {
    constexpr std::size_t shown = 40; // a long value is cut in the message
    std::string out = "'";
    out += s.substr(0, shown);
    out += s.size() > shown ? "...'" : "'";
    return out;
}

// %g writes 0.06 as "0.06" rather than "0.060000", the way a person would type it.
std::string number_text(float f) {
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%g", static_cast<double>(f));
    return buf.data();
}

// The view is not terminated, so it is copied into a zero-filled buffer for strtof; this limits
// text to 31 characters. The end check rejects "1x", errno rejects overflow such as "1e99", and
// isfinite rejects "inf" and "nan".
bool parse_number(std::string_view text, float* out) {
    std::array<char, 32> buf{};
    if (text.empty() || text.size() >= buf.size()) {
        return false;
    }
    std::memcpy(buf.data(), text.data(), text.size());
    char* end = nullptr;
    errno = 0;
    const float f = std::strtof(buf.data(), &end);
    if (end != buf.data() + text.size() || errno != 0 || !std::isfinite(f)) {
        return false;
    }
    *out = f;
    return true;
}

// A size below SETTINGS_NAME_SIZE allows 20 characters at most, each a printable ASCII character
// from space to '~'.
bool name_allowed(std::string_view name) {
    if (name.empty() || name.size() >= SETTINGS_NAME_SIZE) {
        return false;
    }
    for (char c : name) {
        if (c < ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::string range_text(const setting_def& d) {
    return number_text(d.low) + " to " + number_text(d.high);
}

// id must be a valid index into DEFS. Every check comes before the write, so s is unchanged on
// failure. The name is zero-filled before the copy, and at most 20 characters fit, so it always
// ends in a terminator.
bool apply_setting(int id, std::string_view value, settings* s, std::string* why) {
    const setting_def& d = DEFS[static_cast<std::size_t>(id)];
    if (value.empty()) {
        *why = std::string(d.name) + " needs a value";
        return false;
    }
    if (d.kind == setting_kind::text) {
        if (!name_allowed(value)) {
            *why =
                std::string(d.name) + " " + quoted(value) + " is not 1 to 20 printable characters";
            return false;
        }
        s->name.fill('\0');
        std::memcpy(s->name.data(), value.data(), value.size());
        return true;
    }
    float f = 0.0f;
    if (!parse_number(value, &f)) {
        *why = std::string(d.name) + " " + quoted(value) + " is not a number";
        return false;
    }
    // A toggle must parse to exactly 0 or 1: "1.0" passes and "0.5" does not.
    if (d.kind == setting_kind::toggle && f != 0.0f && f != 1.0f) {
        *why = std::string(d.name) + " " + quoted(value) + " is neither 0 nor 1";
        return false;
    }
    // The scale is 0 (the game's choice) or from 0.5 to 1.
    if (id == SETTING_RENDER_SCALE && f > 0.0f && f < SETTINGS_LOWEST_SCALE) {
        *why = std::string(d.name) + " " + quoted(value) + " is neither 0 nor from 0.5 to 1";
        return false;
    }
    if (f < d.low || f > d.high) {
        *why =
            std::string(d.name) + " " + quoted(value) + " is out of range (" + range_text(d) + ")";
        return false;
    }
    s->numbers[static_cast<std::size_t>(id)] = f;
    return true;
}

// Everything after the key is taken as a single action name, so "bind w forward extra" fails
// because "forward extra" is no action. unbind rejects any trailing word.
bool apply_bind(std::string_view rest, bool unbind, settings* s, std::string* why) {
    const std::string_view key = take_word(&rest);
    const int code = keynames_code(key);
    if (code < 0) {
        *why = key.empty() ? std::string(unbind ? "unbind" : "bind") + " needs a key"
                           : "no key is named " + quoted(key);
        return false;
    }
    if (unbind) {
        if (!rest.empty()) {
            *why = "unbind takes a key alone";
            return false;
        }
        s->binds[static_cast<std::size_t>(code)] = SETTINGS_NO_ACTION;
        return true;
    }
    const int action = settings_action_of(rest);
    if (action < 0) {
        *why = rest.empty() ? "bind " + std::string(key) + " needs an action"
                            : "no action is named " + quoted(rest);
        return false;
    }
    s->binds[static_cast<std::size_t>(code)] = static_cast<int8_t>(action);
    return true;
}

// What a line sets: the setting's name, or "key CODE" for a key's binding; empty for a line
// that sets nothing.
std::string line_key(std::string_view line) {
    line = trimmed(line);
    const std::string_view first = take_word(&line);
    if (first == "bind" || first == "unbind") {
        const int code = keynames_code(take_word(&line));
        return code < 0 ? std::string() : "key " + std::to_string(code);
    }
    return settings_id_of(first) >= 0 ? std::string(first) : std::string();
}

// Calls f with each line of text (without its end) and its number.
template <typename F> void each_line(std::string_view text, F f) {
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        f(line, ++number);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

// The directory part of path, or empty.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Owns a file descriptor for the length of a save.
struct fd_owner {
    int fd;
    ~fd_owner() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// write may store only part of the text, so the loop continues from where it stopped. EINTR is
// retried, and a zero count is a failure rather than an endless loop.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file's text, at most SETTINGS_FILE_MAX bytes; false with why for a file that cannot be
// read or is larger (a missing one is empty).
bool read_bounded(const std::string& path, std::string* text, std::string* why) {
    text->clear();
    file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        if (errno == ENOENT) {
            return true;
        }
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) {
        if (text->size() + n > SETTINGS_FILE_MAX) {
            *why = path + " is larger than " + std::to_string(SETTINGS_FILE_MAX) +
                   " bytes: it is not read";
            text->clear();
            return false;
        }
        text->append(buf.data(), n);
    }
    return true;
}

} // namespace

// s{} zeroes the name, so the default name is empty. Every key starts unbound before the defaults
// are set.
settings settings_defaults() {
    settings s{};
    for (std::size_t i = 0; i < DEFS.size(); ++i) {
        s.numbers[i] = DEFS[i].fallback;
    }
    s.binds.fill(SETTINGS_NO_ACTION);
    for (const default_bind& b : DEFAULT_BINDS) {
        s.binds[static_cast<std::size_t>(keynames_code(b.key))] = b.action;
    }
    return s;
}

// An out-of-range id falls back to entry 0 instead of reading past the table.
const setting_def& settings_def(int id) {
    return DEFS[static_cast<std::size_t>(id >= 0 && id < SETTING_COUNT ? id : 0)];
}

int settings_id_of(std::string_view name) {
    for (std::size_t i = 0; i < DEFS.size(); ++i) {
        if (name == DEFS[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int settings_action_of(std::string_view name) {
    for (std::size_t i = 0; i < ACTIONS.size(); ++i) {
        if (name == ACTIONS[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const char* settings_action_name(int action) {
    return action >= 0 && action < SETTINGS_ACTION_COUNT ? ACTIONS[static_cast<std::size_t>(action)]
                                                         : nullptr;
}

std::string settings_value_text(const settings& s, int id) {
    const setting_def& d = settings_def(id);
    if (d.kind == setting_kind::text) {
        return s.name.data();
    }
    return number_text(s.numbers[static_cast<std::size_t>(id)]);
}

// '#' marks a comment only as the first non-blank character: in "fov 90 # wide", the value "90 #
// wide" is not a number, so the line is rejected.
bool settings_apply_line(std::string_view line, settings* s, std::string* why) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') {
        return true;
    }
    const std::string_view first = take_word(&line);
    if (first == "bind" || first == "unbind") {
        return apply_bind(line, first == "unbind", s, why);
    }
    const int id = settings_id_of(first);
    if (id < 0) {
        *why = "no setting is named " + quoted(first);
        return false;
    }
    return apply_setting(id, line, s, why);
}

// Bad lines do not stop the loop, and good lines apply in order, so a later line for the same
// setting wins.
int settings_read(std::string_view text, std::string_view file, settings* s, std::string* faults) {
    int bad = 0;
    each_line(text, [&](std::string_view line, int number) {
        std::string why;
        if (!settings_apply_line(line, s, &why)) {
            ++bad;
            *faults += std::string(file) + ":" + std::to_string(number) + ": " + why + "\n";
        }
    });
    return bad;
}

// Lines with an empty key, such as comments and unknown words, are always kept. Every output line
// ends in '\n'. The new line is not checked here. When the new line's own key is empty, it is
// simply added at the end.
std::string settings_replace_line(std::string_view text, std::string_view line) {
    const std::string key = line_key(line);
    std::string out;
    bool placed = false;
    each_line(text, [&](std::string_view old, int) {
        if (!key.empty() && line_key(old) == key) {
            if (placed) {
                return;
            }
            placed = true;
            out += line;
        } else {
            out += old;
        }
        out += '\n';
    });
    if (!placed) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string settings_path() {
    const std::string config = file_user_folder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config + "/travik/config";
}

// An unreadable file counts as one bad line.
int settings_load(const std::string& path, settings* s, std::string* faults) {
    std::string text;
    std::string why;
    if (!read_bounded(path, &text, &why)) {
        *faults += why + "\n";
        return 1;
    }
    return settings_read(text, path, s, faults);
}

// The lock is taken on a separate ".lock" file, because rename puts a new file in the config's
// place and a lock on the old one would no longer guard it. The lock lasts until the function
// returns and so covers the read, the write and the rename.
bool settings_save_line(const std::string& path, std::string_view line, std::string* why) {
    std::error_code made;
    std::filesystem::create_directories(folder_of(path), made);
    if (made) {
        *why = "cannot make the folder " + folder_of(path) + ": " + made.message();
        return false;
    }
    const std::string lock_path = path + ".lock";
    const fd_owner lock{open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (lock.fd < 0 || flock(lock.fd, LOCK_EX) != 0) {
        *why = "cannot lock " + lock_path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    if (!read_bounded(path, &text, why)) {
        return false;
    }
    const std::string next = settings_replace_line(text, line);
    // The process id keeps two games from writing into the same temporary file.
    const std::string temp = path + ".new" + std::to_string(getpid());
    {
        const fd_owner out{open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        // fsync puts the new contents on disk before the rename makes them the settings file. The
        // inner scope closes the descriptor before the rename.
        if (out.fd < 0 || !write_all(out.fd, next) || fsync(out.fd) != 0) {
            *why = "cannot write " + temp + ": " + std::strerror(errno);
            unlink(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *why = "cannot replace " + path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}
