// Bots on a refereeing server, on the shipped map, with the server's clock driven by the test:
// minutes of play take seconds, and the bots' random sequences are seeded.

#include "net/bots.h"

#include "bot/bot.h"
#include "core/tick.h"
#include "net/match.h"
#include "net/net_world.h"
#include "net/referee.h"
#include "net/roster.h"
#include "net/srv.h"
#include "net/srvgate.h"
#include "rules/rules.h"
#include "support/capture.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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
        captured_output quiet;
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
        bots_go_to(pid, p.at);
        const int ticks = run(20.0, [&] {
            const vec3 b = body(pid);
            return flat_distance(b, p.at) < 3.0f && std::fabs(b.y - p.at.y) < 1.5f;
        });
        const vec3 b = body(pid);
        quiet.finish();
        ASSERT_GE(pid, 0);
        EXPECT_GT(ticks, 0) << "the bot ended at " << b.x << " " << b.y << " " << b.z;
        srv_remove_bot();
    }
}

// A duel in the open, bot against bot, each in a team of its own, placed apart facing away: the
// first death ends it. The winner's pid (-1 when nobody died in time) and the deaths' lines.
struct duel_result {
    int winner;
    bots_record first;
    bots_record second;
    std::string out;
};

class BotDuel : public BotArena {
  public:
    duel_result fight(uint32_t seed, int first_skill, int second_skill, bool swap, double seconds) {
        start(seed);
        captured_output output;
        const int first = srv_add_bot(first_skill);
        const int second = srv_add_bot(second_skill);
        EXPECT_NE(roster_team_of(first), roster_team_of(second));
        const vec3 west{-35.0f, 2.5f, 20.0f};
        const vec3 east{35.0f, 2.5f, 20.0f};
        bots_place(first, swap ? east : west, swap ? 0.0f : 180.0f);
        bots_place(second, swap ? west : east, swap ? 180.0f : 0.0f);
        duel_result r{-1, {}, {}, {}};
        run(seconds, [&] {
            const bool first_died = match_row_of(first).deaths > 0;
            const bool second_died = match_row_of(second).deaths > 0;
            if (first_died != second_died) {
                r.winner = first_died ? second : first;
            }
            return first_died || second_died;
        });
        r.first = bots_record_of(first);
        r.second = bots_record_of(second);
        output.finish();
        r.out = output.out;
        EXPECT_EQ(srv_bot_refusals(), 0) << output.err;
        return r;
    }
};

TEST_F(BotDuel, TwoBotsInTheOpenFightUntilOneKillsTheOtherWithinThirtySeconds) {
    const duel_result r = fight(7, 3, 3, false, 30.0);
    ASSERT_NE(r.winner, -1) << r.out;
    const std::string winner = srv_name_of(r.winner);
    EXPECT_NE(r.out.find(winner + " killed [bot] "), std::string::npos) << r.out;
    EXPECT_GT(r.first.fired + r.second.fired, 0);
}

// Skill matters: the sharper bot wins most seeded duels, and the share of its rockets that hurt
// rises with skill. Both take each side of the yard in turn.
TEST_F(BotDuel, AHigherSkillWinsMostDuelsAndHurtsWithMoreOfItsRockets) {
    constexpr int DUELS = 20;
    int wins_of_three = 0;
    std::array<bots_record, BOT_MAX_SKILL + 1> by_skill{};
    for (int i = 0; i < DUELS; ++i) {
        const uint32_t seed = 1000U + static_cast<uint32_t>(i);
        const duel_result r = fight(seed, 3, 1, i % 2 == 1, 60.0);
        wins_of_three += r.winner >= 0 && bots_skill_of(r.winner) == 3 ? 1 : 0;
        by_skill[3].fired += r.first.fired;
        by_skill[3].hurt += r.first.hurt;
        by_skill[1].fired += r.second.fired;
        by_skill[1].hurt += r.second.hurt;
    }
    // Skill 5 against the same clumsy opponent, for the share of its rockets that hurt.
    for (int i = 0; i < DUELS / 2; ++i) {
        const duel_result r = fight(2000U + static_cast<uint32_t>(i), 5, 1, i % 2 == 1, 60.0);
        by_skill[5].fired += r.first.fired;
        by_skill[5].hurt += r.first.hurt;
    }
    auto share = [&](int skill) {
        const bots_record& r = by_skill[static_cast<std::size_t>(skill)];
        return r.fired > 0 ? static_cast<double>(r.hurt) / r.fired : 0.0;
    };
    RecordProperty("skill3_wins_of_20", wins_of_three);
    std::printf("skill 3 won %d of %d duels against skill 1; rockets that hurt: skill 1 %d of %d, "
                "skill 3 %d of %d, skill 5 %d of %d\n",
                wins_of_three, DUELS, by_skill[1].hurt, by_skill[1].fired, by_skill[3].hurt,
                by_skill[3].fired, by_skill[5].hurt, by_skill[5].fired);
    EXPECT_GE(wins_of_three, 14);
    EXPECT_LT(share(1), share(3));
    EXPECT_LT(share(3), share(5));
}

// A bot sees only what a player in its place could see: an enemy behind the north wall is never
// fired at, the same enemy in the open is.
TEST_F(BotArena, ABotFiresOnlyAtAnEnemyItCanSee) {
    struct where {
        const char* name;
        vec3 enemy;
        bool fired_at;
    };
    const where cases[] = {
        {"behind the north wall", {0.0f, 2.5f, -112.0f}, false},
        {"in the open", {0.0f, 2.5f, -40.0f}, true},
    };
    for (const where& c : cases) {
        SCOPED_TRACE(c.name);
        start(3);
        captured_output quiet;
        const int bot = srv_add_bot(5);
        ASSERT_EQ(roster_team_of(bot), 0);
        // The enemy: a player of the other team that stands still where the case puts it.
        constexpr int ENEMY_SOCKET = 9999;
        const int enemy = roster_add(ENEMY_SOCKET);
        ASSERT_EQ(roster_team_of(enemy), 1);
        referee_join(enemy);
        bots_place(bot, vec3{0.0f, 2.5f, -80.0f}, -90.0f);
        run(30.0, [&] {
            referee_state(enemy, c.enemy);
            return false;
        });
        EXPECT_EQ(bots_record_of(bot).fired > 0, c.fired_at) << bots_record_of(bot).fired;
        referee_leave(enemy);
        roster_remove(enemy);
    }
}

// Eight bots for five minutes of game time: none stays stuck, nothing of theirs is refused and
// every one stays within the walls.
TEST_F(BotArena, EightBotsPlayFiveMinutesWithoutGettingStuckOrBreakingARule) {
    captured_output output;
    std::vector<int> pids;
    for (int i = 0; i < 8; ++i) {
        pids.push_back(srv_add_bot(1 + i % BOT_MAX_SKILL));
        ASSERT_GE(pids.back(), 0);
    }
    struct progress {
        vec3 anchor;
        int since;
        int longest;
    };
    std::vector<progress> moved(pids.size(), progress{vec3{}, 0, 0});
    int tick = 0;
    std::vector<int> outside(pids.size(), 0);
    int longest_outside = 0;
    run(300.0, [&] {
        ++tick;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            const vec3 b = body(pids[i]);
            // Thrown over a wall, a bot asks for its death as a player would, in 2 s.
            const bool inside =
                std::fabs(b.x) < 100.0f && std::fabs(b.z) < 100.0f && b.y > 0.0f && b.y < 60.0f;
            outside[i] = inside ? 0 : outside[i] + 1;
            longest_outside = std::max(longest_outside, outside[i]);
            progress& p = moved[i];
            if (vec3_distance(b, p.anchor) > 3.0f) {
                p.anchor = b;
                p.since = tick;
            }
            p.longest = std::max(p.longest, tick - p.since);
        }
        return false;
    });
    output.finish();
    EXPECT_LE(longest_outside, 3 * TICKS_PER_SECOND);
    EXPECT_EQ(srv_bot_refusals(), 0) << output.err;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        EXPECT_LE(moved[i].longest, 10 * TICKS_PER_SECOND) << "bot " << pids[i] << " stood still";
    }
    EXPECT_NE(output.out.find(" killed "), std::string::npos) << "they fought";
}

// A map saved from the editor gets its navigation from its own solids like the shipped one: a
// crate stair built up to the platform, which nobody reaches by walking on the shipped map,
// takes a bot up there.
TEST_F(BotArena, ABotClimbsACrateStairBuiltInTheEditor) {
    const vec3 platform_top{50.0f, 18.5f, -50.0f};
    auto reaches_top = [&](double seconds) {
        captured_output quiet;
        const int pid = srv_add_bot(3);
        bots_go_to(pid, platform_top);
        return run(seconds, [&] {
                   const vec3 b = body(pid);
                   return flat_distance(b, platform_top) < 8.0f && b.y > 17.5f;
               }) > 0;
    };
    EXPECT_FALSE(reaches_top(20.0)) << "the shipped map has no way up";

    // The editor saves a map into the data folder, where the map reader looks first.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("travik-bots-" + std::to_string(getpid()));
    std::filesystem::create_directories(data / "travik" / "maps");
    std::string text;
    {
        std::ifstream shipped("assets/maps/rel.map");
        text.assign(std::istreambuf_iterator<char>(shipped), std::istreambuf_iterator<char>());
    }
    // Steps of 3.5 up the platform's south side, between its pillars: 3.5, 7, 10.5, 14; the
    // platform's top is 16.
    for (int step = 0; step < 4; ++step) {
        for (int level = 0; level <= step; ++level) {
            char line[96];
            std::snprintf(line, sizeof line, "prop crate pos %.2f %.1f -35.75;\n",
                          43.5 + 3.5 * step, 3.5 * level);
            text += line;
        }
    }
    std::ofstream(data / "travik" / "maps" / "rel.map") << text;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string had = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    {
        captured_output quiet;
        ASSERT_EQ(level_load(LEVEL_STARTUP_MAP, map.get()), 0);
    }
    if (old != nullptr) {
        setenv("XDG_DATA_HOME", had.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::remove_all(data);
    start(5);
    EXPECT_TRUE(reaches_top(20.0)) << "up the new stair";
}

// With a fill the match holds that many players: a person who joins takes a bot's place and
// gets it back when he leaves; and a person always gets a slot, even from a full house of bots.
TEST_F(BotArena, AFillMakesRoomForPersonsAndAPersonAlwaysGetsASlot) {
    const int port = srvgate_port();
    auto listen_until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            srv_listen(5);
        }
        return done();
    };
    auto greeted = [&](net_test::raw_peer* p) {
        return listen_until([p] {
            net_test::raw_read(p);
            return p->got.size() >= static_cast<std::size_t>(PROT_IDENTITY_SIZE);
        });
    };
    srv_set_bot_options(srv_bot_options{0, 3, 4}, 1);
    srv_set_world(&map->world);
    EXPECT_EQ(bots_count(), 4);
    {
        net_test::raw_peer person;
        ASSERT_TRUE(net_test::raw_connect(&person, port));
        ASSERT_TRUE(greeted(&person));
        EXPECT_EQ(bots_count(), 3) << "a bot made room";
    }
    EXPECT_TRUE(listen_until([] { return bots_count() == 4; })) << "and came back";

    start(1);
    srv_set_bot_options(srv_bot_options{ROSTER_MAX - 1, 3, 0}, 1);
    srv_set_world(&map->world);
    ASSERT_EQ(bots_count(), ROSTER_MAX - 1);
    net_test::raw_peer person;
    ASSERT_TRUE(net_test::raw_connect(&person, port));
    ASSERT_TRUE(greeted(&person));
    // Its identity comes first, before anything of the bot that made room.
    ASSERT_EQ(prot_read_word(person.got.data(), 1), PROT_SERVER_PID) << net_test::hex(person.got);
    const int pid = prot_read_word(person.got.data(), 2);
    EXPECT_EQ(pid, ROSTER_MAX - 1) << "the slot of the bot that joined last";
    EXPECT_FALSE(bots_is_bot(pid));
    EXPECT_EQ(bots_count(), ROSTER_MAX - 2);
}

} // namespace
