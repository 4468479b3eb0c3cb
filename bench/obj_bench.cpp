#include "resources/obj.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>

namespace {

constexpr int TRIANGLES = 7998;
// A closed-looking mesh shares its corners: about half as many positions as triangles.
constexpr int POSITIONS = TRIANGLES / 2;

// An OBJ text of the largest model the reader accepts whole, written the way exporters do:
// six decimals, a group, a smoothing line, then the faces.
std::string obj_text() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(1, POSITIONS);
    std::string text = "# generated for the benchmark\nmtllib none.mtl\no mesh\n";
    char line[128];
    for (int i = 0; i < POSITIONS; ++i) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", coordinate(random),
                      coordinate(random), coordinate(random));
        text += line;
    }
    for (int i = 0; i < POSITIONS; ++i) {
        std::snprintf(line, sizeof line, "vt %.6f %.6f\n", unit(random), unit(random));
        text += line;
    }
    for (int i = 0; i < POSITIONS; ++i) {
        const float x = unit(random) - 0.5f;
        const float y = unit(random) - 0.5f;
        const float z = unit(random) - 0.5f;
        const float length = std::sqrt(x * x + y * y + z * z) + 1e-6f;
        std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", x / length, y / length, z / length);
        text += line;
    }
    text += "usemtl none\ns 1\n";
    for (int i = 0; i < TRIANGLES; ++i) {
        const int a = pick(random);
        const int b = pick(random);
        const int c = pick(random);
        std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c,
                      c);
        text += line;
    }
    return text;
}

void BM_obj_load_text(benchmark::State& state) {
    const std::string text = obj_text();
    model_vertices v;
    for (auto _ : state) {
        attribute_triple c{0, 0, 0};
        const int rc = obj_load_text(text.data(), text.size(), &v, &c);
        if (rc != 0 || c.positions != 9u * TRIANGLES) {
            state.SkipWithError("the model did not load whole");
            break;
        }
        benchmark::DoNotOptimize(v.positions.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["obj_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_obj_load_text)->Unit(benchmark::kMicrosecond);

} // namespace

// The reader prints its float count on standard output at every call; the report goes to
// standard error so that the console stays readable.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
