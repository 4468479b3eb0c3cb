// The game's loop driven with the frame times of slow and fast machines: the rules advance in
// fixed ticks, so every machine plays the same game.

#include "app/game.h"

#include "app/cmd_exec.h"
#include "app/states.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "net/clt.h"
#include "net/cltgate.h"
#include "net/fair.h"
#include "net/fake_server.h"
#include "physics/camera.h"
#include "physics/physics_world.h"
#include "physics/player.h"
#include "physics/proj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int START_MS = 5000;

// A machine drawing at a steady rate: frame k comes at k * num / den milliseconds.
struct frame_rate {
    const char* name;
    int num;
    int den;
};

const frame_rate RATES[] = {{"15 frames a second", 1000, 15},
                            {"30 frames a second", 1000, 30},
                            {"62.5 frames a second", 16, 1}};

// What the loop saw, tick by tick.
float highest_y = 0.0f;
int ticks_seen = 0;
void follow_tick(const tick_time&) {
    highest_y = std::max(highest_y, player_get_position().y);
    ++ticks_seen;
}

float horizontal_distance(vec3 a, vec3 b) {
    return std::hypot(b.x - a.x, b.z - a.z);
}

class GameLoopTest : public PhysicsWorld {
  public:
    void SetUp() override {
        PhysicsWorld::SetUp();
        extern_is_server = 0;
        extern_is_client = 0;
        clt_set_role(CLT_ROLE_NONE);
        keyboard_reset();
        mouse_set_editing(false);
        mouse_reset();
        highest_y = -1e9f;
        ticks_seen = 0;
        game_set_tick_observer(follow_tick);
        game_reset();
    }
    void TearDown() override {
        game_set_tick_observer(nullptr);
        keyboard_reset();
        mouse_reset();
        PhysicsWorld::TearDown();
    }

    // Starts over: a fresh world for each rate, the loop's clock at START_MS.
    void fresh() {
        TearDown();
        SetUp();
        frame_ = 0;
        game_advance(START_MS);
    }
    // Standing on a large floor, settled the same way whatever the rate to come.
    void stand() {
        add_mesh(floor_slab(0.0f, 400.0f, 2.0f));
        add_player(vec3{0.0f, 2.52f, 0.0f});
        run_frames(30);
        player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
        game_reset();
        game_advance(START_MS);
    }
    // Draws frames at the rate until game_ms of real time have passed since the start.
    void play(const frame_rate& rate, int until_ms) {
        for (;;) {
            const int at = (frame_ + 1) * rate.num / rate.den;
            if (at > until_ms) {
                break;
            }
            ++frame_;
            game_advance(START_MS + at);
        }
        ASSERT_EQ(game_get_clock()->game_ms, until_ms / TICK_MS * TICK_MS);
    }

    using PhysicsWorld::add_mesh;
    using PhysicsWorld::add_player;

  private:
    int frame_ = 0;
};

// One figure measured at each rate: equal within 1% to the figure at the cap.
struct figure {
    const char* what;
    float (*measure)(GameLoopTest* test, const frame_rate& rate);
    float low; // a bound the figure must pass, so that a rule that did nothing fails
};

TEST_F(GameLoopTest, EveryFrameRatePlaysTheSameGame) {
    const figure figures[] = {
        {"running from rest for 2 s",
         [](GameLoopTest* t, const frame_rate& r) {
             t->stand();
             const vec3 start = player_get_position();
             keyboard_down('w', 0, 0);
             t->play(r, 2000);
             keyboard_up('w', 0, 0);
             return horizontal_distance(start, player_get_position());
         },
         40.0f},
        {"a fall from rest for 1 s",
         [](GameLoopTest* t, const frame_rate& r) {
             t->add_player(vec3{0.0f, 500.0f, 0.0f});
             player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
             t->play(r, 1000);
             return 500.0f - player_get_position().y;
         },
         25.0f},
        {"a tapped jump's apex",
         [](GameLoopTest* t, const frame_rate& r) {
             t->stand();
             const float ground = player_get_position().y;
             // Pressed and released before the first tick: a tap is never lost.
             keyboard_down(' ', 0, 0);
             keyboard_up(' ', 0, 0);
             highest_y = ground;
             t->play(r, 2000);
             return highest_y - ground;
         },
         3.5f},
        {"a rocket's flight for 1 s",
         [](GameLoopTest* t, const frame_rate& r) {
             t->stand();
             const vec3 start = player_rocket_start(*player_local());
             mouse_update(0, 0, 640, 360);
             mouse_update(0, 1, 640, 360);
             t->play(r, 1000);
             for (const proj* p : *proj_get_ptr()) {
                 if (p != nullptr && p->collides) {
                     return vec3_distance(start, p->position);
                 }
             }
             return 0.0f;
         },
         70.0f},
        {"a friction stop from 0.5 a tick",
         [](GameLoopTest* t, const frame_rate& r) {
             t->stand();
             const vec3 start = player_get_position();
             player_set_velocity(vec3{0.5f, 0.0f, 0.0f});
             t->play(r, 1000);
             EXPECT_LT(std::fabs(player_get_velocity().x), 1e-3f) << "still sliding";
             return horizontal_distance(start, player_get_position());
         },
         2.0f},
    };
    for (const figure& f : figures) {
        SCOPED_TRACE(f.what);
        std::vector<float> values;
        for (const frame_rate& rate : RATES) {
            SCOPED_TRACE(rate.name);
            fresh();
            values.push_back(f.measure(this, rate));
            if (HasFatalFailure()) {
                return;
            }
        }
        const float at_cap = values.back();
        EXPECT_GT(at_cap, f.low);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], at_cap, 0.01f * at_cap) << RATES[i].name;
        }
    }
}

TEST_F(GameLoopTest, ClicksFireAtMostOneRocketEvery500Milliseconds) {
    fresh();
    stand();
    // A click on every frame for 1.2 s at 62.5 frames a second: rockets at 16, 516 and 1016 ms.
    for (int k = 1; k <= 75; ++k) {
        mouse_update(0, 0, 640, 360);
        mouse_update(0, 1, 640, 360);
        game_advance(START_MS + k * TICK_MS);
    }
    int rockets = 0;
    for (const proj* p : *proj_get_ptr()) {
        rockets += p != nullptr && p->collides ? 1 : 0;
    }
    EXPECT_EQ(rockets, 3);
}

TEST_F(GameLoopTest, AfterAStallTheGameSlowsDownInsteadOfRacing) {
    fresh();
    add_player(vec3{0.0f, 500.0f, 0.0f});
    game_advance(START_MS + 16);
    ASSERT_EQ(ticks_seen, 1);
    // A second of nothing (a loaded map, a stopped process): a quarter of it is made up.
    EXPECT_EQ(game_advance(START_MS + 1016), TICK_CATCH_UP_MS / TICK_MS);
    // Then the game runs on at its pace.
    EXPECT_EQ(game_advance(START_MS + 1032), 1);
}

// The servers refuse a rocket that starts farther from its shooter's eye than one tick of the
// fastest honest movement: rocket jumps into the air and a fall at the terminal speed stay
// under that bound.
TEST_F(GameLoopTest, TheFastestHonestMovementStaysUnderTheFairPlayBound) {
    fresh();
    stand();
    camera_rotate(0, 10000); // look straight down
    float fastest = 0.0f;
    vec3 before = player_get_position();
    auto run = [&](int ticks) {
        for (int t = 0; t < ticks; ++t) {
            game_advance(START_MS + (ticks_seen + 1) * TICK_MS);
            fastest = std::max(fastest, vec3_distance(before, player_get_position()));
            before = player_get_position();
        }
    };
    // Rocket jumps, one every 500 ms, each with a jump.
    for (int jump = 0; jump < 6; ++jump) {
        keyboard_down(' ', 0, 0);
        keyboard_up(' ', 0, 0);
        mouse_update(0, 0, 640, 360);
        mouse_update(0, 1, 640, 360);
        run(32);
    }
    const float rocket_jumping = fastest;
    // A long fall: at the terminal speed.
    player_set_position(vec3{0.0f, 3000.0f, 0.0f});
    before = player_get_position();
    run(400);
    std::printf("fastest honest step: %.3f units a tick rocket-jumping, %.3f falling\n",
                rocket_jumping, fastest);
    EXPECT_GT(rocket_jumping, 0.5f) << "no rocket jump happened";
    EXPECT_NEAR(fastest, 2.95f, 0.01f) << "the fall did not reach the terminal speed";
    EXPECT_LT(fastest, FAIR_MAX_STEP);
}

// The servers judge a rocket by its shooter's last state. A console command between two ticks
// places the player (kill respawns it, retry makes a new connection that told no place yet);
// a click latched in the same moment fires in the next tick from the new place, so the state
// that tells it must go out first.
TEST_F(GameLoopTest, ARocketFiredFromANewPlaceFollowsTheStateThatTellsIt) {
    struct placement {
        const char* what;
        bool retry; // else kill
    } const placements[] = {{"kill", false}, {"retry", true}};
    for (const placement& p : placements) {
        SCOPED_TRACE(p.what);
        fresh();
        stand();
        player_set_position(vec3{120.0f, 2.52f, 40.0f}); // far from the spawn
        net_test::fake_server server;
        server.start(net_test::greeting::send, wire::identity(1, 1));
        extern_is_client = 1;
        clt_set_role(CLT_ROLE_CLIENT);
        proj_set_fire_sink(clt_out_rocket); // as the start-up installs it in a network role
        ASSERT_EQ(clt_connect("127.0.0.1", server.port_text().c_str()), 0);
        server.finish();
        ASSERT_EQ(cltgate_is_open(), 1);
        int tick = 0;
        auto advance = [&](int ticks) {
            for (int i = 0; i < ticks; ++i) {
                game_advance(START_MS + ++tick * TICK_MS);
            }
        };
        advance(10);
        if (p.retry) {
            server.conn.close_now();
            server.start(net_test::greeting::send, wire::identity(1, 1));
            cmd_retry();
            server.finish();
            ASSERT_EQ(cltgate_is_open(), 1);
        } else {
            cmd_kill();
        }
        mouse_update(0, 0, 640, 360);
        mouse_update(0, 1, 640, 360);
        advance(2);
        // Everything the connection carried, judged in order as the servers judge it, with no
        // second chance for a rocket.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (wire::count_bundles(server.conn.got, 1, PROT_ROCKET) == 0 &&
               std::chrono::steady_clock::now() < until) {
            net_test::raw_read(&server.conn);
        }
        ASSERT_EQ(wire::count_bundles(server.conn.got, 1, PROT_ROCKET), 1)
            << net_test::hex(server.conn.got);
        const prot_buffer sent = wire::buffer_of(server.conn.got);
        prot_data d{};
        prot_decode(&sent, &d);
        fair_reset(1);
        for (int i = 0; i < d.count; ++i) {
            const prot_entry& e = d.entries[static_cast<std::size_t>(i)];
            EXPECT_EQ(fair_check(1, e, 1000 + i * TICK_MS), FAIR_ACCEPTED)
                << "bundle " << i << " of kind " << static_cast<int>(e.kind);
        }
        cltgate_close();
        proj_set_fire_sink(nullptr);
        extern_is_client = 0;
        clt_set_role(CLT_ROLE_NONE);
    }
}

TEST_F(GameLoopTest, EscapeTappedBetweenTwoTicksQuits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fresh();
            keyboard_down(27, 0, 0);
            keyboard_up(27, 0, 0);
            game_advance(START_MS + 16);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
