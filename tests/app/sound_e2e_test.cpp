// The game's sounds, heard in the real program: OpenAL mixes into a wave file instead of a
// sound card (tests/support/recording.h), and the test reads when and where things sounded.
// Times in the file count from the moment the game opened its output, which it says in its
// "audio: playing on" line.

#include "net/net_world.h"
#include "net/watcher.h"
#include "support/e2e.h"
#include "support/recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::watcher;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

struct SoundE2eTest : testing::Test {
    e2e_game game;
    std::string dir = e2e_temp_dir();
    steady_clock::time_point opened;

    void start(const std::vector<std::string>& args) {
        ASSERT_TRUE(
            e2e_start(&game, args, e2e_source_dir(), {"ALSOFT_CONF=" + recording_conf(dir)}));
        ASSERT_TRUE(e2e_wait_stdout(&game, "audio: playing on", seconds(30)))
            << game.out << game.err;
        opened = steady_clock::now();
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
    }
    // Seconds into the recording.
    double now_s() const {
        return std::chrono::duration<double>(steady_clock::now() - opened).count();
    }
    // Quits the game (which finishes the file) and reads what it played.
    recording finish() {
        e2e_key(&game, "Escape");
        EXPECT_TRUE(e2e_wait_exit(&game, seconds(10)));
        recording r;
        EXPECT_TRUE(recording_read(recording_path(dir), &r)) << "no recording";
        return r;
    }
    void TearDown() override {
        e2e_stop(&game);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(SoundE2eTest, AClickSoundsWithinAFewTicks) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    std::this_thread::sleep_for(milliseconds(2000)); // the start's fall has landed
    const double clicked = now_s();
    ASSERT_TRUE(e2e_click(&game, 1));
    std::this_thread::sleep_for(milliseconds(1500));
    const recording r = finish();

    const float before = recording_peak_rms(r, clicked - 0.8, clicked - 0.05, 0.01);
    const double onset = recording_onset(r, clicked - 0.05, 0.005, std::max(0.01f, 5.0f * before));
    std::printf(
        "click at %.3f s: loudest 10 ms before it %.4f, sound from %.3f s (%.0f ms after)\n",
        clicked, before, onset, 1000.0 * (onset - clicked));
    ASSERT_GE(onset, 0.0) << "no sound after the click";
    EXPECT_LT(onset - clicked, 0.25) << "the shot sounded late";
    EXPECT_GT(recording_peak_rms(r, clicked, clicked + 0.5, 0.01), 0.05f);
}

TEST_F(SoundE2eTest, OthersBlastsSoundWhereTheyAreAndTheirChatRings) {
    const int port = net_test::free_port();
    ASSERT_NO_FATAL_FAILURE(start({"-s", std::to_string(port)}));
    // The options, the server among them, come after the map.
    ASSERT_TRUE(e2e_wait_stdout(&game, "server created on port", seconds(10)))
        << game.out << game.err;
    watcher w;
    ASSERT_TRUE(net_test::raw_connect(&w.peer, port));
    ASSERT_TRUE(w.wait_identity(seconds(3)));
    // Where the server's player stands once it stands still; it looks along -z, so -x is its
    // left. The blasts land 20 units away, out of a rocket's reach.
    std::vector<watcher::state> seen;
    auto settled = [&seen](const watcher::state& s) {
        seen.push_back(s);
        const std::size_t n = seen.size();
        return n > 30 && std::fabs(seen[n - 30].position.y - s.position.y) < 1e-4f;
    };
    const auto states = w.follow(0, seconds(20), settled);
    ASSERT_FALSE(states.empty());
    const vec3 at = states.back().position;

    struct side {
        const char* name;
        float dx;
        double sent_s = 0.0;
    };
    std::vector<side> sides{{"left", -20.0f}, {"right", 20.0f}};
    for (side& s : sides) {
        s.sent_s = now_s();
        // The shooter stands there first: a server takes rockets only from their shooter's eye.
        const vec3 shooter{at.x + s.dx, at.y, at.z};
        const vec3 start{shooter.x, shooter.y + 2.0f, shooter.z};
        ASSERT_TRUE(net_test::raw_send(&w.peer, wire::player(w.pid, shooter, quat{0, 0, 0, 1})));
        ASSERT_TRUE(net_test::raw_send(&w.peer, wire::rocket(w.pid, start, vec3{0, -1, 0}, 1.2f)));
        std::this_thread::sleep_for(milliseconds(1500));
    }
    // A chat line from the other player rings where the player is.
    const double chatted = now_s();
    ASSERT_TRUE(net_test::raw_send(&w.peer, wire::message(w.pid, "hello")));
    std::this_thread::sleep_for(milliseconds(800));
    const recording r = finish();
    const float chat = recording_peak_rms(r, chatted, chatted + 0.6, 0.01);
    const float before_chat = recording_peak_rms(r, chatted - 0.25, chatted, 0.01);
    std::printf("chat line: loudest 10 ms %.4f after it arrived, %.4f before\n", chat, before_chat);
    EXPECT_GT(chat, 0.02f);
    EXPECT_GT(chat, 3.0f * before_chat);
    for (const side& s : sides) {
        const float left = recording_rms(r, r.left, s.sent_s, s.sent_s + 1.2);
        const float right = recording_rms(r, r.right, s.sent_s, s.sent_s + 1.2);
        std::printf("rocket and blast 20 units to the %s: left RMS %.4f, right RMS %.4f\n", s.name,
                    left, right);
        const float near = s.dx < 0 ? left : right;
        const float far = s.dx < 0 ? right : left;
        EXPECT_GT(near, 0.005f) << s.name;
        EXPECT_GT(near, 2.0f * far) << s.name;
    }
}

TEST_F(SoundE2eTest, LandingFromAHeightIsLouderThanFromAHop) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    std::this_thread::sleep_for(milliseconds(2000));
    const double hopped = now_s();
    ASSERT_TRUE(e2e_tap(&game, "space"));
    std::this_thread::sleep_for(milliseconds(1600));
    // Back to the respawn point, 50 units up, and down again.
    const double killed = now_s();
    ASSERT_TRUE(e2e_type(&game, ":kill"));
    ASSERT_TRUE(e2e_key(&game, "Return"));
    std::this_thread::sleep_for(milliseconds(3000));
    const recording r = finish();

    const float jump = recording_peak_rms(r, hopped - 0.05, hopped + 0.3, 0.01);
    // A hop lands after about 0.8 s, the fall after about 1.3 s.
    const float hop_landing = recording_peak_rms(r, hopped + 0.45, hopped + 1.5, 0.01);
    const float fall_landing = recording_peak_rms(r, killed + 0.8, killed + 2.8, 0.01);
    std::printf("jump %.4f, landing from a hop %.4f, landing from the respawn point %.4f\n", jump,
                hop_landing, fall_landing);
    EXPECT_GT(jump, 0.01f) << "the jump made no sound";
    EXPECT_GT(hop_landing, 0.005f) << "the hop's landing made no sound";
    EXPECT_GT(fall_landing, 2.0f * hop_landing);
}

// Sound turned off, or no device to play on: one line says so, nothing is written, and the
// libraries' own complaints stay off the console.
TEST(SoundE2e, SilentGamesSayWhyInOneLine) {
    struct silent_case {
        const char* what;
        std::string conf; // the OpenAL configuration's general section
        std::vector<std::string> env;
        const char* line;
    };
    const std::vector<silent_case> cases{
        {"turned off", "", {"TRAVIK_AUDIO=off"}, "audio: off (TRAVIK_AUDIO=off)\n"},
        {"no device",
         "[general]\ndrivers=nosuchdriver\n",
         {},
         "audio: no sound device; playing on silently\n"},
    };
    for (const silent_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = e2e_temp_dir();
        std::string conf = recording_conf(dir);
        if (!c.conf.empty()) {
            std::ofstream(conf) << c.conf;
        }
        std::vector<std::string> env = c.env;
        env.push_back("ALSOFT_CONF=" + conf);
        e2e_game game;
        ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir(), env));
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
        e2e_click(&game, 1);
        e2e_pump(&game, milliseconds(500));
        e2e_key(&game, "Escape");
        EXPECT_TRUE(e2e_wait_exit(&game, seconds(10)));
        EXPECT_EQ(game.exit_status, 0);
        const std::size_t line = game.out.find(c.line);
        EXPECT_NE(line, std::string::npos) << game.out;
        EXPECT_EQ(game.out.find("audio:", line + 1), std::string::npos) << "more than one line";
        EXPECT_EQ(game.err.find("ALSA"), std::string::npos) << game.err;
        EXPECT_EQ(game.err.find("AL lib"), std::string::npos) << game.err;
        EXPECT_FALSE(std::filesystem::exists(recording_path(dir)));
        e2e_stop(&game);
        std::filesystem::remove_all(dir);
    }
}

} // namespace
