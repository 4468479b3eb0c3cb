// The sound output, played for real: OpenAL mixes into a wave file instead of a sound card
// (tests/support/recording.h), so a test hears where a sound was placed, and how many play.

#include "audio/audio.h"

#include "support/capture.h"
#include "support/recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;

// OpenAL reads its configuration once a process, at its first call: every test here shares
// the one that mixes into a file of this process's own.
const std::string& output_dir() {
    static const std::string dir = [] {
        const auto path =
            std::filesystem::temp_directory_path() / ("travik-audio-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        setenv("ALSOFT_CONF", recording_conf(path.string()).c_str(), 1);
        return path.string();
    }();
    return dir;
}

struct AudioTest : testing::Test {
    void SetUp() override {
        output_dir();
        unsetenv("TRAVIK_AUDIO");
    }
    void TearDown() override { audio_shutdown(); }

    // Stops the output (which finishes the file) and reads what it played.
    recording played() {
        audio_shutdown();
        recording r;
        EXPECT_TRUE(recording_read(recording_path(output_dir()), &r));
        return r;
    }
};

TEST(AudioVoices, ANewSoundTakesAFreeVoiceElseStopsTheOldestQuietest) {
    struct pick_case {
        const char* what;
        std::vector<audio_voice> voices;
        int expected;
    };
    const std::vector<pick_case> cases{
        {"the first free", {{true, 1.0f, 1}, {false, 0.0f, 0}, {false, 0.0f, 0}}, 1},
        {"the quietest", {{true, 1.0f, 1}, {true, 0.2f, 5}, {true, 0.5f, 2}}, 1},
        {"the oldest of the equally quiet",
         {{true, 0.3f, 9}, {true, 0.3f, 4}, {true, 0.3f, 6}, {true, 0.9f, 1}},
         1},
        {"free before quiet", {{true, 0.1f, 1}, {true, 0.1f, 2}, {false, 1.0f, 3}}, 2},
    };
    for (const pick_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(audio_pick_voice(c.voices.data(), static_cast<int>(c.voices.size())), c.expected);
    }
}

TEST_F(AudioTest, ASoundToTheLeftIsHeardOnTheLeft) {
    ASSERT_TRUE(audio_initialize());
    const int blast = audio_load("blast");
    ASSERT_GE(blast, 0);
    // The listener at the origin looking along -z: -x is on its left.
    audio_set_listener(vec3{0, 0, 0}, vec3{0, 0, -1}, vec3{0, 1, 0});
    audio_play_at(blast, vec3{-5.0f, 0.0f, 0.0f}, 1.0f);
    std::this_thread::sleep_for(milliseconds(600));
    const recording r = played();
    const float left = recording_rms(r, r.left, 0.0, 10.0);
    const float right = recording_rms(r, r.right, 0.0, 10.0);
    std::printf("blast 5 to the left: left RMS %.4f, right RMS %.4f\n", left, right);
    EXPECT_GT(left, 0.01f);
    EXPECT_GT(left, 4.0f * right);
}

TEST_F(AudioTest, AVolleyNeverHoldsMoreVoicesThanThereAre) {
    ASSERT_TRUE(audio_initialize());
    const int fire = audio_load("fire");
    ASSERT_GE(fire, 0);
    for (int i = 0; i < 128; ++i) {
        audio_play_at(fire, vec3{static_cast<float>(i), 0, 0}, 0.1f + 0.005f * i);
        EXPECT_LE(audio_voices_busy(), AUDIO_VOICE_CAPACITY);
    }
    EXPECT_EQ(audio_voices_busy(), AUDIO_VOICE_CAPACITY);
    std::this_thread::sleep_for(milliseconds(800));
    EXPECT_EQ(audio_voices_busy(), 0) << "the voices were not given back when their sound ended";
}

TEST_F(AudioTest, TurnedOffItPlaysNothingAndSaysSo) {
    std::filesystem::remove(recording_path(output_dir()));
    setenv("TRAVIK_AUDIO", "off", 1);
    fixture::captured_output output(fixture::capture_chat::no);
    EXPECT_FALSE(audio_initialize());
    EXPECT_EQ(audio_load("fire"), -1);
    audio_play_here(0, 1.0f); // nothing to play on: no effect, no crash
    output.finish();
    EXPECT_EQ(output.out, "audio: off (TRAVIK_AUDIO=off)\n");
    EXPECT_FALSE(audio_is_on());
    EXPECT_FALSE(std::filesystem::exists(recording_path(output_dir())));
}

TEST_F(AudioTest, AMissingEffectIsNamedAndTheOthersStillPlay) {
    ASSERT_TRUE(audio_initialize());
    fixture::captured_output output(fixture::capture_chat::no);
    EXPECT_EQ(audio_load("no such effect"), -1);
    output.finish();
    EXPECT_NE(output.err.find("no such effect"), std::string::npos) << output.err;
    const int chat = audio_load("chat");
    ASSERT_GE(chat, 0);
    audio_play_here(chat, 1.0f);
    std::this_thread::sleep_for(milliseconds(400));
    const recording r = played();
    EXPECT_GT(recording_peak_rms(r, 0.0, 10.0, 0.02), 0.05f);
}

} // namespace
