// The match's rules on their own: frags, suicides, the teams' scores, the limits and the pause.

#include "net/match.h"

#include "core/tick.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace {

// Records what the match's sinks reported: rows gets one pid and frags pair for each row report,
// winners gets each ended match's winning team, and begun counts the matches begun after a pause.
struct heard {
    std::vector<std::pair<int, int>> rows; // pid, frags
    std::vector<int> winners;
    int begun = 0;
};
// Global because SINKS is constexpr and its lambdas capture nothing, so they can only reach
// file-scope state; start() resets it for each match.
heard told{};

constexpr match_sinks SINKS{
    [](int pid, const match_row& r) { told.rows.emplace_back(pid, r.frags); },
    [](int winner, const std::array<int32_t, PROT_TEAMS>&) { told.winners.push_back(winner); },
    [] { ++told.begun; }};

// Players 1 and 3 in team 0, 2 in team 1.
class MatchTest : public testing::Test {
  protected:
    // Resets told before match_start so a case's expectations see only its own match, then joins
    // pids 1, 2 and 3 in that order, which puts 1 and 3 in team 0 and 2 in team 1.
    void start(match_limits limits) {
        told = heard{};
        match_start(limits, SINKS);
        for (int pid : {1, 2, 3}) {
            match_join(pid);
        }
    }
    void SetUp() override { start(match_limits{0, 0}); }
    // Ticks in whole TICK_MS steps while t < ms, so a length that is not a multiple of TICK_MS
    // rounds up to one more tick.
    static void run_ms(int ms) {
        for (int t = 0; t < ms; t += TICK_MS) {
            match_tick(TICK_MS);
        }
    }
};

// Arguments are killer, killer's team, victim. A kill reports the victim's row, then the killer's,
// so match_death(1, 0, 2) gives {2, 0} then {1, 1}; a suicide reports one row, its frags down by
// one.
TEST_F(MatchTest, AKillIsAFragAndASuicideCostsOne) {
    match_death(1, 0, 2);
    match_death(2, 1, 2); // by its own rocket
    match_death(3, 0, 3); // on request
    match_death(1, 0, 3);
    EXPECT_EQ(match_row_of(1).frags, 2);
    EXPECT_EQ(match_row_of(1).deaths, 0);
    EXPECT_EQ(match_row_of(2).frags, -1);
    EXPECT_EQ(match_row_of(2).deaths, 2);
    EXPECT_EQ(match_row_of(3).frags, -1);
    EXPECT_EQ(match_row_of(3).deaths, 2);
    EXPECT_EQ(match_scores()[0], 2) << "a team scores the frags its players made";
    EXPECT_EQ(match_scores()[1], 0) << "a suicide takes nothing from the team";
    EXPECT_EQ(told.rows, (std::vector<std::pair<int, int>>{
                             {2, 0}, {1, 1}, {2, -1}, {3, -1}, {3, -1}, {1, 2}}));
}

TEST_F(MatchTest, ALeaverKeepsNoRowButItsTeamKeepsItsFrags) {
    match_death(2, 1, 1);
    match_leave(2);
    EXPECT_FALSE(match_row_of(2).present);
    EXPECT_EQ(match_scores()[1], 1);
    // A death by a player who left (the referee forgets its rockets: a stray one at most):
    // the victim dies and nobody gains.
    match_death(2, 1, 3);
    EXPECT_EQ(match_row_of(3).deaths, 1);
    EXPECT_EQ(match_row_of(3).frags, -1);
    EXPECT_EQ(match_scores()[1], 1);
    match_join(2);
    EXPECT_EQ(match_row_of(2).frags, 0) << "a player who rejoins starts at zero";
}

// With a frag limit of 2, team 1 reaches 2 on the third death and wins. The winner reported is a
// team, not a pid.
TEST_F(MatchTest, TheFragLimitEndsTheMatchAndThePauseStartsTheNext) {
    start(match_limits{2, 0});
    match_death(2, 1, 1);
    match_death(1, 0, 2);
    EXPECT_FALSE(match_paused());
    match_death(2, 1, 3);
    ASSERT_TRUE(match_paused());
    EXPECT_EQ(told.winners, std::vector<int>{1});
    EXPECT_EQ(match_ms_left(), MATCH_PAUSE_MS);
    // Deaths during the pause count for nothing.
    match_death(1, 0, 2);
    EXPECT_EQ(match_row_of(1).frags, 1);
    // Stopping 100 ms short of the pause and then running 200 ms puts the pause's end between the
    // two runs.
    run_ms(MATCH_PAUSE_MS - 100);
    EXPECT_TRUE(match_paused());
    EXPECT_EQ(told.begun, 0);
    run_ms(200);
    EXPECT_FALSE(match_paused());
    EXPECT_EQ(told.begun, 1);
    for (int pid : {1, 2, 3}) {
        EXPECT_EQ(match_row_of(pid).frags, 0);
        EXPECT_EQ(match_row_of(pid).deaths, 0);
        EXPECT_TRUE(match_row_of(pid).present);
    }
    EXPECT_EQ(match_scores(), (std::array<int32_t, PROT_TEAMS>{0, 0}));
}

// Traced for "level": 2 kills 1 for team 1, then 3 kills 2 for team 0, leaving 1 to 1 and a draw.
TEST_F(MatchTest, TheTimeLimitEndsTheMatchWithTheLeaderOrADraw) {
    struct timed {
        const char* what;
        std::vector<std::pair<int, int>> kills; // killer (team = 0 for 1 and 3, 1 for 2), victim
        int winner;
    } const cases[] = {
        {"no frags", {}, MATCH_DRAW},
        {"team 1 leads", {{2, 1}}, 1},
        {"level", {{2, 1}, {3, 2}}, MATCH_DRAW},
        {"team 0 leads", {{1, 2}, {3, 2}, {2, 1}}, 0},
    };
    for (const timed& c : cases) {
        SCOPED_TRACE(c.what);
        start(match_limits{0, 60 * 1000});
        for (const auto& [killer, victim] : c.kills) {
            match_death(killer, killer == 2 ? 1 : 0, victim);
        }
        // Stops 48 ms before the limit so only the last run crosses it.
        run_ms(60 * 1000 - 48);
        EXPECT_FALSE(match_paused());
        EXPECT_GT(match_ms_left(), 0);
        run_ms(48);
        EXPECT_TRUE(match_paused());
        EXPECT_EQ(told.winners, std::vector<int>{c.winner});
    }
}

// Without a time limit match_ms_left gives -1.
TEST_F(MatchTest, NoLimitsNeverEndAndCountsStayBounded) {
    start(match_limits{0, 0});
    run_ms(3 * 60 * 1000);
    EXPECT_FALSE(match_paused());
    EXPECT_EQ(match_ms_left(), -1);
    // Ten more suicides than MATCH_MAX_COUNT: frags stop at MATCH_MIN_FRAGS and deaths at
    // MATCH_MAX_COUNT.
    for (int i = 0; i < MATCH_MAX_COUNT + 10; ++i) {
        match_death(3, 0, 3);
    }
    EXPECT_EQ(match_row_of(3).frags, MATCH_MIN_FRAGS);
    EXPECT_EQ(match_row_of(3).deaths, MATCH_MAX_COUNT);
    // Nobody, and pids that cannot exist, change nothing.
    match_death(1, 0, 7);
    match_death(1, 0, -1);
    match_death(1, 0, PROT_MAX_PLAYERS);
    EXPECT_EQ(match_row_of(1).frags, 0);
}

} // namespace
