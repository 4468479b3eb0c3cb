/*
 * Tests the scoreboard. Protocol entries go through board_take with a time in milliseconds and
 * update one board state, which is read back through board_get, board_order, board_seconds_left
 * and board_compose. That state outlives a single test, so the fixture resets it before and after
 * each one. The helpers build score, match-state and match-over entries and a roster of four
 * players, and the tests cover refusing out-of-range entries, row order, the composed text lines
 * and the pause between matches.
 */
#include "net/board.h"

#include "net/match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

prot_entry score(int pid, int frags, int deaths, int round_trip) {
    prot_entry e{};
    e.kind = PROT_SCORE;
    e.player = pid;
    e.frags = frags;
    e.deaths = deaths;
    e.round_trip = round_trip;
    return e;
}

prot_entry match_state(int score_0, int score_1, int seconds_left, int frag_limit) {
    prot_entry e{};
    e.kind = PROT_MATCH_STATE;
    e.scores = {score_0, score_1};
    e.seconds_left = seconds_left;
    e.frag_limit = frag_limit;
    return e;
}

prot_entry match_over(int winner, int score_0, int score_1) {
    prot_entry e{};
    e.kind = PROT_MATCH_OVER;
    e.winner = winner;
    e.scores = {score_0, score_1};
    return e;
}

// Players 0 to 3 in play, 0 and 2 in team 0; the local player is 1.
board_players four() {
    // Team -1 marks the unused pids, so only 0 to 3 count as in play.
    board_players p{};
    p.own_pid = 1;
    p.team.fill(-1);
    p.team[0] = 0;
    p.team[1] = 1;
    p.team[2] = 0;
    p.team[3] = 1;
    return p;
}

// The line text is a character array read up to its terminating zero.
std::string line(const board_lines& lines, int i) {
    return lines[static_cast<std::size_t>(i)].text.data();
}

class BoardTest : public testing::Test {
  protected:
    void SetUp() override { board_reset(); }
    void TearDown() override { board_reset(); }
};

TEST_F(BoardTest, WhatNoHonestServerSendsIsIgnored) {
    const struct {
        const char* what;
        prot_entry e;
    } cases[] = {
        {"a pid out of range", score(20, 1, 1, 1)},
        {"a negative pid", score(-1, 1, 1, 1)},
        {"frags past the bound", score(1, 10000, 0, 0)},
        {"frags below the bound", score(1, -10000, 0, 0)},
        {"negative deaths", score(1, 0, -1, 0)},
        {"a round trip past the bound", score(1, 0, 0, 10000)},
        {"a negative team score", match_state(-1, 0, 60, 20)},
        {"a time past a day", match_state(0, 0, 86401, 20)},
        {"a frag limit past the bound", match_state(0, 0, 60, 1001)},
        {"a winner that is no team", match_over(2, 1, 0)},
        {"a winner below a draw", match_over(-2, 1, 0)},
    };
    // The limits these cases probe: pid 0 to 19, frags within 9999 either way, deaths from 0,
    // round trip up to 9999, team scores from 0, seconds up to 86400 and a frag limit up to 1000.
    // A winner of 2 or -2 is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A reset per case keeps an earlier accepted entry from hiding a rejection.
        board_reset();
        board_take(c.e, 0);
        const board_state& b = board_get();
        EXPECT_FALSE(b.known);
        EXPECT_FALSE(b.over);
        for (const board_row& r : b.rows) {
            EXPECT_FALSE(r.told);
        }
    }
    // At the bounds, it holds.
    board_take(score(19, -9999, 9999, 9999), 0);
    EXPECT_EQ(board_get().rows[19].frags, -9999);
    board_take(match_state(9999, 0, -1, 0), 0);
    EXPECT_TRUE(board_get().known);
}

TEST_F(BoardTest, RowsGoByFragsThenFewestDeathsThenPid) {
    board_take(score(0, 3, 5, 0), 0);
    board_take(score(1, 3, 2, 40), 0);
    board_take(score(2, -1, 1, 7), 0);
    // Player 3 had no row told yet: it plays at zero.
    board_take(score(5, 9, 0, 0), 0); // nobody plays under pid 5
    // Trace: 1 (3 frags, 2 deaths) comes before 0 (3, 5), and 3 at zero comes before 2 at -1. Pid
    // 5 has team -1, so it is left out.
    std::array<int, PROT_MAX_PLAYERS> pids{};
    ASSERT_EQ(board_order(four(), &pids), 4);
    EXPECT_EQ((std::array<int, 4>{pids[0], pids[1], pids[2], pids[3]}),
              (std::array<int, 4>{1, 0, 3, 2}));
    board_forget(1);
    ASSERT_EQ(board_order(four(), &pids), 4);
    EXPECT_EQ(pids[0], 0) << "a forgotten row counts zero";
}

TEST_F(BoardTest, TheLinesShowTheClockTheScoresAndEveryRow) {
    board_lines lines{};
    // The message line, two team lines, the heading and four rows make 8.
    ASSERT_EQ(board_compose(four(), 0, &lines), 8);
    EXPECT_EQ(line(lines, 0), "no score is kept: no server referees this game");

    board_take(match_state(4, 2, 600, 20), 1000);
    board_take(score(1, 4, 0, 45), 1000);
    board_players named = four();
    named.names[1] = "a_name_of_20_letters";
    // 61 s after a state of 600 s leaves 539 s, shown as 8:59.
    ASSERT_EQ(board_compose(named, 1000 + 61 * 1000, &lines), 8);
    EXPECT_EQ(line(lines, 0), "time left 8:59    frag limit 20");
    EXPECT_EQ(line(lines, 1), "team 0: 4");
    EXPECT_EQ(lines[1].color, 0);
    EXPECT_EQ(line(lines, 2), "team 1: 2");
    EXPECT_EQ(lines[2].color, 1);
    EXPECT_EQ(line(lines, 3), "  name                 frags deaths     ping");
    EXPECT_EQ(lines[3].color, BOARD_HEADING);
    // The > marks own_pid, and the row is coloured by its team.
    EXPECT_EQ(line(lines, 4), "> a_name_of_20_letters     4      0    45 ms");
    EXPECT_EQ(lines[4].color, 1);
    // With no name and no row told, player 0 shows a default name and zeros.
    EXPECT_EQ(line(lines, 5), "  player 0                 0      0     0 ms");

    // The clock stops at zero; without limits it says so.
    board_compose(named, 1000 + 700 * 1000, &lines);
    EXPECT_EQ(line(lines, 0), "time left 0:00    frag limit 20");
    board_take(match_state(4, 2, -1, 0), 2000);
    board_compose(named, 5000, &lines);
    EXPECT_EQ(line(lines, 0), "time left: no limit    frag limit none");
}

TEST_F(BoardTest, AfterTheEndTheResultCountsDownToTheNextMatch) {
    board_take(match_state(3, 3, 10, 0), 0);
    board_take(score(1, 3, 1, 0), 0);
    board_take(match_over(MATCH_DRAW, 3, 3), 10000);
    EXPECT_TRUE(board_paused());
    board_lines lines{};
    // The result adds a ninth line after the rows.
    ASSERT_EQ(board_compose(four(), 13500, &lines), 9);
    EXPECT_EQ(line(lines, 0), "match over    frag limit none");
    // The result arrived at 10000; it reads 10 s at that moment and 7 s here, 3.5 s later.
    EXPECT_EQ(line(lines, 8), "a draw, 3 to 3: next match in 7 s");
    EXPECT_EQ(lines[8].color, BOARD_PLAIN);
    // A state told in the pause keeps the result's clock.
    board_take(match_state(3, 3, 4, 0), 14000);
    // Two seconds after a 4 s state the clock still reads 4, and much later it reads 0.
    EXPECT_EQ(board_seconds_left(16000), 4);
    EXPECT_EQ(board_seconds_left(60000), 0);

    prot_entry begun{};
    begun.kind = PROT_MATCH_BEGUN;
    // The new match ends the pause and zeroes the rows and the team scores.
    board_take(begun, 20000);
    EXPECT_FALSE(board_paused());
    EXPECT_EQ(board_get().rows[1].frags, 0);
    EXPECT_EQ(board_get().rows[1].deaths, 0);
    EXPECT_EQ(board_get().scores[0], 0);
    EXPECT_EQ(board_compose(four(), 20000, &lines), 8) << "no result line";

    board_take(match_over(1, 2, 20), 30000);
    board_compose(four(), 30000, &lines);
    // A win is coloured by the winning team, while a draw uses BOARD_PLAIN.
    EXPECT_EQ(line(lines, 8), "team 1 wins, 20 to 2: next match in 10 s");
    EXPECT_EQ(lines[8].color, 1);
}

} // namespace
