/*
 * Tests the settings module: key names and the key codes the window reports, the default values
 * and binds, parsing single lines and whole texts with one message per bad line, rewriting one
 * line of a text, finding the file under the configuration folder, and saving and loading it.
 * Parsing tests start from settings_defaults, feed text through settings_apply_line or
 * settings_read, then compare numbers, name and binds. File tests get a fresh temporary folder
 * from SetUp, which TearDown removes. The last test forks two writers that call settings_save_line
 * at the same time while the parent keeps reading the file.
 */
#include "data/settings.h"

#include "core/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// keynames_code gives -1 for an unknown name; the helpers below are only given names the key table
// knows.
int code(const char* name) {
    return keynames_code(name);
}

// binds is indexed by key code, so the key must be a known name: -1 would not be a valid index.
int8_t action_of(const settings& s, const char* key) {
    return s.binds[static_cast<std::size_t>(code(key))];
}

// Sensitivity, invert_mouse, fov, volume and fullscreen, in that order.
void expect_numbers(const settings& s, const std::array<float, 5>& want) {
    // The order of ids matches the order of the values in want.
    const std::array<int, 5> ids = {SETTING_SENSITIVITY, SETTING_INVERT_MOUSE, SETTING_FOV,
                                    SETTING_VOLUME, SETTING_FULLSCREEN};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_FLOAT_EQ(s.numbers[static_cast<std::size_t>(ids[i])], want[i])
            << settings_def(ids[i]).name;
    }
}

TEST(KeyNames, NamesAreXsAndCodesGoBothWays) {
    struct name_case {
        const char* name;
        int code;
    } const cases[] = {
        {"w", 'w'},
        {"space", ' '},
        {"colon", ':'},
        {"Escape", 27},
        {"Tab", 9},
        {"Return", 13},
        {"0", '0'},
        {"asciitilde", '~'},
        {"F11", KEYNAMES_SPECIAL + 11},
        {"Up", KEYNAMES_SPECIAL + 101},
        {"Shift_L", KEYNAMES_SPECIAL + 0x70},
        {"mouse1", KEYNAMES_MOUSE},
        {"mouse3", KEYNAMES_MOUSE + 2},
    };
    // Each case is checked both ways, so every listed name is the one name keynames_name gives
    // back for its code.
    for (const name_case& c : cases) {
        EXPECT_EQ(keynames_code(c.name), c.code) << c.name;
        EXPECT_STREQ(keynames_name(c.code), c.name);
    }
    // Names must match exactly and in case: "mouse0", "mouse6" and "F13" lie outside the mouse and
    // function key names, and a trailing space is refused.
    for (const char* unknown : {"", "W", "Space", "mouse0", "mouse6", "F13", "ww", "w "}) {
        EXPECT_EQ(keynames_code(unknown), -1) << "'" << unknown << "'";
    }
    // Two names may give one code; keynames_name returns only one of them, so the other is
    // accepted only when reading.
    EXPECT_EQ(keynames_code("Page_Up"), keynames_code("Prior"));
    EXPECT_EQ(keynames_name(-1), nullptr);
    // Codes outside 0 to KEYNAMES_CODE_COUNT - 1 have no name.
    EXPECT_EQ(keynames_name(KEYNAMES_CODE_COUNT), nullptr);
    EXPECT_EQ(keynames_name('A'), nullptr) << "a shifted letter is its lower case";
    // What the window reports, as the input's codes.
    EXPECT_EQ(keynames_of_char('W'), 'w');
    EXPECT_EQ(keynames_of_char(':'), ':');
    // A character code the key table does not cover maps to -1.
    EXPECT_EQ(keynames_of_char(200), -1);
    EXPECT_EQ(keynames_of_special(11), KEYNAMES_SPECIAL + 11);
    EXPECT_EQ(keynames_of_special(0x6f), 127) << "Delete is one key, however it comes";
    EXPECT_EQ(keynames_of_special(99), -1);
    // A special key number outside the table, negative or too large, maps to -1.
    EXPECT_EQ(keynames_of_special(-5), -1);
    EXPECT_EQ(keynames_of_button(0), KEYNAMES_MOUSE);
    // Buttons are numbered from 0, so KEYNAMES_MOUSE_BUTTONS is one past the last.
    EXPECT_EQ(keynames_of_button(KEYNAMES_MOUSE_BUTTONS), -1);
}

TEST(Settings, TheDefaultsAreTheGamesOwnValuesAndKeys) {
    const settings s = settings_defaults();
    expect_numbers(s, {0.06f, 0.0f, 80.0f, 1.0f, 0.0f});
    EXPECT_STREQ(s.name.data(), "");
    const std::vector<std::pair<const char*, settings_action>> keys = {
        {"w", SETTINGS_FORWARD}, {"a", SETTINGS_LEFT},        {"s", SETTINGS_BACK},
        {"d", SETTINGS_RIGHT},   {"space", SETTINGS_JUMP},    {"c", SETTINGS_SINK},
        {"n", SETTINGS_FLY},     {"l", SETTINGS_GHOST},       {"mouse1", SETTINGS_FIRE},
        {"t", SETTINGS_CHAT},    {"colon", SETTINGS_CONSOLE}, {"Escape", SETTINGS_QUIT}};
    // Counts every key bound to any action, so the defaults bind exactly the twelve listed keys
    // and no other.
    int bound = 0;
    for (int8_t a : s.binds) {
        bound += a != SETTINGS_NO_ACTION ? 1 : 0;
    }
    EXPECT_EQ(bound, static_cast<int>(keys.size()));
    for (const auto& [key, action] : keys) {
        EXPECT_EQ(action_of(s, key), action) << key;
        // The action's name and settings_action_of must round-trip for each bound action.
        EXPECT_EQ(settings_action_of(settings_action_name(action)), action);
    }
}

// The 3D scene's scale is the game's choice (0) or fixed from 0.5 to 1; nothing between.
TEST(Settings, TheRenderScaleIsTheGamesChoiceOrFromHalfToWhole) {
    struct scale_case {
        const char* line;
        bool taken;
        float value; // what it holds after the line (the default 0 when refused)
        const char* why;
    } const cases[] = {
        {"render_scale 0.75", true, 0.75f, ""},
        {"render_scale 0.5", true, 0.5f, ""},
        {"render_scale 1", true, 1.0f, ""},
        {"render_scale 0", true, 0.0f, ""},
        {"render_scale 0.3", false, 0.0f, "render_scale '0.3' is neither 0 nor from 0.5 to 1"},
        {"render_scale 1.5", false, 0.0f, "render_scale '1.5' is out of range (0 to 1)"},
        {"render_scale -0.5", false, 0.0f, "render_scale '-0.5' is out of range (0 to 1)"},
    };
    // Each case starts from fresh defaults, so a refused line leaves the default 0 to be seen.
    for (const scale_case& c : cases) {
        SCOPED_TRACE(c.line);
        settings s = settings_defaults();
        std::string why;
        // The return tells whether the line was taken; why stays empty when it was, and holds the
        // message when it was not.
        EXPECT_EQ(settings_apply_line(c.line, &s, &why), c.taken);
        EXPECT_EQ(why, c.why);
        EXPECT_FLOAT_EQ(s.numbers[SETTING_RENDER_SCALE], c.value);
    }
}

// One file with good, bad and out-of-range lines: the good ones count, each bad one is told
// once with its line number and why, and leaves what it names as it was.
TEST(Settings, AFileOfGoodAndBadLinesGivesTheGoodValuesAndOneLinePerFault) {
    const std::string text = "# my settings\n"                  // 1
                             "sensitivity 0.12\n"               // 2
                             "fov 200\n"                        // 3 out of range
                             "fov 95\r\n"                       // 4 a Windows line end
                             "volume loud\n"                    // 5 not a number
                             "  invert_mouse   1  \n"           // 6
                             "fullscreen 2\n"                   // 7 neither 0 nor 1
                             "speed 3\n"                        // 8 no such setting
                             "\n"                               // 9
                             "name   Ann Lee\n"                 // 10
                             "name this name is far too long\n" // 11
                             "bind Up forward\n"                // 12
                             "bind w jump\n"                    // 13
                             "unbind space\n"                   // 14
                             "bind q teleport\n"                // 15 no such action
                             "bind Hyper_Q fire\n"              // 16 no such key
                             "unbind c extra\n"                 // 17
                             "volume nan\n"                     // 18
                             "sensitivity 1e40\n"               // 19
                             "fov";                             // 20 cut, no value
    settings s = settings_defaults();
    std::string faults;
    // Counts the refused lines: 3, 5, 7, 8, 11, 15, 16, 17, 18, 19 and 20, eleven in all.
    EXPECT_EQ(settings_read(text, "cfg", &s, &faults), 11);
    expect_numbers(s, {0.12f, 1.0f, 95.0f, 1.0f, 0.0f});
    EXPECT_STREQ(s.name.data(), "Ann Lee");
    EXPECT_EQ(action_of(s, "Up"), SETTINGS_FORWARD);
    EXPECT_EQ(action_of(s, "w"), SETTINGS_JUMP);
    EXPECT_EQ(action_of(s, "space"), SETTINGS_NO_ACTION);
    // q stays unbound because the whole line naming an unknown action is refused.
    EXPECT_EQ(action_of(s, "q"), SETTINGS_NO_ACTION);
    // "unbind c extra" is refused as a whole, so c keeps its default action.
    EXPECT_EQ(action_of(s, "c"), SETTINGS_SINK);
    // Each message is "source:line: reason" followed by a newline, in the order the lines come.
    EXPECT_EQ(faults, "cfg:3: fov '200' is out of range (60 to 120)\n"
                      "cfg:5: volume 'loud' is not a number\n"
                      "cfg:7: fullscreen '2' is neither 0 nor 1\n"
                      "cfg:8: no setting is named 'speed'\n"
                      "cfg:11: name 'this name is far too long' is not 1 to 20 printable "
                      "characters\n"
                      "cfg:15: no action is named 'teleport'\n"
                      "cfg:16: no key is named 'Hyper_Q'\n"
                      "cfg:17: unbind takes a key alone\n"
                      "cfg:18: volume 'nan' is not a number\n"
                      "cfg:19: sensitivity '1e40' is not a number\n"
                      "cfg:20: fov needs a value\n");
}

// A file cut short anywhere (a crash of whatever wrote it, a full disc): every whole line
// counts, every line that is not there keeps its default, and nothing reads past the text.
TEST(Settings, AFileCutShortAtEveryByteKeepsTheDefaultsForWhatIsMissing) {
    const std::string full = "sensitivity 0.25\n"
                             "fov 110\n"
                             "volume 0.5\n"
                             "name Bo\n"
                             "bind Up forward\n"
                             "unbind Escape\n"
                             "fullscreen 1\n"
                             "invert_mouse 1\n";
    struct setting_line {
        std::size_t start; // where its line begins in the text
        std::size_t end;   // just past its line end
        int id;            // -1: a binding
    };
    std::vector<setting_line> lines;
    // Every line of full ends in a newline, so find never returns npos here and end lands just
    // past it.
    for (std::size_t at = 0; at < full.size();) {
        const std::size_t end = full.find('\n', at) + 1;
        // The first word is the keyword; for bind and unbind settings_id_of gives -1, which marks
        // a binding.
        const std::string first = full.substr(at, full.find(' ', at) - at);
        lines.push_back({at, end, settings_id_of(first)});
        at = end;
    }
    const settings defaults = settings_defaults();
    settings whole = defaults;
    std::string faults;
    // The whole text must read without a single refused line, so whole is the baseline for
    // complete lines.
    ASSERT_EQ(settings_read(full, "cfg", &whole, &faults), 0) << faults;
    // Cuts run from the empty text up to and including the full length.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        // A copy of exactly the bytes kept, so that a read past them is caught.
        const std::vector<char> kept(full.begin(), full.begin() + static_cast<long>(cut));
        settings s = defaults;
        std::string ignored;
        // Messages are ignored: a line cut partway, such as "fov" alone, may be refused.
        settings_read(std::string_view(kept.data(), kept.size()), "cfg", &s, &ignored);
        for (const setting_line& l : lines) {
            // A line wholly before the cut must match whole, one starting at or after it must keep
            // the default, and one cut partway may be either, so it is compared with s itself. For
            // example, a cut at 5 falls inside "sensitivity 0.25\n" (bytes 0 to 17), so that line
            // is compared with s, while the fov line, starting at 17, must keep the default.
            const settings& want = l.end <= cut ? whole : l.start >= cut ? defaults : s;
            if (l.id >= 0) {
                EXPECT_EQ(settings_value_text(s, l.id), settings_value_text(want, l.id))
                    << "cut at " << cut << ", line at " << l.start;
            }
        }
        // lines[4] is "bind Up forward" and lines[5] is "unbind Escape"; settings_value_text
        // covers only settings, so the binds get the same three-way choice here.
        const settings& up = cut >= lines[4].end ? whole : cut <= lines[4].start ? defaults : s;
        EXPECT_EQ(action_of(s, "Up"), action_of(up, "Up")) << "cut at " << cut;
        const settings& esc = cut >= lines[5].end ? whole : cut <= lines[5].start ? defaults : s;
        EXPECT_EQ(action_of(s, "Escape"), action_of(esc, "Escape")) << "cut at " << cut;
    }
}

TEST(Settings, AChangeReplacesItsOwnLineOnlyAndKeepsTheRest) {
    struct replace_case {
        const char* text;
        const char* line;
        const char* want;
    } const cases[] = {
        {"", "fov 90", "fov 90\n"},
        {"# mine\nfov 70\nvolume 0.5\n", "fov 90", "# mine\nfov 90\nvolume 0.5\n"},
        {"fov 70\nvolume 0.5\nfov 75\n", "fov 90", "fov 90\nvolume 0.5\n"},
        {"volume 0.5", "fov 90", "volume 0.5\nfov 90\n"},
        {"bind w jump\nbind a left\n", "unbind w", "unbind w\nbind a left\n"},
        {"unbind w\n", "bind w forward", "bind w forward\n"},
        {"bind w jump\n", "bind Up jump", "bind w jump\nbind Up jump\n"},
        {"nonsense here\nfov 70\n", "fov 61", "nonsense here\nfov 61\n"},
        {"fovea 3\n", "fov 61", "fovea 3\nfov 61\n"},
    };
    // An empty text gets the line and a newline; the first line with the same keyword is replaced
    // in place and later ones dropped; a missing final newline is added before appending; bind and
    // unbind of one key count as the same line, a different key is appended; lines that do not
    // parse are kept; a keyword must match as a whole word, so "fovea" is not fov.
    for (const replace_case& c : cases) {
        EXPECT_EQ(settings_replace_line(c.text, c.line), c.want) << c.text << " with " << c.line;
    }
}

struct SettingsFileTest : testing::Test {
    std::string folder;
    std::string path;
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place and creates the folder, so the pattern must be a
        // writable array.
        char pattern[] = "/tmp/travik-settings-XXXXXX";
        folder = mkdtemp(pattern);
        // The travik subfolder is not created here; the save test shows that saving makes it.
        path = folder + "/travik/config";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

// An environment variable set for a test's length, as it was afterwards.
struct env_guard {
    std::string name;
    bool had;
    std::string value;
    // had records whether the variable existed, so the destructor can either restore the value or
    // unset it.
    explicit env_guard(const char* n) : name(n), had(std::getenv(n) != nullptr) {
        // The value is copied into a std::string because a later setenv may invalidate the pointer
        // getenv returned.
        value = had ? std::getenv(n) : "";
    }
    ~env_guard() {
        if (had) {
            setenv(name.c_str(), value.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

TEST_F(SettingsFileTest, TheFileFollowsTheConfigurationFolder) {
    // Both guards are made before any change, so the variables are restored however the test ends.
    const env_guard config("XDG_CONFIG_HOME");
    const env_guard home("HOME");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    EXPECT_EQ(settings_path(), path);
    // A relative XDG_CONFIG_HOME is not used; the path falls back to HOME's .config.
    setenv("XDG_CONFIG_HOME", "relative/folder", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(settings_path(), "/home/someone/.config/travik/config");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settings_path(), "/home/someone/.config/travik/config");
    unsetenv("HOME");
    // With neither variable usable there is no path, and an empty string is returned.
    EXPECT_EQ(settings_path(), "");
}

TEST_F(SettingsFileTest, SavedLinesComeBackAndAMissingOrHugeFileIsTold) {
    settings s = settings_defaults();
    std::string faults;
    // A file that does not exist yet reads as zero refused lines with no message.
    EXPECT_EQ(settings_load(path, &s, &faults), 0) << "a missing file is no fault";
    EXPECT_EQ(faults, "");
    std::string why;
    ASSERT_TRUE(settings_save_line(path, "fov 100", &why)) << why;
    ASSERT_TRUE(settings_save_line(path, "bind F1 chat", &why)) << why;
    ASSERT_TRUE(settings_save_line(path, "fov 105", &why)) << why;
    std::string text;
    ASSERT_TRUE(file_read_text(path.c_str(), &text));
    // The second fov save replaced the first fov line in place, and the bind line was appended
    // after it.
    EXPECT_EQ(text, "fov 105\nbind F1 chat\n");
    EXPECT_EQ(settings_load(path, &s, &faults), 0) << faults;
    EXPECT_FLOAT_EQ(s.numbers[SETTING_FOV], 105.0f);
    EXPECT_EQ(action_of(s, "F1"), SETTINGS_CHAT);
    // Nothing is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder + "/travik")) {
        // config.lock is left out of the count, so only the config file itself may remain.
        files += e.path().filename() != "config.lock" ? 1 : 0;
    }
    EXPECT_EQ(files, 1);

    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string line = "# " + std::string(100, 'x') + "\n";
        // Each line is 103 bytes; writing continues while written is at most SETTINGS_FILE_MAX, so
        // the file ends larger than that limit.
        for (std::size_t written = 0; written <= SETTINGS_FILE_MAX; written += line.size()) {
            std::fputs(line.c_str(), f);
        }
        std::fclose(f);
    }
    faults.clear();
    // An oversized file counts as one refused line, and its message names the limit.
    EXPECT_EQ(settings_load(path, &s, &faults), 1);
    EXPECT_NE(faults.find("is larger than 65536 bytes"), std::string::npos) << faults;
    EXPECT_FALSE(settings_save_line(path, "fov 90", &why)) << "a huge file is not overwritten";
    EXPECT_NE(why.find("is larger"), std::string::npos) << why;
}

// Two games change different settings at once, many times: each keeps the other's, and a
// reader at any moment finds a whole file.
TEST_F(SettingsFileTest, TwoWritersAtOnceNeverUndoEachOtherAndTheFileIsAlwaysWhole) {
    constexpr int ROUNDS = 60;
    std::string why;
    // Written first so every read can check that it is still the opening line.
    ASSERT_TRUE(settings_save_line(path, "name Start", &why)) << why;
    std::vector<pid_t> writers;
    for (const char* setting : {"fov", "volume"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 1; i <= ROUNDS; ++i) {
                // fov takes 60 + i % 50 and volume takes "0." followed by i % 10, so each writer
                // ends on known values.
                const std::string value = std::string(setting) == "fov"
                                              ? std::to_string(60 + i % 50)
                                              : "0." + std::to_string(i % 10);
                std::string err;
                // ok is kept false once any save fails.
                ok = settings_save_line(path, std::string(setting) + " " + value, &err) && ok;
            }
            // _exit ends the child without running the test framework's exit handlers or static
            // destructors a second time.
            _exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    int reads = 0;
    bool running = true;
    // Reads go on while any writer runs; each text read must parse with no refused line and still
    // begin with the name line, so no reader ever sees a partly written file.
    while (running) {
        std::string text;
        if (file_read_text(path.c_str(), &text)) {
            settings s = settings_defaults();
            std::string faults;
            EXPECT_EQ(settings_read(text, "cfg", &s, &faults), 0) << faults;
            EXPECT_EQ(text.find("name Start\n"), 0u) << text;
            ++reads;
        }
        int status = 0;
        running = false;
        for (pid_t w : writers) {
            // With WNOHANG, waitpid returns 0 while the child still runs; for a child already
            // reaped it returns -1, which counts as finished.
            running = running || waitpid(w, &status, WNOHANG) == 0;
        }
    }
    for (pid_t w : writers) {
        int status = 0;
        // A child already reaped in the loop above makes this call return -1.
        waitpid(w, &status, 0);
    }
    settings s = settings_defaults();
    std::string faults;
    ASSERT_EQ(settings_load(path, &s, &faults), 0) << faults;
    // Round 60 is the last: fov is 60 + 60 % 50 = 70 and volume "0.0", so each writer's final
    // value survives the other's saves.
    EXPECT_FLOAT_EQ(s.numbers[SETTING_FOV], static_cast<float>(60 + ROUNDS % 50));
    EXPECT_FLOAT_EQ(s.numbers[SETTING_VOLUME], 0.0f);
    EXPECT_STREQ(s.name.data(), "Start");
    EXPECT_GT(reads, 0);
}

} // namespace
