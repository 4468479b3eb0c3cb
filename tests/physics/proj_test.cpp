#include "physics/proj.h"

#include "physics/camera.h"
#include "physics/physics_world.h"
#include "physics/player.h"
#include "rules/ray.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int REMOTE_PID = 3;
constexpr vec3 DOWN{0.0f, -1.0f, 0.0f};

proj* find_kind_at(vec3 position, int collides) {
    for (proj* p : live_projectiles()) {
        if (p->collides == collides && vec3_distance(p->position, position) < 1e-4f) {
            return p;
        }
    }
    return nullptr;
}

class ProjTest : public PhysicsWorld {
  protected:
    // A thick floor under y = 0, so that a rocket's next position can lie inside its box.
    void add_floor() { add_mesh(floor_slab(0.0f, 100.0f, 2.0f)); }
    // The player standing still (no gravity) with its eye at eye.
    static void place_eye(vec3 eye) {
        player_initialize();
        player_local()->noclip = true;
        player_set_position(vec3_subtract(eye, vec3{0.0f, 2.0f, 0.0f}));
        player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
    }
};

} // namespace

TEST_F(ProjTest, LoadSetsFlightAndTableFields) {
    proj_load(vec3{1.0f, 2.0f, 3.0f}, vec3{0.0f, 3.0f, 4.0f}, 1.2f, -1, PROJ_KIND_ROCKET);
    proj_load(vec3{5.0f, 6.0f, 7.0f}, vec3{0.0f, 0.0f, 0.0f}, 0.0f, -1, PROJ_KIND_EXPLOSION);
    const std::vector<proj*> live = live_projectiles();
    ASSERT_EQ(live.size(), 2u);
    const proj* rocket = live[0];
    EXPECT_EQ(rocket->index, 0);
    EXPECT_VEC3_NEAR(rocket->velocity, (vec3{0.0f, 0.72f, 0.96f}), 1e-6f);
    EXPECT_EQ(rocket->speed, 1.2f);
    EXPECT_EQ(rocket->age_ms, 0);
    EXPECT_EQ(rocket->owner, -1);
    EXPECT_EQ(rocket->matrix.e[12], 1.0f);
    EXPECT_EQ(rocket->matrix.e[13], 2.0f);
    EXPECT_EQ(rocket->matrix.e[14], 3.0f);
    const proj* explosion = live[1];
    EXPECT_EQ(explosion->index, 1);
    EXPECT_VEC3_NEAR(explosion->velocity, (vec3{0.0f, 0.0f, 0.0f}), 0.0f); // no NaN
    EXPECT_EQ(explosion->collides, 0);
    EXPECT_EQ(explosion->ttl, 50);
}

TEST_F(ProjTest, BlastDamageAndPushFallWithDistance) {
    add_floor();
    struct blast_case {
        int kind;
        int owner;
        float distance; // from the explosion to the eye
        int damage;
        float push;
    };
    const blast_case cases[] = {
        {PROJ_KIND_ROCKET, -1, 9.9f, 10, 0.75f},
        {PROJ_KIND_ROCKET, -1, 10.0f, 4, 0.75f * (1.0f - 10.0f / 22.5f)},
        {PROJ_KIND_ROCKET, -1, 15.0f, 2, 0.25f},
        {PROJ_KIND_ROCKET, -1, 15.01f, 0, 0.0f},
        {PROJ_KIND_REMOTE_ROCKET, REMOTE_PID, 9.9f, 49, 0.75f},
        {PROJ_KIND_REMOTE_ROCKET, REMOTE_PID, 10.0f, 20, 0.75f * (1.0f - 10.0f / 22.5f)},
        {PROJ_KIND_REMOTE_ROCKET, REMOTE_PID, 15.0f, 12, 0.25f},
        {PROJ_KIND_REMOTE_ROCKET, REMOTE_PID, 15.01f, 0, 0.0f},
    };
    for (const blast_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.distance);
        clear_projectiles();
        // The rocket comes straight down onto the floor at the origin; the eye is level
        // with the impact, `distance` away along +x.
        place_eye(vec3{c.distance, 0.0f, 0.0f});
        proj_load(vec3{0.0f, 1.0f, 0.0f}, DOWN, 2.0f, c.owner, c.kind);
        step_projectiles();

        EXPECT_EQ(player_get_hp(), 100 - c.damage);
        const vec3 v = player_get_velocity();
        EXPECT_NEAR(v.x, c.push, 1e-6f);
        EXPECT_NEAR(v.y, 0.0f, 1e-6f);
        EXPECT_EQ(player_is_airborne(), c.push > 0.0f ? 1 : 0);
        // The rocket is gone and an explosion stands where it hit.
        const std::vector<proj*> live = live_projectiles();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0]->collides, 0);
        EXPECT_VEC3_NEAR(live[0]->position, (vec3{0.0f, 0.0f, 0.0f}), 1e-6f);
    }
}

TEST_F(ProjTest, TeamMatesDoNoHarmButOwnRocketsAlwaysDo) {
    add_floor();
    struct team_case {
        int kind;
        int owner;
        bool same_team;
        int damage;
    };
    const team_case cases[] = {
        {PROJ_KIND_REMOTE_ROCKET, REMOTE_PID, true, 0},
        {PROJ_KIND_REMOTE_ROCKET, REMOTE_PID, false, 49},
        {PROJ_KIND_ROCKET, -1, true, 10},
    };
    constexpr int SHOOTER_TEAM = 1;
    for (const team_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "owner " << c.owner << (c.same_team ? " same" : " other") << " team");
        clear_projectiles();
        place_eye(vec3{5.0f, 0.0f, 0.0f});
        if (c.kind == PROJ_KIND_REMOTE_ROCKET) {
            proj_load_remote(vec3{0.0f, 1.0f, 0.0f}, DOWN, 2.0f, c.owner, SHOOTER_TEAM);
        } else {
            proj_load(vec3{0.0f, 1.0f, 0.0f}, DOWN, 2.0f, c.owner, c.kind);
        }
        step_projectiles(c.same_team ? SHOOTER_TEAM : 1 - SHOOTER_TEAM);
        EXPECT_EQ(player_get_hp(), 100 - c.damage);
        EXPECT_EQ(count_projectiles(), 1); // it exploded either way
        if (c.damage == 0) {
            EXPECT_VEC3_NEAR(player_get_velocity(), (vec3{0.0f, 0.0f, 0.0f}), 0.0f);
        }
    }
}

TEST_F(ProjTest, RemoteRocketBlowsUpBeforeEnteringThePlayer) {
    const vec3 body{0.0f, 10.0f, 0.0f};
    add_player(body);
    player_local()->noclip = true;
    step_player(); // the body's box follows the player
    const vec3 eye = vec3_add(body, vec3{0.0f, 2.0f, 0.0f});
    const vec3 start = vec3_add(eye, vec3{0.0f, 0.0f, 5.0f});

    // Someone else's rocket: its next position is inside the box, so it explodes where it
    // is, 5 units from the eye: the full 49 and a push straight away from it.
    proj_load(start, vec3{0.0f, 0.0f, -1.0f}, 4.0f, REMOTE_PID, PROJ_KIND_REMOTE_ROCKET);
    step_projectiles();
    EXPECT_EQ(player_get_hp(), 51);
    EXPECT_VEC3_NEAR(player_get_velocity(), (vec3{0.0f, 0.0f, -0.75f}), 1e-6f);
    EXPECT_NE(find_kind_at(start, 0), nullptr);
    EXPECT_EQ(count_projectiles(), 1);

    // The local player's own rocket flies through its own box.
    clear_projectiles();
    player_initialize();
    player_local()->noclip = true;
    player_set_position(body);
    proj_load(start, vec3{0.0f, 0.0f, -1.0f}, 4.0f, -1, PROJ_KIND_ROCKET);
    step_projectiles();
    EXPECT_EQ(player_get_hp(), 100);
    EXPECT_NE(find_kind_at(vec3_add(start, vec3{0.0f, 0.0f, -4.0f}), 1), nullptr);
}

TEST_F(ProjTest, BlastExactlyAtTheEyeHurtsWithoutPoisoningTheVelocity) {
    // A remote rocket received with no velocity, right at the eye point: it sits in the
    // player's box, so it explodes at once, at distance 0, where there is no direction.
    const vec3 body{0.0f, 10.0f, 0.0f};
    add_player(body);
    player_local()->noclip = true;
    step_player();
    proj_load(vec3_add(body, vec3{0.0f, 2.0f, 0.0f}), vec3{0.0f, 0.0f, 0.0f}, 1.2f, REMOTE_PID,
              PROJ_KIND_REMOTE_ROCKET);
    step_projectiles();
    EXPECT_EQ(player_get_hp(), 51);
    EXPECT_VEC3_NEAR(player_get_velocity(), (vec3{0.0f, 0.0f, 0.0f}), 0.0f);
    step_player();
    EXPECT_TRUE(vec3_is_finite(player_get_position()));
}

TEST_F(ProjTest, NoRocketPassesAWallWhateverItsThicknessOrWhereItsStepsFall) {
    // Walls from x = 5 on, across the rockets' path; the rockets start at 20 points spread over
    // one step of 1.2, so their steps fall everywhere about the wall.
    struct wall_case {
        float thickness;
        bool centred; // model centred on its origin and placed, or built away from its origin
    };
    std::vector<wall_case> cases;
    for (const float thickness : {0.0f, 0.05f, 0.2f, 0.5f, 1.0f, 4.0f}) {
        cases.push_back({thickness, true});
        cases.push_back({thickness, false});
    }
    for (const wall_case& c : cases) {
        for (int k = 0; k < 20; ++k) {
            SCOPED_TRACE(testing::Message()
                         << "wall " << c.thickness << (c.centred ? " centred" : " off its origin")
                         << ", start " << 0.06f * static_cast<float>(k));
            PhysicsWorld::TearDown();
            PhysicsWorld::SetUp();
            const float t = c.thickness;
            if (c.centred) {
                add_placed_mesh(box(vec3{-t / 2.0f, -20.0f, -20.0f}, vec3{t / 2.0f, 20.0f, 20.0f}),
                                vec3{5.0f + t / 2.0f, 0.0f, 0.0f});
            } else {
                add_mesh(box(vec3{5.0f, -20.0f, -20.0f}, vec3{5.0f + t, 20.0f, 20.0f}));
            }
            place_eye(vec3{0.0f, 100.0f, 0.0f});
            proj_load(vec3{0.06f * static_cast<float>(k), 0.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.2f,
                      -1, PROJ_KIND_ROCKET);
            // Until the rocket is gone (its explosion lasts a few steps only).
            for (int i = 0; i < 10 && live_projectiles()[0]->collides == 1; ++i) {
                step_projectiles();
            }
            // Exploded at the wall's near face: only the explosion is left.
            const std::vector<proj*> live = live_projectiles();
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0]->collides, 0);
            EXPECT_VEC3_NEAR(live[0]->position, (vec3{5.0f, 0.0f, 0.0f}), 1e-4f);
        }
    }
}

TEST_F(ProjTest, RocketPassingBesideAWallFliesOn) {
    // The wall ends at y = 5; the rocket flies 0.05 above it, within the room boxes are given.
    add_mesh(box(vec3{5.0f, -5.0f, -5.0f}, vec3{5.05f, 5.0f, 5.0f}));
    place_eye(vec3{0.0f, 100.0f, 0.0f});
    proj_load(vec3{4.5f, 5.05f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.2f, -1, PROJ_KIND_ROCKET);
    step_projectiles();
    ASSERT_EQ(count_projectiles(), 1);
    proj* rocket = live_projectiles()[0];
    EXPECT_EQ(rocket->collides, 1);
    EXPECT_VEC3_NEAR(rocket->position, (vec3{5.7f, 5.05f, 0.0f}), 1e-5f);
    EXPECT_EQ(rocket->matrix.e[12], rocket->position.x);
}

TEST_F(ProjTest, RocketEndingExactlyOnASurfaceExplodesThere) {
    // Sizes that are powers of two keep the segment test exact: t comes out as exactly 1.
    add_mesh(floor_slab(0.0f, 64.0f, 2.0f));
    const triangle_list top = floor_quad(0.0f, 64.0f);
    int hits = 0;
    for (std::size_t i = 0; i < top.size(); i += 9) {
        vec3 hit{};
        float t = 0.0f;
        if (ray_triangle_collision(vec3{10.0f, 2.0f, 5.0f}, vec3{0.0f, -2.0f, 0.0f},
                                   vec3{top[i], top[i + 1], top[i + 2]},
                                   vec3{top[i + 3], top[i + 4], top[i + 5]},
                                   vec3{top[i + 6], top[i + 7], top[i + 8]}, &hit, &t) == 1) {
            ++hits;
            ASSERT_EQ(t, 1.0f);
        }
    }
    ASSERT_EQ(hits, 1);

    place_eye(vec3{0.0f, 100.0f, 0.0f});
    // An earlier hit elsewhere leaves its point behind in the rockets' query.
    proj_load(vec3{-30.0f, 1.0f, 0.0f}, DOWN, 2.0f, -1, PROJ_KIND_ROCKET);
    step_projectiles();
    ASSERT_NE(find_kind_at(vec3{-30.0f, 0.0f, 0.0f}, 0), nullptr);

    proj_load(vec3{10.0f, 2.0f, 5.0f}, DOWN, 2.0f, -1, PROJ_KIND_ROCKET);
    step_projectiles();
    EXPECT_NE(find_kind_at(vec3{10.0f, 0.0f, 5.0f}, 0), nullptr);
    EXPECT_EQ(count_projectiles(), 2); // two explosions, no rocket
}

TEST_F(ProjTest, LifetimeEndsOnlyAfterTheTtlHasPassed) {
    struct ttl_case {
        int kind;
        int age;
        bool alive;
    };
    const ttl_case cases[] = {
        {PROJ_KIND_ROCKET, 5000, true},        {PROJ_KIND_ROCKET, 5001, false},
        {PROJ_KIND_EXPLOSION, 50, true},       {PROJ_KIND_EXPLOSION, 51, false},
        {PROJ_KIND_REMOTE_ROCKET, 5000, true},
    };
    for (const ttl_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " age " << c.age);
        clear_projectiles();
        proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.0f, 7, c.kind);
        // One tick as long as the age: the projectile ages by the ticks' time.
        const tick_time tick{.now_ms = c.age, .dt_ms = static_cast<float>(c.age), .number = 1};
        proj_update_all(tick, props_world(), LOCAL_TEAM, player_local(), true);
        ASSERT_EQ(count_projectiles(), c.alive ? 1 : 0);
        if (c.alive && c.kind != PROJ_KIND_EXPLOSION) {
            EXPECT_VEC3_NEAR(live_projectiles()[0]->position, (vec3{1.0f, 0.0f, 0.0f}), 0.0f);
        }
    }
}

TEST_F(ProjTest, PassVisitsEveryProjectileAroundRemovalsAndNewExplosions) {
    add_floor();
    place_eye(vec3{0.0f, 100.0f, 0.0f});
    // Slot 0: a rocket about to hit the floor; slot 1: an expired rocket; slot 2: a live one.
    proj_load(vec3{0.0f, 1.0f, 0.0f}, DOWN, 2.0f, -1, PROJ_KIND_ROCKET);
    proj_load(vec3{0.0f, 300.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.0f, 7, PROJ_KIND_REMOTE_ROCKET);
    proj_load(vec3{0.0f, 200.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.0f, 7, PROJ_KIND_REMOTE_ROCKET);
    (*proj_get_ptr())[1]->age_ms = 5000; // its last tick
    step_projectiles();
    // The explosion was created while the expired rocket still held slot 1: it went to
    // slot 3. The removals did not cut the pass short: the rocket of slot 2 moved.
    const proj_table& table = *proj_get_ptr();
    ASSERT_EQ(count_projectiles(), 2);
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[1], nullptr);
    ASSERT_NE(table[2], nullptr);
    EXPECT_EQ(table[2]->position.x, 1.0f);
    ASSERT_NE(table[3], nullptr);
    EXPECT_EQ(table[3]->collides, 0);
}

TEST_F(ProjTest, FullTableDiscardsNewProjectilesButNotTheBlast) {
    add_floor();
    place_eye(vec3{5.0f, 0.0f, 0.0f});
    // A rocket about to hit the floor, then 127 rockets flying far above everything.
    proj_load(vec3{0.0f, 1.0f, 0.0f}, DOWN, 2.0f, -1, PROJ_KIND_ROCKET);
    for (int i = 1; i < PROJ_CAPACITY; ++i) {
        proj_load(vec3{0.0f, 1000.0f + static_cast<float>(i), 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.0f,
                  7, PROJ_KIND_REMOTE_ROCKET);
    }
    ASSERT_EQ(count_projectiles(), PROJ_CAPACITY);

    // One more shot is lost.
    proj_load(vec3{0.0f, -500.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.0f, -1, PROJ_KIND_ROCKET);
    EXPECT_EQ(count_projectiles(), PROJ_CAPACITY);
    EXPECT_EQ(find_kind_at(vec3{0.0f, -500.0f, 0.0f}, 1), nullptr);

    // The hit: the explosion finds no free slot, but the player was hurt and pushed.
    const proj_table& table = *proj_get_ptr();
    step_projectiles();
    EXPECT_EQ(player_get_hp(), 90);
    EXPECT_NEAR(player_get_velocity().x, 0.75f, 1e-6f);
    EXPECT_EQ(count_projectiles(), PROJ_CAPACITY - 1);
    EXPECT_EQ(find_kind_at(vec3{0.0f, 0.0f, 0.0f}, 0), nullptr);
    // The lost explosion leaves the pass one projectile short: it ends once the moved count
    // equals the table's count, before the rocket of the last slot.
    EXPECT_EQ(table[1]->position.x, 1.0f);
    EXPECT_EQ(table[PROJ_CAPACITY - 1]->position.x, 0.0f);
    step_projectiles();
    EXPECT_EQ(table[1]->position.x, 2.0f);
    EXPECT_EQ(table[PROJ_CAPACITY - 1]->position.x, 1.0f);
}

TEST_F(ProjTest, RocketJumpGoesHigherThanAPlainJump) {
    add_mesh(floor_slab(0.0f, 200.0f, 3.0f));
    // Highest centre after a jump, with or without a rocket fired at the feet.
    auto jump = [this](bool fire) {
        player_initialize();
        clear_projectiles();
        camera_initialize();
        camera_rotate(0, 10000); // look straight down
        add_player(vec3{0.0f, 2.52f, 0.0f});
        run_frames(5);
        const float ground = player_get_position().y;
        if (fire) {
            proj_load(vec3_add(player_get_position(), vec3{0.0f, 2.0f, 0.0f}), camera_get_front(),
                      1.2f, -1, PROJ_KIND_ROCKET);
        }
        step(test_keys{.jump = true});
        float highest = ground;
        for (int i = 0; i < 400; ++i) {
            run_frames(1);
            highest = std::max(highest, player_get_position().y);
            if (player_is_airborne() == 0) {
                break;
            }
        }
        return highest - ground;
    };
    const float plain = jump(false);
    EXPECT_EQ(player_get_hp(), 100);
    const float rocket = jump(true);
    EXPECT_EQ(player_get_hp(), 90);
    EXPECT_GT(plain, 3.5f);
    EXPECT_GT(rocket, plain + 10.0f);
}

TEST_F(ProjTest, RocketsAndExplosionsAreDrawnWithTheDefinitionsHandedIn) {
    prop* rocket_def = nullptr;
    prop* explosion_def = nullptr;
    prop_allocate(&rocket_def);
    prop_allocate(&explosion_def);
    proj_initialize(rocket_def, explosion_def);
    proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.2f, -1, PROJ_KIND_ROCKET);
    proj_load_remote(vec3{0.0f, 9.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.2f, REMOTE_PID, 1);
    proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{0.0f, 0.0f, 0.0f}, 0.0f, -1, PROJ_KIND_EXPLOSION);
    const proj_table& table = *proj_get_ptr();
    ASSERT_NE(table[0], nullptr);
    ASSERT_NE(table[1], nullptr);
    ASSERT_NE(table[2], nullptr);
    EXPECT_EQ(table[0]->definition, rocket_def);
    EXPECT_EQ(table[1]->definition, rocket_def);
    EXPECT_EQ(table[2]->definition, explosion_def);
    EXPECT_EQ(table[1]->owner_team, 1);
    clear_projectiles();
    proj_initialize(nullptr, nullptr);
    prop_deallocate(rocket_def);
    prop_deallocate(explosion_def);
}

TEST_F(ProjTest, WithoutDefinitionsRocketsStillFly) {
    proj_initialize(nullptr, nullptr);
    proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.2f, -1, PROJ_KIND_ROCKET);
    ASSERT_EQ(count_projectiles(), 1);
    proj* rocket = (*proj_get_ptr())[0];
    EXPECT_EQ(rocket->definition, nullptr);
    step_projectiles();
    EXPECT_NEAR(rocket->position.x, 1.2f, 1e-6f);
}

// Local rockets, and only they, go to the fire sink as they are fired, full table or not.
TEST_F(ProjTest, LocalRocketsAreHandedToTheFireSink) {
    static std::vector<vec3> fired;
    fired.clear();
    proj_set_fire_sink([](const proj* r) { fired.push_back(r->velocity); });
    proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{2.0f, 0.0f, 0.0f}, 1.2f, -1, PROJ_KIND_ROCKET);
    proj_load_remote(vec3{0.0f, 0.0f, 0.0f}, vec3{1.0f, 0.0f, 0.0f}, 1.2f, REMOTE_PID, 1);
    proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{0.0f, 0.0f, 0.0f}, 0.0f, -1, PROJ_KIND_EXPLOSION);
    proj_set_fire_sink(nullptr);
    proj_load(vec3{0.0f, 0.0f, 0.0f}, vec3{2.0f, 0.0f, 0.0f}, 1.2f, -1, PROJ_KIND_ROCKET);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_VEC3_NEAR(fired[0], (vec3{1.2f, 0.0f, 0.0f}), 1e-6f);
}
