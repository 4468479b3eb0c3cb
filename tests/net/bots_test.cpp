// Bots on a refereeing server, on the shipped map, with the server's clock driven by the test:
// minutes of play take seconds, and the bots' random sequences are seeded.

#include "net/bots.h"

#include "bot/bot.h"
#include "core/tick.h"
#include "net/match.h"
#include "net/referee.h"
#include "net/roster.h"
#include "net/srv.h"
#include "net/srvgate.h"
#include "rules/rules.h"
#include "support/capture.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::captured_output;

constexpr int TICKS_PER_SECOND = 1000 / TICK_MS;

class BotArena : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(level_load(LEVEL_STARTUP_MAP, map.get()), 0);
        roster_init(false);
        srv_set_hooks(srv_hooks{});
        ASSERT_EQ(srv_create("0"), 0);
        start(1);
    }
    void TearDown() override {
        srv_set_bot_options(SRV_DEFAULT_BOT_OPTIONS);
        srvgate_close();
        roster_init(false);
        level_free(map.get());
    }
    // A new match on the map with no bots, their sequences from seed.
    void start(uint32_t seed) {
        while (srv_remove_bot() >= 0) {
        }
        srv_set_bot_options(SRV_DEFAULT_BOT_OPTIONS, seed);
        srv_set_match_limits(match_limits{0, 0});
        srv_set_world(&map->world);
    }
    // Runs the server's ticks until done says so or seconds of game time pass; the ticks run.
    static int run(
        double seconds, const std::function<bool()>& done = [] { return false; }) {
        const int ticks = static_cast<int>(seconds * TICKS_PER_SECOND);
        for (int t = 1; t <= ticks; ++t) {
            srv_tick(TICK_MS);
            if (done()) {
                return t;
            }
        }
        return -1;
    }
    static vec3 body(int pid) {
        const player_state* s = bots_body(pid);
        return s != nullptr ? s->position : vec3{NAN, NAN, NAN};
    }

    std::unique_ptr<level> map = std::make_unique<level>();
};

float flat_distance(vec3 a, vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// From the spawn a bot finds its way to every part of the map a player can walk to, the ledge
// up its ramp and the crate stair included.
TEST_F(BotArena, FromTheSpawnABotReachesEachPlaceWithinTwentySeconds) {
    struct place {
        const char* name;
        vec3 at; // where the body stands: the floor plus 2.5
    };
    const place places[] = {
        {"the ledge, up its ramp", {-60.0f, 10.5f, -94.0f}},
        {"the top of the crate stair", {-28.25f, 9.5f, -94.0f}},
        {"behind the south-west crates", {-45.0f, 2.5f, 55.0f}},
        {"under the platform", {50.0f, 2.5f, -50.0f}},
        {"the south-east corner", {90.0f, 2.5f, 90.0f}},
    };
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        captured_output quiet;
        const int pid = srv_add_bot(3);
        ASSERT_GE(pid, 0);
        bots_go_to(pid, p.at);
        const int ticks = run(20.0, [&] {
            const vec3 b = body(pid);
            return flat_distance(b, p.at) < 3.0f && std::fabs(b.y - p.at.y) < 1.5f;
        });
        const vec3 b = body(pid);
        EXPECT_GT(ticks, 0) << "the bot ended at " << b.x << " " << b.y << " " << b.z;
        srv_remove_bot();
    }
}

} // namespace
