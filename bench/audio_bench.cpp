// What a sound costs the game's own thread: starting one (at the voices' cap, so every start
// also stops the quietest) and moving the listener, as a tick and a frame do. OpenAL mixes
// into a wave file in a temporary folder (no sound card needed); run from the repository root,
// where the effects are.

#include "audio/audio.h"

#include "core/quiet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int effect = -1;

void BM_audio_play_at_the_cap(benchmark::State& state) {
    float x = 0.0f;
    for (auto _ : state) {
        audio_play_at(effect, vec3{x, 0.0f, -10.0f}, 0.5f);
        x = x > 50.0f ? -50.0f : x + 1.0f;
    }
    state.counters["voices busy"] = audio_voices_busy();
}
BENCHMARK(BM_audio_play_at_the_cap);

void BM_audio_set_listener(benchmark::State& state) {
    float yaw = 0.0f;
    for (auto _ : state) {
        audio_set_listener(vec3{yaw, 2.0f, 0.0f}, vec3{0.0f, 0.0f, -1.0f}, vec3{0.0f, 1.0f, 0.0f});
        yaw += 0.01f;
    }
}
BENCHMARK(BM_audio_set_listener);

// Opens the output into a wave file of its own; false (said) when it cannot.
bool open_output(const std::filesystem::path& dir) {
    const std::filesystem::path conf = dir / "alsoft.conf";
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << (dir / "out.wav").string()
                        << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    quiet_streams quiet = quiet_begin(true, true);
    const bool on = audio_initialize();
    effect = audio_load("blast");
    quiet_end(&quiet);
    if (!on || effect < 0) {
        std::fprintf(stderr, "Error: no sound output or no \"blast\" effect (run from the "
                             "repository root)\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("travik-audio-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const bool ready = open_output(dir);
    if (ready) {
        benchmark::RunSpecifiedBenchmarks();
    }
    audio_shutdown();
    std::filesystem::remove_all(dir);
    benchmark::Shutdown();
    return ready ? 0 : 1;
}
