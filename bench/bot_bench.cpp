// A bot's tick on the arena's own level (run from the repository root, where assets/ lies): its
// brain (what it sees, where it goes, where it aims) and the rules' player step, as the server
// runs them. Two scenes: one bot among 18 players standing in the busy scene's two rows, which
// it sees and fights; and 19 bots playing each other, the cost of a tick divided among them.
// Both run on after the first ticks, so the bots roam, fight, die and respawn as they play.
// What a tick costs, times the 62.5 ticks a second, is the bots' share of a core.

#include "arena.h"
#include "core/quiet.h"
#include "core/tick.h"
#include "net/bots.h"
#include "net/referee.h"
#include "net/roster.h"
#include "world/level.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int PLAYERS = 19;

using bench_arena::spot;

// The referee and the roster with `bots` bots first, then standing players up to 19; the
// bots' navigation built before the timing.
void start_scene(int bots) {
    quiet_streams quiet = quiet_begin(true, true);
    roster_init(false);
    referee_start(&bench_arena::load()->world, referee_sinks{});
    bots_start(&bench_arena::load()->world, 1);
    for (int i = 0; i < PLAYERS; ++i) {
        roster_add(100 + i);
    }
    for (int pid = 1; pid <= PLAYERS; ++pid) {
        referee_join(pid);
        if (pid <= bots) {
            bots_add(pid, roster_team_of(pid), 3);
        } else {
            referee_state(pid, spot(pid - 1));
        }
    }
    bots_go_to(1, vec3{0.0f, 2.5f, 0.0f});
    quiet_end(&quiet);
}

// What the server does with a bot's bundles, in short: its state is where the referee has it.
void take_chunk(int pid, const prot_buffer*) {
    const player_state* s = bots_body(pid);
    if (s != nullptr) {
        referee_state(pid, s->position);
    }
}

void run_ticks(benchmark::State& state, int bots) {
    if (bench_arena::load() == nullptr) {
        state.SkipWithError("no assets/: run from the repository root");
        return;
    }
    start_scene(bots);
    tick_time tick{0, static_cast<float>(TICK_MS), 0};
    for (auto _ : state) {
        tick.now_ms += TICK_MS;
        ++tick.number;
        bots_tick(tick, true, take_chunk);
    }
    state.counters["bots"] = bots;
    state.counters["us_per_bot_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * bots,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OneBotAmongEighteenPlayers(benchmark::State& state) {
    run_ticks(state, 1);
}
BENCHMARK(BM_OneBotAmongEighteenPlayers)->Unit(benchmark::kMicrosecond);

void BM_NineteenBots(benchmark::State& state) {
    run_ticks(state, PLAYERS);
}
BENCHMARK(BM_NineteenBots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
