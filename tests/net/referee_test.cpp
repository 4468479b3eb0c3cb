// The referee's rules on a small yard of its own: a floor at y = 0 and, where a case asks, a
// wall. Shooter and target stand 35 apart, so that a blast halfway reaches neither. Players stand
// on the floor (their centre 2.52 above it) and fire from their rocket height, as the game does.

#include "net/referee.h"

#include "core/tick.h"
#include "net/roster.h"
#include "rules/collision_shapes.h"
#include "rules/rules.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float STANDING_Y = 2.52f;

struct yard {
    std::vector<std::vector<float>> triangles;
    rules_world world{};

    void add(vec3 lo, vec3 hi) {
        triangles.push_back(box(lo, hi));
        const std::vector<float>& t = triangles.back();
        rules_world_add(&world, rules_solid{lo, hi, t.data(), static_cast<uint32_t>(t.size())});
    }
};

struct told {
    std::vector<std::pair<int, int>> health; // pid, health
    std::vector<std::pair<int, int>> deaths; // killer, victim
    std::vector<std::pair<int, int>> hits;   // shooter, victim
    std::vector<std::pair<int, vec3>> pushes;
};
told heard{};

// Three players: 1 and 3 in team 0, 2 in team 1.
class RefereeTest : public testing::Test {
  protected:
    void SetUp() override {
        heard = told{};
        ground.triangles.reserve(4);
        ground.add(vec3{-200.0f, -1.0f, -200.0f}, vec3{200.0f, 0.0f, 200.0f});
        roster_init(false);
        for (int socket : {101, 102, 103}) {
            roster_add(socket);
        }
        ASSERT_EQ(roster_team_of(1), roster_team_of(3));
        ASSERT_NE(roster_team_of(1), roster_team_of(2));
        referee_start(&ground.world,
                      referee_sinks{[](int pid, int h) { heard.health.emplace_back(pid, h); },
                                    [](int k, int v) { heard.deaths.emplace_back(k, v); },
                                    [](int s, int v) { heard.hits.emplace_back(s, v); },
                                    [](int pid, vec3 p) { heard.pushes.emplace_back(pid, p); }});
        for (int pid : {1, 2, 3}) {
            referee_join(pid);
        }
    }
    void TearDown() override { referee_start(nullptr, referee_sinks{}); }

    // A rocket of the shooter at from, from its rocket height towards the target's centre.
    static void fire_at(int shooter, vec3 from, vec3 target) {
        const vec3 start = rules_rocket_start(from);
        referee_rocket(shooter, start, vec3_subtract(target, start));
    }
    static void run_ms(int ms) {
        for (int t = 0; t < ms; t += TICK_MS) {
            referee_tick(TICK_MS);
        }
    }

    yard ground;
    const vec3 a{-20.0f, STANDING_Y, 20.0f};
    const vec3 b{15.0f, STANDING_Y, 20.0f};
};

TEST_F(RefereeTest, ARocketAtAnEnemyInTheOpenCostsItFortyNine) {
    referee_state(1, a);
    referee_state(2, b);
    fire_at(1, a, b);
    run_ms(1000);
    EXPECT_EQ(heard.health, (std::vector<std::pair<int, int>>{{2, 51}}));
    EXPECT_EQ(heard.hits, (std::vector<std::pair<int, int>>{{1, 2}})) << "the shooter hears it";
    EXPECT_TRUE(heard.deaths.empty());
    EXPECT_EQ(referee_health(2), 51);
    EXPECT_EQ(referee_health(1), RULES_MAX_HEALTH) << "the shooter stood 35 away from the blast";
    EXPECT_EQ(referee_rockets_in_flight(), 0);
    // The blast pushes the target away from the shooter (+x), and nobody else.
    ASSERT_EQ(heard.pushes.size(), 1U);
    EXPECT_EQ(heard.pushes[0].first, 2);
    EXPECT_GT(heard.pushes[0].second.x, 0.1f);
}

TEST_F(RefereeTest, TheThirdRocketKillsOnceAndTheVictimComesBackWhole) {
    referee_state(1, a);
    referee_state(2, b);
    for (int i = 0; i < 3; ++i) {
        fire_at(1, a, b);
        run_ms(600);
    }
    EXPECT_EQ(heard.deaths, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(heard.health,
              (std::vector<std::pair<int, int>>{{2, 51}, {2, 2}, {2, RULES_MAX_HEALTH}}));
    // Two hits, then the kill: the death tells the shooter of the third.
    EXPECT_EQ(heard.hits, (std::vector<std::pair<int, int>>{{1, 2}, {1, 2}}));
    EXPECT_EQ(referee_health(2), RULES_MAX_HEALTH);
}

TEST_F(RefereeTest, TwoRocketsFiftyMillisecondsApartAtAWeakPlayerKillItOnce) {
    referee_state(1, a);
    referee_state(2, b);
    fire_at(1, a, b);
    run_ms(600);
    fire_at(1, a, b);
    run_ms(600);
    ASSERT_EQ(referee_health(2), 2);
    fire_at(1, a, b);
    run_ms(48);
    fire_at(1, a, b);
    // States it sent before it learnt of its death still arrive, where it died.
    for (int i = 0; i < 30; ++i) {
        referee_state(2, b);
        run_ms(TICK_MS);
    }
    run_ms(1000);
    EXPECT_EQ(heard.deaths, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(referee_health(2), RULES_MAX_HEALTH);
}

TEST_F(RefereeTest, BackAtTheRespawnPointTheVictimTakesBlastsAgain) {
    referee_state(1, a);
    referee_state(2, b);
    referee_kill(2);
    referee_state(2, b); // on its way before the death
    fire_at(1, a, b);
    run_ms(1000);
    EXPECT_EQ(referee_health(2), RULES_MAX_HEALTH) << "a state from before the death counted";
    referee_state(2, vec3_add(RULES_RESPAWN_POSITION, vec3{0.0f, -3.0f, 0.0f}));
    referee_state(2, b);
    fire_at(1, a, b);
    run_ms(1000);
    EXPECT_EQ(referee_health(2), 51);
}

TEST_F(RefereeTest, AGameThatNeverComesBackTakesBlastsAfterTheWait) {
    referee_state(1, a);
    referee_state(2, b);
    referee_kill(2);
    run_ms(REFEREE_RESPAWN_WAIT_MS + 100);
    referee_state(2, b);
    fire_at(1, a, b);
    run_ms(1000);
    EXPECT_EQ(referee_health(2), 51);
}

TEST_F(RefereeTest, WhatABlastSparesAndWhatItCosts) {
    struct blast_case {
        const char* name;
        int shooter;
        vec3 from;
        vec3 at;        // where it aims
        bool wall;      // a wall halfway between a and b
        int expected_1; // health of each player after the blast
        int expected_2;
    };
    const vec3 feet_of_a{a.x, 0.0f, a.z};
    const blast_case cases[] = {
        {"enemy in the open", 1, a, b, false, 100, 51},
        {"a wall between them", 1, a, b, true, 100, 100},
        {"a team-mate's rocket", 3, vec3{-40.0f, STANDING_Y, 20.0f}, a, false, 100, 100},
        {"one's own feet", 1, a, feet_of_a, false, 90, 100},
    };
    for (const blast_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.wall) {
            ground.add(vec3{-2.5f, 0.0f, 0.0f}, vec3{-0.5f, 20.0f, 40.0f});
        }
        referee_state(1, a);
        referee_state(2, b);
        // Player 3 stands out of the way unless it shoots.
        referee_state(3, c.shooter == 3 ? c.from : vec3{0.0f, STANDING_Y, -60.0f});
        fire_at(c.shooter, c.from, c.at);
        run_ms(1000);
        EXPECT_EQ(referee_health(1), c.expected_1);
        EXPECT_EQ(referee_health(2), c.expected_2);
        EXPECT_EQ(referee_health(3), RULES_MAX_HEALTH);
        EXPECT_TRUE(heard.deaths.empty());
        // Only a rocket that hurt another player is a hit its shooter hears of.
        const bool hurt_another = c.expected_2 < RULES_MAX_HEALTH;
        EXPECT_EQ(heard.hits.size(), hurt_another ? 1u : 0u);
        TearDown();
    }
}

TEST_F(RefereeTest, AKillRequestIsASuicideAndALeaverTakesItsRocketsAlong) {
    referee_state(1, a);
    referee_state(2, b);
    referee_kill(2);
    EXPECT_EQ(heard.deaths, (std::vector<std::pair<int, int>>{{2, 2}}));
    fire_at(1, a, b);
    ASSERT_EQ(referee_rockets_in_flight(), 1);
    referee_leave(1);
    EXPECT_EQ(referee_rockets_in_flight(), 0);
    referee_kill(1);
    referee_rocket(1, a, b);
    EXPECT_EQ(heard.deaths.size(), 1u) << "a player who left neither dies nor fires";
    EXPECT_EQ(referee_rockets_in_flight(), 0);
}

TEST_F(RefereeTest, TheTableHoldsEveryRocketFairPlayLetsInAndSaysSoWhenFull) {
    // Every player firing as fast as fair play lets it, for a rocket's whole life, upwards
    // into the open sky so that none hits anything.
    referee_start(&ground.world, referee_sinks{});
    for (int pid = 1; pid <= 3; ++pid) {
        referee_join(pid);
        referee_state(pid, a);
    }
    const auto up = [this](int pid) {
        referee_rocket(pid, rules_rocket_start(a), vec3{0.0f, 1.0f, 0.0f});
    };
    const fixture::printed filling = fixture::capture([&] {
        for (int i = 0; i < REFEREE_ROCKETS; ++i) {
            up(1 + i % 3);
        }
    });
    EXPECT_EQ(referee_rockets_in_flight(), REFEREE_ROCKETS);
    EXPECT_EQ(filling.err, "");
    const fixture::printed full = fixture::capture([&] {
        up(1);
        up(1);
    });
    EXPECT_EQ(full.err, "Error: the referee's table of 240 rockets is full: a rocket of 1 "
                        "flies unrefereed\n")
        << "said once while it stays full";
    run_ms(RULES_ROCKET_TTL_MS + 100);
    EXPECT_EQ(referee_rockets_in_flight(), 0);
}

TEST(RefereeOff, WithoutAWorldNothingIsRefereed) {
    referee_start(nullptr, referee_sinks{});
    referee_join(1);
    referee_state(1, vec3{});
    referee_rocket(1, rules_rocket_start(vec3{}), vec3{0.0f, -1.0f, 0.0f});
    referee_kill(1);
    referee_tick(TICK_MS);
    EXPECT_FALSE(referee_on());
    EXPECT_EQ(referee_rockets_in_flight(), 0);
}

} // namespace
