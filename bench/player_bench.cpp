// One tick of the player's movement with collision (the rules' step), on the arena's own
// geometry when the assets are there (run from the repository root), on a generated floor,
// wall and ramp when they are not. No GL and no props: models are read with obj_load and
// placed as solids of a rules_world in memory. The world is built before the table, with the
// loaders' lines silenced.

#include "resources/model.h"
#include "resources/obj.h"
#include "rules/step.h"
#include "rules/world.h"

#include "core/quiet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <vector>

namespace {

constexpr float FRAME_MS = 16.7f;
constexpr tick_time BENCH_TICK{.now_ms = 0, .dt_ms = FRAME_MS, .number = 0};
// The view's yaw of the cases: -90 looks along -z.
constexpr float FACING_MINUS_Z = -90.0f;

// Running forward, facing -z.
player_cmd forward_cmd() {
    player_cmd cmd{};
    cmd.wishdir = player_wish(true, false, false, false, FACING_MINUS_Z);
    return cmd;
}

struct placed_model {
    const char* path;
    vec3 position;
};

// The arena's props around the three test spots (positions as its map places them).
const placed_model ARENA[] = {
    {"assets/models/floor.obj", {0.0f, 0.0f, 0.0f}},
    {"assets/models/walls.obj", {0.0f, 0.0f, 0.0f}},
    {"assets/models/ledge.obj", {-50.0f, 0.0f, -94.0f}},
    {"assets/models/ramp_gentle.obj", {-50.0f, 0.0f, -81.0f}},
    {"assets/models/crate.obj", {-24.75f, 0.0f, -94.0f}},
    {"assets/models/crate.obj", {-28.25f, 0.0f, -94.0f}},
    {"assets/models/crate.obj", {-28.25f, 3.5f, -94.0f}},
    {"assets/models/platform_high.obj", {50.0f, 14.0f, -50.0f}},
    {"assets/models/pillar.obj", {40.0f, 0.0f, -60.0f}},
    {"assets/models/ramp_steep.obj", {33.5f, 0.0f, -50.0f}},
    {"assets/models/crate.obj", {30.0f, 0.0f, 40.0f}},
    {"assets/models/pillar.obj", {-60.0f, 0.0f, 60.0f}},
};

// Where the three cases happen, and the surface normal of the ramp there.
struct spots {
    vec3 floor; // a point on open floor
    vec3 wall;  // a point on the floor right in front of a wall on the -z side
    vec3 ramp;  // a point on a walkable ramp
    vec3 ramp_normal;
};

void push_triangle(std::vector<float>* out, std::initializer_list<vec3> corners) {
    for (const vec3& c : corners) {
        out->insert(out->end(), {c.x, c.y, c.z});
    }
}

void add_quad(std::vector<float>* out, vec3 a, vec3 b, vec3 c, vec3 d) {
    push_triangle(out, {a, b, c});
    push_triangle(out, {a, c, d});
}

// The world the cases run in: its solids and the triangles they point into.
struct bench_world {
    rules_world solids;
    std::deque<std::vector<float>> triangles; // a deque: adding never moves the others
    spots where;
    bool from_assets;
};

// Adds the model's whole triangles, moved to position, as a solid with the box that holds them.
void add_solid(bench_world* w, const float* positions, std::size_t float_count, vec3 position) {
    constexpr std::size_t TRIANGLE_FLOATS = 9;
    std::vector<float>& placed = w->triangles.emplace_back();
    rules_solid s{};
    for (std::size_t i = 0; i < float_count - float_count % TRIANGLE_FLOATS; i += 3) {
        const vec3 p = vec3_add(vec3{positions[i], positions[i + 1], positions[i + 2]}, position);
        placed.insert(placed.end(), {p.x, p.y, p.z});
        s.lo =
            i == 0 ? p : vec3{std::min(s.lo.x, p.x), std::min(s.lo.y, p.y), std::min(s.lo.z, p.z)};
        s.hi =
            i == 0 ? p : vec3{std::max(s.hi.x, p.x), std::max(s.hi.y, p.y), std::max(s.hi.z, p.z)};
    }
    s.triangles = placed.data();
    s.float_count = static_cast<uint32_t>(placed.size());
    rules_world_add(&w->solids, s);
}

bool build_arena(bench_world* w) {
    for (const placed_model& placed : ARENA) {
        model m{};
        if (obj_load(placed.path, &m.vertices, &m.float_counts) != 0 ||
            m.float_counts.positions == 0) {
            return false;
        }
        add_solid(w, m.vertices.positions.data(), model_position_floats(&m), placed.position);
    }
    w->where.floor = vec3{0.0f, 0.0f, 0.0f};
    w->where.wall = vec3{0.0f, 0.0f, -97.0f};
    // The gentle ramp rises 8 over 14 towards -z; its middle is 4 high.
    w->where.ramp = vec3{-50.0f, 4.0f, -81.0f};
    w->where.ramp_normal = vec3_normalize(vec3{0.0f, 14.0f, 8.0f});
    return true;
}

void build_generated(bench_world* w) {
    std::vector<float> tris;
    // Floor 200 by 200 at y = 0.
    add_quad(&tris, {-100.0f, 0.0f, -100.0f}, {-100.0f, 0.0f, 100.0f}, {100.0f, 0.0f, 100.0f},
             {100.0f, 0.0f, -100.0f});
    // A wall across z = -100, facing +z.
    add_quad(&tris, {-100.0f, 0.0f, -100.0f}, {100.0f, 0.0f, -100.0f}, {100.0f, 20.0f, -100.0f},
             {-100.0f, 20.0f, -100.0f});
    // A 30 degree ramp rising towards -z from z = 40 to z = 20.
    const float rise = 20.0f * std::tan(3.14159265f / 6.0f);
    add_quad(&tris, {40.0f, 0.0f, 40.0f}, {60.0f, 0.0f, 40.0f}, {60.0f, rise, 20.0f},
             {40.0f, rise, 20.0f});
    add_solid(w, tris.data(), tris.size(), vec3{0.0f, 0.0f, 0.0f});
    w->where.floor = vec3{0.0f, 0.0f, 0.0f};
    w->where.wall = vec3{0.0f, 0.0f, -97.5f};
    w->where.ramp = vec3{50.0f, rise / 2.0f, 30.0f};
    w->where.ramp_normal = vec3_normalize(vec3{0.0f, 20.0f, rise});
}

// The world is built once and shared by the cases.
const bench_world& world() {
    static const bench_world* const w = [] {
        auto* built = new bench_world{};
        built->from_assets = build_arena(built);
        if (!built->from_assets) {
            *built = bench_world{};
            build_generated(built);
        }
        return built;
    }();
    return *w;
}

// A player at rest with its centre `height` above point, settled for a few ticks.
player_state place(vec3 point, float height, int settle_frames) {
    player_state s = player_spawn_state();
    s.position = vec3_add(point, vec3{0.0f, height, 0.0f});
    for (int i = 0; i < settle_frames; ++i) {
        s = player_step(s, player_cmd{}, world().solids, BENCH_TICK);
    }
    return s;
}

void label(benchmark::State& state) {
    state.SetLabel(world().from_assets ? "arena assets" : "generated geometry");
}

void BM_player_standing_on_floor(benchmark::State& state) {
    player_state s = place(world().where.floor, 2.52f, 10);
    for (auto _ : state) {
        s = player_step(s, player_cmd{}, world().solids, BENCH_TICK);
        benchmark::DoNotOptimize(s.position);
    }
    if (std::fabs(s.position.y - world().where.floor.y - 2.5f) > 0.1f) {
        state.SkipWithError("the player did not stay on the floor");
    }
    label(state);
}
BENCHMARK(BM_player_standing_on_floor);

void BM_player_running_into_wall(benchmark::State& state) {
    player_state s = place(world().where.wall, 2.52f, 10);
    const player_cmd forward = forward_cmd(); // into the wall
    for (auto _ : state) {
        s = player_step(s, forward, world().solids, BENCH_TICK);
        benchmark::DoNotOptimize(s.position);
    }
    // Pressed against the wall, not through it, and still on the floor.
    if (std::fabs(s.position.z - world().where.wall.z) > 1.0f ||
        std::fabs(s.position.y - 2.5f) > 0.1f) {
        state.SkipWithError("the player did not stop at the wall");
    }
    label(state);
}
BENCHMARK(BM_player_running_into_wall);

void BM_player_landing_on_ramp(benchmark::State& state) {
    const spots& where = world().where;
    // Above the ramp, falling fast: the tick measured is the one that lands.
    const float height = 2.5f / where.ramp_normal.y + 0.3f;
    player_state falling = place(where.ramp, height, 0);
    player_state_push(&falling, vec3{0.0f, -1.0f, 0.0f});
    player_state landed = falling;
    for (auto _ : state) {
        landed = player_step(falling, player_cmd{}, world().solids, BENCH_TICK);
        benchmark::DoNotOptimize(landed.position);
    }
    if (landed.airborne) {
        state.SkipWithError("the player did not land on the ramp");
    }
    label(state);
}
BENCHMARK(BM_player_landing_on_ramp);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    quiet_streams quiet = quiet_begin(true, true);
    const bool from_assets = world().from_assets;
    quiet_end(&quiet);
    if (!from_assets) {
        std::fputs("assets/models/ not readable from here (run from the repository root): the "
                   "cases run on generated geometry\n",
                   stderr);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
