/*
 * Keeps the settings in force in one file-scope state and pushes each change out to the camera,
 * the audio, the renderer, the key table and the window. config_start must run first: it loads the
 * file over the defaults, reports its faults and applies the result. The console commands parse
 * their text, then send each change through change. change tries the line on a copy, applies it,
 * renames the client when the name changed and saves the line to the settings file. A refused line
 * leaves the settings as they were; a failed save keeps the change for this run only.
 */
#include "app/config.h"

#include "audio/audio.h"
#include "core/io.h"
#include "input/bind.h"
#include "input/cmd.h"
#include "net/clt.h"
#include "physics/camera.h"
#include "render/renderer.h"

#include <GL/freeglut.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// The single state that every function here reads; fullscreen can lag behind the setting while no
// window exists.
struct config_state {
    settings now;
    std::string path; // empty: no folder for a settings file
    bool fullscreen;  // as the window is
};

// The defaults hold before config_start runs, which resets them anyway before loading.
config_state config{settings_defaults(), {}, false};

// Prints each line of a report of faults as an error.
void report(const std::string& faults) {
    // Splits on newlines: "a\nb" prints two errors, and a trailing newline leaves rest empty, so
    // no blank error follows it.
    std::string_view rest = faults;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        prnte("Error: %.*s\n", static_cast<int>(line.size()), line.data());
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

void apply_window() {
    const bool want = config.now.numbers[SETTING_FULLSCREEN] != 0.0f;
    // Without a window (glutGetWindow() returns 0) the tracked state is left unchanged, so a later
    // apply still switches once a window exists.
    if (want == config.fullscreen || glutGetWindow() == 0) {
        return;
    }
    if (want) {
        glutFullScreen();
    } else {
        glutLeaveFullScreen();
    }
    config.fullscreen = want;
}

void apply(const settings& s) {
    camera_set_look(s.numbers[SETTING_SENSITIVITY], s.numbers[SETTING_INVERT_MOUSE] != 0.0f);
    camera_set_fov(s.numbers[SETTING_FOV]);
    audio_set_volume(s.numbers[SETTING_VOLUME]);
    renderer_set_scale_setting(s.numbers[SETTING_RENDER_SCALE]);
    bind_set_table(s.binds);
    apply_window();
}

bool named_on_command_line(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        // Every argument is scanned, argv[0] included; any -n keeps the command line's name over
        // the file's.
        if (std::strcmp(argv[i], "-n") == 0) {
            return true;
        }
    }
    return false;
}

// Applies line to the settings in force and saves it; false, told, when it is bad.
bool change(const std::string& line) {
    // Works on a copy, so a line that settings_apply_line refuses leaves config.now untouched.
    settings next = config.now;
    std::string why;
    if (!settings_apply_line(line, &next, &why)) {
        prnte("Error: %s\n", why.c_str());
        return false;
    }
    // Compared before config.now is overwritten, so only a real rename reaches clt_set_name.
    const bool renamed = std::strcmp(next.name.data(), config.now.name.data()) != 0;
    config.now = next;
    apply(config.now);
    if (renamed) {
        clt_set_name(config.now.name.data());
    }
    if (config.path.empty()) {
        prnte("Error: no folder for the settings file (neither XDG_CONFIG_HOME nor HOME is set): "
              "the change holds for this game only\n");
    } else if (!settings_save_line(config.path, line, &why)) {
        prnte("Error: %s: the change holds for this game only\n", why.c_str());
    }
    // Returns true even when saving fails: the change is already in force, and cmd_set shows the
    // new value either way.
    return true;
}

void show_setting(int id) {
    const setting_def& d = settings_def(id);
    const std::string value = settings_value_text(config.now, id);
    if (d.kind == setting_kind::text) {
        prnti("%s %s: %s\n", d.name, value.empty() ? "(unset)" : value.c_str(), d.about);
    } else {
        prnti("%s %s (%g to %g): %s\n", d.name, value.c_str(), static_cast<double>(d.low),
              static_cast<double>(d.high), d.about);
    }
}

// The keys bound to action, by name, or "(none)".
std::string keys_of(int action) {
    std::string keys;
    for (int code = 0; code < KEYNAMES_CODE_COUNT; ++code) {
        // Every key code bound to the action is listed, so one action can show several keys,
        // joined by single spaces.
        if (config.now.binds[static_cast<std::size_t>(code)] == action) {
            keys += keys.empty() ? "" : " ";
            keys += keynames_name(code);
        }
    }
    return keys.empty() ? "(none)" : keys;
}

// The command's argument without blanks around it.
std::string_view argument() {
    // Spaces and tabs are trimmed at both ends, so " fov 90 " splits on the space after fov, as
    // cmd_set needs.
    std::string_view a = cmd_get_arg(0);
    while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) {
        a.remove_prefix(1);
    }
    while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) {
        a.remove_suffix(1);
    }
    return a;
}

} // namespace

void config_start(int argc, char** argv) {
    config.now = settings_defaults();
    config.path = settings_path();
    if (!config.path.empty()) {
        std::string faults;
        settings_load(config.path, &config.now, &faults);
        report(faults);
    }
    apply(config.now);
    // The name from the file is used only when it is set and no -n was given.
    if (config.now.name[0] != '\0' && !named_on_command_line(argc, argv)) {
        clt_set_name(config.now.name.data());
    }
}

const settings& config_current() {
    return config.now;
}

void config_toggle_fullscreen() {
    // Goes by the window's tracked state, not the saved setting, and through change, so the toggle
    // is saved like a typed set.
    change(config.fullscreen ? "fullscreen 0" : "fullscreen 1");
}

int cmd_set() {
    std::string_view args = argument();
    // The first space splits the name from the value: "fov 90" gives the name fov, and the whole
    // "fov 90" goes to change as one settings line.
    const std::size_t space = args.find(' ');
    const std::string name(args.substr(0, space));
    if (name.empty()) {
        for (int id = 0; id < SETTING_COUNT; ++id) {
            show_setting(id);
        }
        return 0;
    }
    const int id = settings_id_of(name);
    if (id < 0) {
        prnte("Error: no setting is named '%s' (set lists them)\n", name.c_str());
        return 0;
    }
    // A name with no value only shows the setting.
    if (space == std::string_view::npos) {
        show_setting(id);
        return 0;
    }
    if (change(std::string(args))) {
        show_setting(id);
    }
    return 0;
}

int cmd_bind() {
    std::string_view args = argument();
    if (args.empty()) {
        for (int action = 0; action < SETTINGS_ACTION_COUNT; ++action) {
            prnti("%s: %s\n", settings_action_name(action), keys_of(action).c_str());
        }
        return 0;
    }
    // One word is a key to look up; two or more become "bind KEY ACTION" for the settings reader.
    if (args.find(' ') == std::string_view::npos) {
        const int code = keynames_code(args);
        if (code < 0) {
            prnte("Error: no key is named '%s'\n", std::string(args).c_str());
            return 0;
        }
        // The stored byte, which may be SETTINGS_NO_ACTION, goes straight to settings_action_name;
        // a nullptr back prints as (nothing).
        const char* action = settings_action_name(config.now.binds[static_cast<std::size_t>(code)]);
        prnti("%s: %s\n", keynames_name(code), action != nullptr ? action : "(nothing)");
        return 0;
    }
    if (change("bind " + std::string(args))) {
        prnti("bound: %s\n", std::string(args).c_str());
    }
    return 0;
}

int cmd_unbind() {
    // Takes the argument as given, without trimming; settings_apply_line judges whether it names a
    // key.
    const std::string key(cmd_get_arg(0));
    if (change("unbind " + key)) {
        prnti("unbound: %s\n", key.c_str());
    }
    return 0;
}
