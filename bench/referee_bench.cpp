// One tick of the server's referee in the busy scene on the arena's own level (run from the
// repository root, where assets/ lies): 19 players standing in the scene's two rows, each with
// the rockets in flight that 1.5 a second for their 5 s make (about 142 at once), flying across
// the rows. The rockets' table is refilled outside the timing whenever blasts have emptied it.
// What a tick costs, times the 62.5 ticks a second, is the referee's share of a core.

#include "arena.h"
#include "core/quiet.h"
#include "core/tick.h"
#include "net/referee.h"
#include "net/roster.h"
#include "world/level.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int PLAYERS = 19;
constexpr int ROCKETS_IN_FLIGHT = 142; // 19 players, 1.5 a second, 5 s of flight

using bench_arena::spot;

void start_match() {
    roster_init(false);
    referee_start(&bench_arena::load()->world, referee_sinks{});
    for (int i = 0; i < PLAYERS; ++i) {
        roster_add(100 + i);
    }
    for (int pid = 1; pid <= PLAYERS; ++pid) {
        referee_join(pid);
        referee_state(pid, spot(pid - 1));
    }
}

// Rockets across the rows above the heads, from the left and the right, spread along their
// way as if fired over the last five seconds.
void fill_rockets() {
    for (int i = referee_rockets_in_flight(); i < ROCKETS_IN_FLIGHT; ++i) {
        const int pid = 1 + i % PLAYERS;
        const vec3 at = spot(pid - 1);
        const float side = pid % 2 == 0 ? -1.0f : 1.0f;
        const vec3 start{at.x + side * static_cast<float>(i % 40), at.y + 2.0f, at.z};
        referee_rocket(pid, start, vec3{-side, 0.0f, 0.0f});
    }
}

void BM_RefereeTick(benchmark::State& state) {
    if (bench_arena::load() == nullptr) {
        state.SkipWithError("no assets/: run from the repository root");
        return;
    }
    start_match();
    for (auto _ : state) {
        state.PauseTiming();
        if (referee_rockets_in_flight() < ROCKETS_IN_FLIGHT / 2) {
            start_match();
            fill_rockets();
        }
        state.ResumeTiming();
        referee_tick(TICK_MS);
    }
    state.counters["rockets"] = referee_rockets_in_flight();
}
BENCHMARK(BM_RefereeTick);

} // namespace

BENCHMARK_MAIN();
