// One frame of the player's movement with collision, on the arena's own geometry when the
// assets are there (run from the repository root), on a generated floor, wall and ramp when
// they are not. No GL: models are read with obj_load and boxes built from them in memory. The
// world is built before the table, with the loaders' lines silenced.

#include "physics/camera.h"
#include "physics/player.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "resources/obj.h"
#include "world/prop.h"
#include "world/proplist.h"

#include "core/quiet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr float FRAME_MS = 16.7f;
constexpr tick_time BENCH_TICK{.now_ms = 0, .dt_ms = FRAME_MS, .number = 0};

// Running forward along the camera's yaw.
player_cmd forward_cmd() {
    player_cmd cmd{};
    cmd.wishdir = player_wish(true, false, false, false, camera_get_yaw());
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

prop* add_solid(model* m, vec3 position) {
    prop* p = nullptr;
    prop_allocate(&p);
    prop_set_name(p, "BENCH_PROP");
    p->type = PROP_TYPE_MAP_PROP;
    p->model = m;
    // Each prop owns its collision copy, moved into world space.
    model* collision = nullptr;
    model_allocate(&collision);
    collision->vertices = m->vertices;
    collision->float_counts = m->float_counts;
    p->collision_model = collision;
    bbox_allocate(&p->bbox);
    bbox_build_from_model(p->bbox, collision);
    p->index = proplist_add(p);
    prop_reset_pos(p, position);
    return p;
}

bool build_arena(spots* where) {
    for (const placed_model& placed : ARENA) {
        model* m = nullptr;
        model_allocate(&m);
        if (obj_load(placed.path, &m->vertices, &m->float_counts) != 0 ||
            m->float_counts.positions == 0) {
            return false;
        }
        add_solid(m, placed.position);
    }
    where->floor = vec3{0.0f, 0.0f, 0.0f};
    where->wall = vec3{0.0f, 0.0f, -97.0f};
    // The gentle ramp rises 8 over 14 towards -z; its middle is 4 high.
    where->ramp = vec3{-50.0f, 4.0f, -81.0f};
    where->ramp_normal = vec3_normalize(vec3{0.0f, 14.0f, 8.0f});
    return true;
}

void build_generated(spots* where) {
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
    model* m = nullptr;
    model_allocate(&m);
    m->vertices.positions = tris;
    m->float_counts.positions = static_cast<uint32_t>(tris.size());
    add_solid(m, vec3{0.0f, 0.0f, 0.0f});
    where->floor = vec3{0.0f, 0.0f, 0.0f};
    where->wall = vec3{0.0f, 0.0f, -97.5f};
    where->ramp = vec3{50.0f, rise / 2.0f, 30.0f};
    where->ramp_normal = vec3_normalize(vec3{0.0f, 20.0f, rise});
}

// The world is built once and shared by the cases.
struct bench_world {
    spots where;
    bool from_assets;
};

const bench_world& world() {
    static const bench_world w = [] {
        bench_world built{};
        proplist_initialize();
        camera_initialize();
        player_initialize();
        built.from_assets = build_arena(&built.where);
        if (!built.from_assets) {
            proplist_initialize();
            build_generated(&built.where);
        }
        prop* body = nullptr;
        prop_allocate(&body);
        prop_set_name(body, "ENT_PLAYER");
        body->type = PROP_TYPE_PLAYER;
        body->visible = 0;
        bbox_allocate(&body->bbox);
        bbox_build_centred(body->bbox, 5.0f, 8.0f, 5.0f);
        body->index = proplist_add(body);
        proplist_set_player(body);
        return built;
    }();
    return w;
}

// Puts the player at rest with its centre `height` above point and lets it settle.
void place(vec3 point, float height, int settle_frames) {
    player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
    player_set_position(vec3_add(point, vec3{0.0f, height, 0.0f}));
    for (int i = 0; i < settle_frames; ++i) {
        player_update(player_cmd{}, BENCH_TICK);
    }
}

void label(benchmark::State& state) {
    state.SetLabel(world().from_assets ? "arena assets" : "generated geometry");
}

void BM_player_standing_on_floor(benchmark::State& state) {
    place(world().where.floor, 2.52f, 10);
    for (auto _ : state) {
        player_update(player_cmd{}, BENCH_TICK);
        benchmark::DoNotOptimize(player_get_position());
    }
    if (std::fabs(player_get_position().y - world().where.floor.y - 2.5f) > 0.1f) {
        state.SkipWithError("the player did not stay on the floor");
    }
    label(state);
}
BENCHMARK(BM_player_standing_on_floor);

void BM_player_running_into_wall(benchmark::State& state) {
    place(world().where.wall, 2.52f, 10);
    camera_initialize(); // facing -z, into the wall
    for (auto _ : state) {
        player_update(forward_cmd(), BENCH_TICK);
        benchmark::DoNotOptimize(player_get_position());
    }
    // Pressed against the wall, not through it, and still on the floor.
    const vec3 end = player_get_position();
    if (std::fabs(end.z - world().where.wall.z) > 1.0f || std::fabs(end.y - 2.5f) > 0.1f) {
        state.SkipWithError("the player did not stop at the wall");
    }
    label(state);
}
BENCHMARK(BM_player_running_into_wall);

void BM_player_landing_on_ramp(benchmark::State& state) {
    const spots& where = world().where;
    // Above the ramp, falling: the frame measured is the one that lands.
    const float height = 2.5f / where.ramp_normal.y + 0.3f;
    for (auto _ : state) {
        state.PauseTiming();
        place(where.ramp, height, 0);
        player_update(player_cmd{}, BENCH_TICK); // the box catches up with the placement
        player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
        player_push(vec3{0.0f, -1.0f, 0.0f}); // in the air, falling fast
        state.ResumeTiming();
        player_update(player_cmd{}, BENCH_TICK);
        benchmark::DoNotOptimize(player_get_position());
    }
    if (player_is_airborne() != 0) {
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
