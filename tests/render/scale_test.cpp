// The scene's scale: reading TRAVIK_RENDER_SCALE, the choice and its start-up words, and the
// controller driven by the frame times of simulated machines.

#include "render/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(ScaleTest, ReadsAScaleFromHalfToOneOrAutoAndNothingElse) {
    struct parse_case {
        const char* text;
        scale_request want;
        float value; // for fixed
    } const cases[] = {
        {nullptr, scale_request::none, 0},
        {"", scale_request::none, 0},
        {"auto", scale_request::automatic, 0},
        {"0.75", scale_request::fixed, 0.75f},
        {"1", scale_request::fixed, 1.0f},
        {"1.0", scale_request::fixed, 1.0f},
        {"0.5", scale_request::fixed, 0.5f},
        {"0.6", scale_request::fixed, 0.6f},
        {"0.625", scale_request::fixed, 0.625f},
        {"0.4999", scale_request::bad, 0},
        {"1.001", scale_request::bad, 0},
        {"0", scale_request::bad, 0},
        {"-0.75", scale_request::bad, 0},
        {"+0.75", scale_request::bad, 0},
        {" 0.75", scale_request::bad, 0},
        {"0.75 ", scale_request::bad, 0},
        {"0.75x", scale_request::bad, 0},
        {"0,75", scale_request::bad, 0},
        {"75%", scale_request::bad, 0},
        {"1e0", scale_request::bad, 0},
        {"nan", scale_request::bad, 0},
        {"inf", scale_request::bad, 0},
        {"AUTO", scale_request::bad, 0},
        {"automatic", scale_request::bad, 0},
        {"off", scale_request::bad, 0},
        // 16 characters are read; a longer value is bad, however it would read.
        {"0.75000000000000", scale_request::fixed, 0.75f},
        {"0.750000000000000", scale_request::bad, 0},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        float value = -1.0f;
        EXPECT_EQ(scale_parse(c.text, &value), c.want);
        if (c.want == scale_request::fixed) {
            EXPECT_FLOAT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -1.0f) << "only a fixed scale is stored";
        }
    }
}

TEST(ScaleTest, TheChoiceFollowsTheVariableThenTheRendererAndSaysWhy) {
    struct choice_case {
        const char* env;
        bool software_gl;
        bool automatic;
        float value;
        const char* words;
    } const cases[] = {
        {nullptr, true, true, 1.0f, "automatic (software GL)"},
        {"", true, true, 1.0f, "automatic (software GL)"},
        {nullptr, false, false, 1.0f, "1 (not a software GL)"},
        {"auto", false, true, 1.0f, "automatic (set by TRAVIK_RENDER_SCALE=auto)"},
        {"auto", true, true, 1.0f, "automatic (set by TRAVIK_RENDER_SCALE=auto)"},
        {"0.75", true, false, 0.75f, "0.75 (set by TRAVIK_RENDER_SCALE)"},
        {"0.6", false, false, 0.6f, "0.6 (set by TRAVIK_RENDER_SCALE)"},
        {"1", true, false, 1.0f, "1 (set by TRAVIK_RENDER_SCALE)"},
        // A bad value leaves the default in place, and the line says it was not taken.
        {"2", true, true, 1.0f, "automatic (software GL; TRAVIK_RENDER_SCALE=2 ignored)"},
        {"0.3", false, false, 1.0f, "1 (not a software GL; TRAVIK_RENDER_SCALE=0.3 ignored)"},
        // Shown cut to 16 characters, and only printable ones.
        {"0.123456789012345678", true, true, 1.0f,
         "automatic (software GL; TRAVIK_RENDER_SCALE=0.12345678901... ignored)"},
        {"0.7\n5\x1b", true, true, 1.0f,
         "automatic (software GL; TRAVIK_RENDER_SCALE=0.7?5? ignored)"},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(std::string(c.env != nullptr ? c.env : "(unset)") +
                     (c.software_gl ? ", software GL" : ", a GPU"));
        const scale_choice choice = scale_choose(c.env, c.software_gl);
        EXPECT_EQ(choice.automatic, c.automatic);
        std::array<char, 128> words{};
        const int length = scale_describe(choice, words.data(), words.size());
        EXPECT_EQ(std::string(words.data()), c.words);
        EXPECT_EQ(length, static_cast<int>(std::string(c.words).size()));
        // The controller starts where the choice says: a fixed scale at once, the automatic
        // one in full.
        const render_scale s = scale_start(choice, 0);
        EXPECT_EQ(s.automatic, c.automatic);
        EXPECT_FLOAT_EQ(s.value, c.value);
    }
    // A line too long for the buffer is cut and ends there.
    std::array<char, 10> small{};
    const int length = scale_describe(scale_choose(nullptr, true), small.data(), small.size());
    EXPECT_EQ(std::string(small.data()), "automatic");
    EXPECT_EQ(length, 9);
}

TEST(ScaleTest, TheScaledSideIsRoundedAndNeverEmpty) {
    EXPECT_EQ(scale_side(1280, 0.6f), 768);
    EXPECT_EQ(scale_side(720, 0.6f), 432);
    EXPECT_EQ(scale_side(1280, 0.75f), 960);
    EXPECT_EQ(scale_side(721, 0.5f), 361); // 360.5 rounds up
    EXPECT_EQ(scale_side(1, 0.5f), 1);
    EXPECT_EQ(scale_side(0, 0.5f), 1);
}

// ---- the controller over simulated machines -------------------------------------------

constexpr int64_t TICK_US = 16'000; // the cap: the timer asks for a frame a tick
constexpr int64_t SECOND_US = 1'000'000;

// What a frame costs on a machine: fixed_ms whatever the scale (the HUD, presenting), full_ms
// at full scale for the scene, shrinking with its pixels (the square of the scale),
// stretch_ms for stretching a scaled scene over the window; other_ms of other work between
// frames (the ticks, other programs on the cores) delays the next frame.
struct machine {
    double fixed_ms;
    double full_ms;
    double stretch_ms;
    double other_ms;
};

// Machines as the controller meets them. Stretching a scaled scene over the window costs
// about 0.3 of the drawing time in full under llvmpipe at 1280x720 (docs/performance.md), the
// share the controller assumes; a GPU stretches for next to nothing.
constexpr machine SOFTWARE_GL_LOADED = {2.0, 14.0, 4.5, 0.3};     // 16 ms in full: late
constexpr machine SOFTWARE_GL_BUSY_SCENE = {3.0, 19.0, 5.0, 1.5}; // 22 ms in full
constexpr machine GPU_LIKE = {3.0, 15.3, 0.3, 0.3};               // 18.3 ms in full
constexpr machine DEAR_STRETCH = {2.0, 12.0, 8.0, 0.3};           // the stretch at 0.6 of full
constexpr machine FAST = {1.5, 5.0, 0.5, 0.2};
constexpr machine SLOW = {4.0, 40.0, 8.0, 0.5};
// A stall: every frame takes 60 ms.
constexpr machine STALL = {60.0, 0.0, 0.0, 0.0};
// Others take the cores: drawing is quick, but frames are late.
constexpr machine BUSY_WITH_OTHERS = {2.0, 7.5, 2.5, 8.9};
// The default view on a quiet machine (docs/performance.md): 8.6 ms in full, where full scale
// fits; the stretch and the fixed part make 0.5 to 0.7 cost about as much, in the band where a
// scale neither rises nor falls by its own drawing time.
constexpr machine QUIET_DEFAULT_VIEW = {2.6, 6.0, 3.0, 0.5};
// Full scale a little too slow (13.1 ms in full).
constexpr machine JUST_TOO_SLOW = {2.6, 10.5, 3.0, 0.5};
// A GPU-like machine too slow in full (14 ms) whose stretch costs next to nothing: the scaled
// frames are cheaper than the controller's assumed stretch makes them, so its first estimate
// of full scale is too hopeful.
constexpr machine CHEAP_STRETCH_TOO_SLOW = {1.0, 13.0, 0.3, 0.3};

// The stretch costs what the pixels save, as llvmpipe's did on a loaded machine
// (docs/performance.md): no scale draws much cheaper than full scale. Too slow in full (13.5
// ms), and in time in full (11.1 ms).
constexpr machine STRETCH_EATS_THE_SAVING = {3.0, 10.5, 9.0, 0.5};
constexpr machine STRETCH_EATS_THE_SAVING_IN_TIME = {2.6, 8.5, 8.0, 0.5};
// Full scale draws in 11.5 ms, in the band where it stays; 0.5 in 10.1 ms.
constexpr machine FULL_IN_THE_BAND = {3.0, 8.5, 5.0, 0.5};

// m while other programs share the cores: every part of drawing slowed by slower, and other
// work between frames.
constexpr machine busier(const machine& m, double slower, double other_ms) {
    return {m.fixed_ms * slower, m.full_ms * slower, m.stretch_ms * slower, other_ms};
}

// From from_s on, the game runs on m.
struct phase {
    double from_s;
    machine m;
};

struct change {
    double at_s;
    float value;
};

double frame_cost_ms(const machine& m, float scale) {
    return m.fixed_ms + m.full_ms * scale * scale + (scale < 1.0f ? m.stretch_ms : 0.0);
}

const machine& machine_at(const std::vector<phase>& phases, double t_s) {
    const phase* now = &phases.front();
    for (const phase& p : phases) {
        if (p.from_s <= t_s) {
            now = &p;
        }
    }
    return now->m;
}

// The game's loop as the controller sees it: a frame starts a tick after the last one began,
// or when the last one and the other work are done if that is later; every frame's cost
// varies by up to noise either way.
std::vector<change> simulate(render_scale* s, const std::vector<phase>& phases, double seconds,
                             double noise = 0.15, unsigned seed = 33) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<change> changes;
    int64_t start = 0;
    int64_t end = 0;
    while (end < static_cast<int64_t>(seconds * SECOND_US)) {
        const machine& m = machine_at(phases, static_cast<double>(start) / SECOND_US);
        const auto cost_us =
            static_cast<int64_t>(frame_cost_ms(m, s->value) * (1.0 + jitter(random)) * 1000.0);
        start = std::max(start + TICK_US, end + static_cast<int64_t>(m.other_ms * 1000.0));
        end = start + cost_us;
        if (scale_frame(s, end, static_cast<int32_t>(cost_us))) {
            changes.push_back(change{static_cast<double>(end) / SECOND_US, s->value});
        }
    }
    return changes;
}

render_scale automatic_scale() {
    return scale_start(scale_choose("auto", true), 0);
}

std::string listed(const std::vector<change>& changes) {
    std::string text;
    for (const change& c : changes) {
        text +=
            " " + std::to_string(c.at_s).substr(0, 5) + "s:" + std::to_string(c.value).substr(0, 4);
    }
    return text.empty() ? " none" : text;
}

TEST(ScaleControllerTest, SettlesWithinThreeSecondsOfAChangeAndStaysThere) {
    struct machine_case {
        const char* what;
        std::vector<phase> phases;
        float lowest; // where the scale must end, inclusive
        float highest;
        int most_changes;
    } const cases[] = {
        {"a fast machine never leaves full scale", {{0, FAST}}, 1.0f, 1.0f, 0},
        {"a loaded software GL", {{0, SOFTWARE_GL_LOADED}}, 0.55f, 0.7f, 3},
        {"the busy scene under a software GL", {{0, SOFTWARE_GL_BUSY_SCENE}}, 0.5f, 0.65f, 3},
        {"a GPU whose stretch costs nothing", {{0, GPU_LIKE}}, 0.6f, 0.75f, 3},
        {"a stretch dearer than assumed", {{0, DEAR_STRETCH}}, 0.5f, 0.65f, 3},
        {"a slow machine goes down to the lowest scale and stays", {{0, SLOW}}, 0.5f, 0.5f, 1},
        {"from a loaded view to the busy scene",
         {{0, SOFTWARE_GL_LOADED}, {20, SOFTWARE_GL_BUSY_SCENE}},
         0.5f,
         0.65f,
         5},
        {"from a heavy view back to a light one", {{0, SLOW}, {20, FAST}}, 1.0f, 1.0f, 4},
        {"from a light view to a heavy one", {{0, FAST}, {20, SLOW}}, 0.5f, 0.5f, 1},
        {"a few slow frames change nothing",
         {{0, FAST}, {10.3, STALL}, {10.5, FAST}},
         1.0f,
         1.0f,
         0},
        {"a stall of 600 ms on a fast machine",
         {{0, FAST}, {10.3, STALL}, {10.9, FAST}},
         1.0f,
         1.0f,
         4},
    };
    for (const machine_case& c : cases) {
        SCOPED_TRACE(c.what);
        render_scale s = automatic_scale();
        const std::vector<change> changes = simulate(&s, c.phases, 60.0);
        SCOPED_TRACE("changes:" + listed(changes));
        EXPECT_GE(s.value, c.lowest - 1e-4f);
        EXPECT_LE(s.value, c.highest + 1e-4f);
        EXPECT_LE(static_cast<int>(changes.size()), c.most_changes);
        EXPECT_EQ(s.changes, static_cast<int>(changes.size()));
        // Settled: within 3 s of the last change of machine (the start counts as one) the
        // scale is where it stays, or one move from it where a machine's cost sits on a
        // threshold (noise may then make that move later; never back and forth).
        const double last_phase = c.phases.back().from_s;
        const auto late_changes =
            std::count_if(changes.begin(), changes.end(),
                          [&](const change& ch) { return ch.at_s > last_phase + 3.0; });
        EXPECT_LE(late_changes, 1) << "not settled";
        for (std::size_t i = 1; i < changes.size(); ++i) {
            EXPECT_GE(changes[i].at_s - changes[i - 1].at_s, 1.0) << "more than once a second";
            // Under full scale a move takes at most four grid steps; to and from full scale
            // it goes at once where the stretch pays or fits no more.
            if (changes[i - 1].value < 1.0f && changes[i].value < 1.0f) {
                EXPECT_LE(std::abs(changes[i].value - changes[i - 1].value), 0.2f + 1e-4f)
                    << "a move of more than four grid steps";
            }
        }
    }
}

TEST(ScaleControllerTest, AfterASpikeTheScaleComesBackToFullAtOnce) {
    // A stall lowers the scale; once frames are fast again the next window raises it.
    render_scale s = automatic_scale();
    const std::vector<change> changes =
        simulate(&s, {{0, FAST}, {10.0, STALL}, {11.5, FAST}}, 20.0);
    SCOPED_TRACE("changes:" + listed(changes));
    ASSERT_GE(changes.size(), 2u) << "a stall of 1.5 s lowers the scale";
    EXPECT_LT(changes.front().value, 1.0f);
    EXPECT_FLOAT_EQ(changes.back().value, 1.0f);
    EXPECT_LE(changes.back().at_s, 11.5 + 3.0) << "the scale stays low once frames are fast";
    EXPECT_FLOAT_EQ(s.value, 1.0f);
}

float lowest_of(const std::vector<change>& changes) {
    float lowest = 1.0f;
    for (const change& c : changes) {
        lowest = std::min(lowest, c.value);
    }
    return lowest;
}

void expect_at_most_once_a_second(const std::vector<change>& changes) {
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_GE(changes[i].at_s - changes[i - 1].at_s, 1.0)
            << "more than once a second, at " << changes[i].at_s << " s";
    }
}

// What every run must hold: the scale ends from lowest to highest, having changed at most once
// a second.
void expect_ends_within(const render_scale& s, const std::vector<change>& changes, float lowest,
                        float highest) {
    EXPECT_GE(s.value, lowest - 1e-4f);
    EXPECT_LE(s.value, highest + 1e-4f);
    expect_at_most_once_a_second(changes);
}

TEST(ScaleControllerTest, ABusySpellEndsAtFullScaleOnceFramesAreFastAgain) {
    // A machine that draws in full in time is busy for a while; once the spell ends, the scale
    // is back at 1 within the time stated and stays there. In the default view the scaled
    // frames cost about what a full one does (the stretch), so a controller that trusts the
    // pixels alone, or holds a raise back longer each time, stays at 0.6 or 0.7 for good.
    constexpr machine QUIET_BUT_OTHERS = {2.0, 7.5, 2.5, 0.3}; // BUSY_WITH_OTHERS, alone
    struct spell_case {
        const char* what;
        machine busy;
        double seconds;
        machine after;
        double back_within_s;
    } const cases[] = {
        {"others slow the drawing by 60 % and take 5 ms a frame",
         busier(QUIET_DEFAULT_VIEW, 1.6, 5.0), 20.0, QUIET_DEFAULT_VIEW, 3.0},
        // Late even at the lowest scale: a raise waits after late frames, but cheaper drawing
        // shows that the spell is over.
        {"others slow the drawing and make even the lowest scale late",
         busier(QUIET_DEFAULT_VIEW, 1.6, 8.0), 120.0, QUIET_DEFAULT_VIEW, 3.0},
        {"the same for five minutes", busier(QUIET_DEFAULT_VIEW, 1.6, 5.0), 300.0,
         QUIET_DEFAULT_VIEW, 3.0},
        {"drawing twice as dear", busier(QUIET_DEFAULT_VIEW, 2.0, 1.0), 30.0, QUIET_DEFAULT_VIEW,
         3.0},
        {"a view where the stretch costs what the pixels save",
         busier(STRETCH_EATS_THE_SAVING_IN_TIME, 1.6, 5.0), 20.0, STRETCH_EATS_THE_SAVING_IN_TIME,
         3.0},
        {"the busy scene, then the default view", SOFTWARE_GL_BUSY_SCENE, 20.0, QUIET_DEFAULT_VIEW,
         3.0},
        {"a slow machine, then a fast one", SLOW, 20.0, FAST, 3.0},
        // A second of heavier load as the scale leaves full scale: what full scale costs is
        // learnt too high, and nothing but a try shows otherwise, a minute after the scale
        // last moved.
        {"a second's load where full scale draws in the band", busier(FULL_IN_THE_BAND, 1.4, 0.5),
         1.0, FULL_IN_THE_BAND, 60.0 + 3.0},
        // Drawing costs what it did, only the frames were late: nothing but a try of full
        // scale shows that the others have gone, and the wait before one is at most 60 s,
        // whenever in the waits the spell ends.
        {"others take the time while drawing fits, 2 min", BUSY_WITH_OTHERS, 120.0,
         QUIET_BUT_OTHERS, 60.0 + 3.0},
        {"the same, 3 min", BUSY_WITH_OTHERS, 180.0, QUIET_BUT_OTHERS, 60.0 + 3.0},
        {"the same, 5 min", BUSY_WITH_OTHERS, 300.0, QUIET_BUT_OTHERS, 60.0 + 3.0},
    };
    constexpr double SPELL_FROM_S = 10.0;
    for (const spell_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double spell_end_s = SPELL_FROM_S + c.seconds;
        render_scale s = automatic_scale();
        const std::vector<change> changes =
            simulate(&s, {{0, c.after}, {SPELL_FROM_S, c.busy}, {spell_end_s, c.after}},
                     spell_end_s + c.back_within_s + 30.0);
        SCOPED_TRACE("changes:" + listed(changes));
        ASSERT_FALSE(changes.empty()) << "the spell lowers the scale";
        EXPECT_GT(changes.front().at_s, SPELL_FROM_S) << "full scale fits before the spell";
        EXPECT_LT(lowest_of(changes), 1.0f);
        EXPECT_FLOAT_EQ(changes.back().value, 1.0f) << "stays low after the spell";
        EXPECT_LE(changes.back().at_s, spell_end_s + c.back_within_s) << "back too late";
        EXPECT_FLOAT_EQ(s.value, 1.0f);
        expect_at_most_once_a_second(changes);
    }
}

TEST(ScaleControllerTest, AMachineTooSlowForFullScaleSettlesWithoutTryingItOverAndOver) {
    // Where full scale does not fit, the controller may try it once as it settles (its
    // estimate is hopeful when the stretch costs less than it assumes) and then knows better.
    // Over ten minutes and three draws of the noise, after the first ten seconds it moves once
    // at most (a scale on a threshold that the noise crosses late), and otherwise only tries
    // full scale: each try comes after a minute of a steady scale, is undone by the next window
    // back to where it came from, and the waits between tries grow (a minute, two, four), so
    // ten minutes hold three tries at most.
    struct slow_case {
        const char* what;
        machine m;
        float lowest; // where it settles, inclusive
        float highest;
    } const cases[] = {
        {"a loaded software GL", SOFTWARE_GL_LOADED, 0.55f, 0.7f},
        {"the busy scene", SOFTWARE_GL_BUSY_SCENE, 0.5f, 0.65f},
        {"full scale a little too slow", JUST_TOO_SLOW, 0.6f, 0.8f},
        {"a stretch that costs next to nothing", CHEAP_STRETCH_TOO_SLOW, 0.6f, 0.85f},
        {"a GPU whose stretch costs nothing", GPU_LIKE, 0.6f, 0.75f},
        {"a stretch dearer than assumed", DEAR_STRETCH, 0.5f, 0.65f},
        {"a slow machine", SLOW, 0.5f, 0.5f},
    };
    constexpr double SETTLED_S = 10.0;
    for (const slow_case& c : cases) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            render_scale s = automatic_scale();
            const std::vector<change> changes = simulate(&s, {{0, c.m}}, 600.0, 0.15, seed);
            SCOPED_TRACE("changes:" + listed(changes));
            expect_ends_within(s, changes, c.lowest, c.highest);
            int moves = 0;
            int tries = 0;
            for (std::size_t i = 1; i < changes.size(); ++i) {
                if (changes[i].at_s <= SETTLED_S) {
                    continue;
                }
                if (changes[i].value < 1.0f) {
                    ++moves;
                    continue;
                }
                ++tries;
                EXPECT_GE(changes[i].at_s - changes[i - 1].at_s, 60.0)
                    << "a try of full scale too soon, at " << changes[i].at_s;
                ASSERT_LT(i + 1, changes.size()) << "full scale kept where it does not fit";
                EXPECT_FLOAT_EQ(changes[i + 1].value, changes[i - 1].value) << "not undone";
                EXPECT_LE(changes[i + 1].at_s - changes[i].at_s, 1.5) << "undone too late";
                ++i; // the undoing
            }
            EXPECT_LE(moves, 1) << "not settled";
            EXPECT_LE(tries, 3) << "the waits between tries do not grow";
        }
    }
}

TEST(ScaleControllerTest, WhereNoScaleDrawsCheaperFullScaleStays) {
    // Full scale is too slow, but the stretch costs what the pixels save: the scale goes down
    // to see, finds even the lowest scale no cheaper, goes back to full scale and stays there,
    // until a view makes full scale a fifth dearer or cheaper; where scaling then pays, the
    // scale goes down and stays down.
    struct stay_case {
        const char* what;
        std::vector<phase> phases;
        float lowest; // where it ends, inclusive
        float highest;
    } const cases[] = {
        {"one view", {{0, STRETCH_EATS_THE_SAVING}}, 1.0f, 1.0f},
        {"then a view where scaling pays",
         {{0, STRETCH_EATS_THE_SAVING}, {30, SOFTWARE_GL_BUSY_SCENE}},
         0.5f,
         0.65f},
        {"a light view between two such",
         {{0, STRETCH_EATS_THE_SAVING}, {30, QUIET_DEFAULT_VIEW}, {60, STRETCH_EATS_THE_SAVING}},
         1.0f,
         1.0f},
    };
    for (const stay_case& c : cases) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            render_scale s = automatic_scale();
            const std::vector<change> changes = simulate(&s, c.phases, 120.0, 0.15, seed);
            SCOPED_TRACE("changes:" + listed(changes));
            expect_ends_within(s, changes, c.lowest, c.highest);
            // Down to the lowest scale and back takes up to three changes after a window of
            // half a second: the last may come 3.5 s after the change of view, then none.
            const double last_phase = c.phases.back().from_s;
            const auto late_changes =
                std::count_if(changes.begin(), changes.end(),
                              [&](const change& ch) { return ch.at_s > last_phase + 3.0; });
            EXPECT_LE(late_changes, 1) << "not settled";
            ASSERT_FALSE(changes.empty());
            EXPECT_LE(changes.back().at_s, last_phase + 3.6) << "not settled";
        }
    }
}

TEST(ScaleControllerTest, ASpikeMovesTheScaleOnlyBriefly) {
    // Every frame takes 60 ms for a while (a stall, a page-in), on machines that draw in full
    // in time: short ones change nothing, longer ones lower the scale until frames are quick
    // again, and it is back at 1 within 3 s after the stall, whatever a window measured across
    // the stall made of the cost of full scale.
    struct spike_case {
        const char* what;
        machine m;
        double length_s;
        int most_changes;
    } const cases[] = {
        {"0.2 s on a fast machine", FAST, 0.2, 0},
        {"0.2 s in the default view", QUIET_DEFAULT_VIEW, 0.2, 0},
        {"0.6 s on a fast machine", FAST, 0.6, 2},
        {"0.6 s in the default view", QUIET_DEFAULT_VIEW, 0.6, 2},
        {"2 s in the default view", QUIET_DEFAULT_VIEW, 2.0, 2},
        {"5 s in the default view", QUIET_DEFAULT_VIEW, 5.0, 2},
    };
    constexpr double SPIKE_FROM_S = 10.3;
    for (const spike_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double spike_end_s = SPIKE_FROM_S + c.length_s;
        render_scale s = automatic_scale();
        const std::vector<change> changes =
            simulate(&s, {{0, c.m}, {SPIKE_FROM_S, STALL}, {spike_end_s, c.m}}, 60.0);
        SCOPED_TRACE("changes:" + listed(changes));
        EXPECT_LE(static_cast<int>(changes.size()), c.most_changes);
        EXPECT_FLOAT_EQ(s.value, 1.0f);
        if (!changes.empty()) {
            EXPECT_GT(changes.front().at_s, SPIKE_FROM_S);
            EXPECT_LE(changes.back().at_s, spike_end_s + 3.0) << "low too long after the stall";
        }
    }
}

TEST(ScaleControllerTest, FramesLateForOtherWorkMoveTheScaleEverMoreRarely) {
    // Drawing fits the budget, but other work makes the frames late: the scale goes down; a
    // raise back to where frames were late waits, twice as long each time it is late there
    // again up to a minute, so the scale does not swing every other second.
    render_scale s = automatic_scale();
    const std::vector<change> changes = simulate(&s, {{0, BUSY_WITH_OTHERS}}, 240.0);
    SCOPED_TRACE("changes:" + listed(changes));
    ASSERT_FALSE(changes.empty()) << "late frames lower the scale";
    EXPECT_LT(changes.front().value, 1.0f);
    std::array<int, 4> per_minute{};
    for (const change& c : changes) {
        ++per_minute[std::min<std::size_t>(static_cast<std::size_t>(c.at_s / 60.0), 3)];
    }
    // Swinging every two seconds would make 30 a minute.
    EXPECT_LE(per_minute[1] + per_minute[2] + per_minute[3], 9) << "after the first minute";
    EXPECT_LE(per_minute[3], 3) << "the last minute";
}

TEST(ScaleControllerTest, LeavingFullScaleGoesWhereTheStretchPays) {
    // A scale just under 1 costs more than 1 (the stretch is added): from full scale the
    // first move goes as far as the drawing time asks, the stretch counted, and further than
    // the four grid steps a move makes below full scale.
    struct leave_case {
        int32_t draw_us; // at full scale, frames on time
        float lowest;
        float highest;
    } const cases[] = {
        {13'000, 0.7f, 0.75f}, // 10.9 / 13 = 0.84 of the time: 0.3 for the stretch, 0.54 left
        {16'000, 0.6f, 0.6f},  // 0.68: 0.38 left
        {30'000, 0.5f, 0.5f},  // nothing left: the lowest scale
    };
    for (const leave_case& c : cases) {
        SCOPED_TRACE(c.draw_us);
        render_scale s = automatic_scale();
        int64_t t = 0;
        bool changed = false;
        while (!changed && t < 2 * SECOND_US) {
            t += TICK_US;
            changed = scale_frame(&s, t, c.draw_us);
        }
        ASSERT_TRUE(changed);
        EXPECT_GE(s.value, c.lowest - 1e-4f);
        EXPECT_LE(s.value, c.highest + 1e-4f);
    }
}

TEST(ScaleControllerTest, AFixedScaleNeverMoves) {
    for (const char* env : {"0.75", "1"}) {
        SCOPED_TRACE(env);
        render_scale s = scale_start(scale_choose(env, true), 0);
        const float fixed = s.value;
        EXPECT_TRUE(simulate(&s, {{0, SLOW}, {10, FAST}}, 20.0).empty());
        EXPECT_FLOAT_EQ(s.value, fixed);
    }
    // A GPU's default: full scale, whatever the frame times.
    render_scale gpu = scale_start(scale_choose(nullptr, false), 0);
    EXPECT_TRUE(simulate(&gpu, {{0, SLOW}}, 10.0).empty());
    EXPECT_FLOAT_EQ(gpu.value, 1.0f);
}

TEST(ScaleControllerTest, AWindowFullerThanItsTableStillDecides) {
    // Frames far quicker than the cap (a window of 0.5 s holds 500 of 1 ms): the first 128
    // decide, and slow ones lower the scale all the same.
    render_scale s = automatic_scale();
    int64_t t = 0;
    bool changed = false;
    for (int i = 0; i < 3000 && !changed; ++i) {
        t += 1000;
        changed = scale_frame(&s, t, 20'000);
    }
    EXPECT_TRUE(changed);
    EXPECT_LT(s.value, 1.0f);
    EXPECT_GE(t, SECOND_US / 2) << "not before a whole window";
}

} // namespace
