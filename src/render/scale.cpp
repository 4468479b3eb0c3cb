#include "render/scale.h"

#include "core/tick.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// ---- constants -------------------------------------------------------------------------

// The cap: the timer asks for one frame a tick.
constexpr int32_t FRAME_BUDGET_US = TICK_MS * 1000;
// Drawing that takes more than this share of the budget (the median of a window) leaves too
// little for the tick's work and the machine's hiccups: the scale goes down.
constexpr int32_t LOWER_ABOVE_US = FRAME_BUDGET_US * 80 / 100; // 12.8 ms
// Below this share the scale goes up. The gap to LOWER_ABOVE_US is the hysteresis: a step up
// adds at most 21 % of the pixels (0.5 to 0.55), and 8 ms grown by that stays well under
// 12.8 ms, so a raise does not lead back to a lowering; and a raise that fell short of the aim
// (below) stops well above this, where the noise of the frame times does not cross it.
constexpr int32_t RAISE_BELOW_US = FRAME_BUDGET_US * 50 / 100; // 8 ms
// What a move aims at, between the two: the scale that would draw in this time if the cost
// followed the pixels (the square of the scale). A part of the cost (the HUD, stretching the
// picture, presenting it) does not shrink with the scale, so a lowering aimed this way falls
// short and a raising overshoots nothing; the next window finishes a lowering.
constexpr int32_t AIM_US = FRAME_BUDGET_US * 68 / 100; // 10.9 ms
// Frames come late when their median interval is this much over the budget.
constexpr int32_t LATE_INTERVAL_US = FRAME_BUDGET_US * 110 / 100; // 17.6 ms
// A window is measured for at least this long, and then decides a lowering; a raising waits
// for a window twice as long, so that a lucky half second does not raise the scale.
constexpr int64_t WINDOW_US = 500'000;
constexpr int64_t RAISE_WINDOW_US = 1'000'000;
// The scale changes at most this often; the window after a change measures the new scale only.
constexpr int64_t CHANGE_INTERVAL_US = 1'000'000;
// After late frames no raise goes over the scale they brought it to for a while: otherwise a
// raise, late again, would swing the scale down and up every two seconds. Each time frames are
// late again within two minutes the wait doubles, up to a bound, so that a machine that stays
// that busy tries a higher scale once a minute at most, and one whose busy spell has ended is
// back within that bound even when nothing else shows it.
constexpr int64_t RETRY_FIRST_US = 4'000'000;
constexpr int64_t RETRY_LONGEST_US = 60'000'000;
// Late frames this long after the last ones start again from the first wait: longer than the
// longest wait, so that a machine that stays busy keeps it.
constexpr int64_t RETRY_FORGET_US = 120'000'000;
// The wait ends early when drawing at the scale the late frames brought it to has become this
// share of what it cost there at first: the other work that made the frames late (a build, a
// spell of other programs) slowed the drawing too, and its end shows as cheaper frames.
constexpr int32_t RELEASE_PERCENT = 80;
// An estimate of full scale learnt at a bad moment (a second of heavier load as the scale left
// full scale) can keep the scale low for good where full scale would draw in the band. So where
// drawing here fits the aim and the scale has not moved for this long, full scale is tried
// anyway; each try that fails doubles the wait, up to the longest, and one that holds makes it
// the first again. A machine too slow for full scale sees a try a minute after it settled, two
// minutes later the next, and so on to one every eight minutes.
constexpr int64_t PROBE_FIRST_US = 60'000'000;
constexpr int64_t PROBE_LONGEST_US = 480'000'000;
// Where scaling does not pay, full scale stays until its drawing time leaves the band from
// RELEASE_PERCENT to this share of what it was: a heavier view or load may make scaling pay.
constexpr int32_t HOLD_PERCENT = 120;
// The fewest frames a window decides on (a machine that draws a frame in 200 ms has three in
// a window of half a second).
constexpr int MIN_WINDOW_FRAMES = 3;
// The most grid steps one change moves under full scale (0.2): small steps, yet from any scale
// to any other within three changes, so that the scale settles within three seconds of a
// change of view.
constexpr int MOST_STEPS = 4;
// At full scale the scene is drawn straight into the window; under it the picture is also
// stretched over the window, a pass over every pixel of it that does not shrink with the
// scale. Under llvmpipe at 1280x720 that pass costs a share of the drawing time in full that
// varies with the view and the load (0.2 to 0.75 in the runs of docs/performance.md), so a
// scale just under 1 costs more than 1, and a move down from full scale aims with the stretch
// counted. This share errs low: a first lowering may fall short, and the next window finishes
// it; and the estimate of full scale it bounds (full_estimate_us) errs hopeful, which a return
// that fails corrects.
constexpr double STRETCH_SHARE = 0.3;
// Late frames at full scale go down to a scale that draws in this share of the time at full
// scale, stretch counted: a step just under 1 would only add the stretch.
constexpr double LATE_SHARE = 0.8;
constexpr int WAIT = -1;        // a window that measures on before it decides
constexpr int LOWEST_STEP = 10; // 0.5 on the grid
constexpr int FULL_STEP = 20;   // 1 on the grid

constexpr const char* ENV_NAME = "TRAVIK_RENDER_SCALE";

// ---- helpers ---------------------------------------------------------------------------

int grid_step(float value) {
    return static_cast<int>(std::lround(value / SCALE_GRID));
}

float grid_value(int step) {
    return static_cast<float>(step) * SCALE_GRID;
}

int32_t median(std::array<int32_t, SCALE_WINDOW_FRAMES> values, int count) {
    const auto middle = values.begin() + count / 2;
    std::nth_element(values.begin(), middle, values.begin() + count);
    return *middle;
}

int floor_step(double scale) {
    return static_cast<int>(std::floor(scale / SCALE_GRID + 1e-6));
}

// The grid step that would draw in share of the time measured at full scale, the stretch
// counted: share = STRETCH_SHARE + scale squared.
int step_from_full(double share) {
    return floor_step(std::sqrt(std::max(share - STRETCH_SHARE, 0.0)));
}

// The grid step whose pixels would draw in AIM_US, rounded down: a lowering lands at or under
// the aim, and a raising does not pass it. Under full scale the cost is taken to follow the
// pixels (the square of the scale); the part that does not (the stretch, the HUD) makes a
// raising fall short of the aim and a lowering need a second change.
int aimed_step(float value, int32_t draw_us) {
    const double share = static_cast<double>(AIM_US) / std::max(draw_us, 1);
    if (value >= SCALE_FULL) {
        return step_from_full(share);
    }
    return floor_step(value * std::sqrt(share));
}

// What drawing at full scale would take, from the drawing time at the current scale. By the
// learnt multiple, though never above what the pixels and the stretch alone would make it (the
// square of the scale plus STRETCH_SHARE of full, the costs that do not shrink left out): a
// view whose cost shrinks with the pixels more than the default view's must not keep the scale
// low. A multiple measured by a return to full scale that failed is taken as it is. When none
// is known, or drawing here has become a fifth cheaper than when it was learnt (the view or the
// load changed since), the estimate is the hopeful one: full scale costs what this scale does,
// which the stretch makes nearly so under llvmpipe; a return that fails then measures it.
double full_estimate_us(const render_scale* s, int32_t draw_us) {
    const bool stale = int64_t{draw_us} * 100 <= int64_t{s->learnt_draw_us} * RELEASE_PERCENT;
    if (s->full_per_scaled <= 0.0f || stale) {
        return draw_us;
    }
    double per_scaled = s->full_per_scaled;
    if (!s->full_measured) {
        const double scale = s->value;
        per_scaled = std::min(per_scaled, 1.0 / (STRETCH_SHARE + scale * scale));
    }
    return per_scaled * draw_us;
}

// The first window after a change learns what full scale costs against the new scale, from
// the last window before it: the two are a second apart, so the machine's load is much the
// same. A multiple above what the pixels alone explain (the square of the scale) means that
// the window before was slowed by something else, a stall: nothing is learnt. Under a ceiling
// the first window at a scale also keeps its drawing time, against which a cheaper one ends
// the wait.
void learn(render_scale* s, int32_t draw_us) {
    if (s->ceiling_step < FULL_STEP && s->ceiling_draw_us == 0) {
        s->ceiling_draw_us = std::max(draw_us, 1);
    }
    if (s->before_change_us == 0) {
        return;
    }
    const double scale = s->value;
    double per_scaled = 1.0;
    if (scale < SCALE_FULL) {
        per_scaled =
            static_cast<double>(s->full_per_scaled) * s->before_change_us / std::max(draw_us, 1);
        if (!s->full_measured && per_scaled > 1.0 / (scale * scale)) {
            per_scaled = 0.0;
        }
    }
    s->full_per_scaled = static_cast<float>(per_scaled);
    s->learnt_draw_us = std::max(draw_us, 1);
    s->before_change_us = 0;
}

// Late frames although drawing fits (other work took the time): no raise goes over to_step
// for a while. Late again within RETRY_FORGET_US, the wait doubles.
void hold_ceiling(render_scale* s, int64_t now_us, int to_step) {
    const bool again = s->last_late_us != 0 && now_us - s->last_late_us < RETRY_FORGET_US;
    s->retry_wait_us = again ? std::min(s->retry_wait_us * 2, RETRY_LONGEST_US) : RETRY_FIRST_US;
    s->last_late_us = now_us;
    s->ceiling_step = to_step;
    s->retry_at_us = now_us + s->retry_wait_us;
}

// The highest step a raise may reach now; the ceiling goes once its wait is over or drawing
// has become cheaper than where late frames left it.
int highest_step(render_scale* s, int64_t now_us, int32_t draw_us) {
    const bool cheaper = s->ceiling_draw_us > 0 &&
                         int64_t{draw_us} * 100 <= int64_t{s->ceiling_draw_us} * RELEASE_PERCENT;
    if (now_us >= s->retry_at_us || cheaper) {
        s->ceiling_step = FULL_STEP;
        s->ceiling_draw_us = 0;
    }
    return s->ceiling_step;
}

// The step a window asks for when drawing is too slow or frames come late, under full scale or
// from a full scale that has held.
int lowered_step(render_scale* s, int64_t now_us, int32_t draw_us) {
    const int step = grid_step(s->value);
    if (draw_us > LOWER_ABOVE_US) {
        // Where this scale draws dearer than full scale did, the stretch costs more than the
        // pixels save: only the lowest scales may still pay, and the move goes as far as it may.
        if (step < FULL_STEP && s->full_per_scaled > 0.0f && s->full_per_scaled < 1.0f) {
            return step - MOST_STEPS;
        }
        // From full scale the first move goes as far as the aim says: the scales just under 1
        // only add the stretch.
        const int most_down = step == FULL_STEP ? FULL_STEP - LOWEST_STEP : MOST_STEPS;
        return std::clamp(aimed_step(s->value, draw_us), step - most_down, step - 1);
    }
    // Late for other work: from full scale to where the frame would cost LATE_SHARE of it;
    // under full scale a step. Drawing less leaves the other work its time.
    const int next = step == FULL_STEP ? step_from_full(LATE_SHARE) : step - 1;
    hold_ceiling(s, now_us, std::max(next, LOWEST_STEP));
    return next;
}

// The step a window at full scale asks for. A return to full scale that finds it too slow
// (or late) and dearer than the scale it came from goes back there, and what it measured
// stands as the cost of full scale from there. One that finds it too slow but no dearer shows
// that scaling does not pay here (the stretch costs what the pixels save): full scale then
// stays while its drawing time stays within a fifth of what it was, either way.
int full_step(render_scale* s, int64_t now_us, int32_t draw_us, bool late) {
    const bool too_slow = draw_us > LOWER_ABOVE_US || late;
    const int back = s->tried_from_step;
    s->tried_from_step = 0;
    if (back != 0 && too_slow) {
        if (draw_us > s->tried_draw_us) {
            s->full_measured = true;
            s->probe_wait_us = std::min(s->probe_wait_us * 2, PROBE_LONGEST_US);
            if (draw_us <= LOWER_ABOVE_US) {
                hold_ceiling(s, now_us, back);
            }
            return back;
        }
        s->full_hold_us = draw_us;
    }
    if (back != 0) {
        s->probe_wait_us = PROBE_FIRST_US; // the return holds
    }
    if (s->full_hold_us > 0) {
        const int64_t percent = int64_t{draw_us} * 100 / s->full_hold_us;
        if (percent >= RELEASE_PERCENT && percent <= HOLD_PERCENT) {
            return FULL_STEP;
        }
        s->full_hold_us = 0;
    }
    if (!too_slow) {
        return FULL_STEP;
    }
    s->full_measured = false;
    return lowered_step(s, now_us, draw_us);
}

// The step a window under full scale asks for when nothing is late: full scale when its
// estimate fits the aim or is no dearer than this scale, a few steps up when drawing is quick,
// as high as the ceiling lets; this step when none of these.
int raised_step(render_scale* s, int64_t now_us, int32_t draw_us) {
    const int step = grid_step(s->value);
    int wanted = step;
    if (full_estimate_us(s, draw_us) <= std::max(AIM_US, draw_us)) {
        wanted = FULL_STEP;
    } else if (draw_us < RAISE_BELOW_US) {
        // Back to full scale at once when even the cost taken to follow the pixels fits the
        // aim there: the scales just under 1 only add the stretch.
        const int aimed = aimed_step(s->value, draw_us);
        wanted = aimed >= FULL_STEP ? FULL_STEP : std::clamp(aimed, step + 1, step + MOST_STEPS);
    } else if (draw_us <= AIM_US && now_us - s->last_change_us >= s->probe_wait_us) {
        wanted = FULL_STEP; // a try
    }
    wanted = std::min(wanted, highest_step(s, now_us, draw_us));
    if (wanted <= step) {
        return step;
    }
    // A raise waits for a window of a second, so that a lucky half second does not raise it.
    if (now_us - s->window_start_us < RAISE_WINDOW_US) {
        return WAIT;
    }
    if (wanted == FULL_STEP) {
        s->tried_from_step = step;
        s->tried_draw_us = draw_us;
    }
    return wanted;
}

// The step a window asks for (the current one when it asks for none), or WAIT.
int decide(render_scale* s, int64_t now_us, int32_t draw_us, int32_t interval_us) {
    const bool late = interval_us > LATE_INTERVAL_US;
    if (s->value >= SCALE_FULL) {
        return full_step(s, now_us, draw_us, late);
    }
    const int step = grid_step(s->value);
    if (late || (draw_us > LOWER_ABOVE_US && step > LOWEST_STEP)) {
        return lowered_step(s, now_us, draw_us);
    }
    // Too slow even at the lowest scale, yet full scale is no dearer: back to it.
    const int raised = raised_step(s, now_us, draw_us);
    if (raised == step && draw_us > LOWER_ABOVE_US) {
        return lowered_step(s, now_us, draw_us);
    }
    return raised;
}

void open_window(render_scale* s, int64_t now_us) {
    s->count = 0;
    s->window_start_us = now_us;
}

// The value as the start-up line shows it: printable characters only, cut to fit.
void keep_given(const char* text, scale_choice* choice) {
    const std::size_t capacity = choice->given.size() - 1;
    const std::size_t length = strnlen(text, capacity + 1);
    const bool cut = length > capacity;
    const std::size_t kept = cut ? capacity - 3 : length;
    for (std::size_t i = 0; i < kept; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        choice->given[i] = c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    std::size_t end = kept;
    if (cut) {
        for (int i = 0; i < 3; ++i) {
            choice->given[end++] = '.';
        }
    }
    choice->given[end] = '\0';
}

const char* default_mode(const scale_choice& c) {
    return c.software_gl ? "automatic (software GL" : "1 (not a software GL";
}

} // namespace

// ---- public functions ------------------------------------------------------------------

scale_request scale_parse(const char* text, float* value) {
    if (text == nullptr || text[0] == '\0') {
        return scale_request::none;
    }
    const std::size_t length = strnlen(text, SCALE_TEXT_MAX + 1);
    if (length > SCALE_TEXT_MAX) {
        return scale_request::bad;
    }
    const std::string_view word(text, length);
    if (word == "auto") {
        return scale_request::automatic;
    }
    float parsed = 0.0f;
    const auto [end, error] =
        std::from_chars(word.data(), word.data() + word.size(), parsed, std::chars_format::fixed);
    // NaN fails both comparisons.
    const bool in_range = parsed >= SCALE_LOWEST && parsed <= SCALE_FULL;
    if (error != std::errc{} || end != word.data() + word.size() || !in_range) {
        return scale_request::bad;
    }
    *value = parsed;
    return scale_request::fixed;
}

scale_choice scale_choose(const char* env_value, bool software_gl) {
    scale_choice choice{};
    choice.software_gl = software_gl;
    choice.value = SCALE_FULL;
    float fixed = SCALE_FULL;
    choice.from = scale_parse(env_value, &fixed);
    switch (choice.from) {
    case scale_request::automatic:
        choice.automatic = true;
        break;
    case scale_request::fixed:
        choice.value = fixed;
        break;
    case scale_request::bad:
        keep_given(env_value, &choice);
        choice.automatic = software_gl;
        break;
    case scale_request::none:
        choice.automatic = software_gl;
        break;
    }
    return choice;
}

int scale_describe(const scale_choice& c, char* out, std::size_t size) {
    int n = 0;
    switch (c.from) {
    case scale_request::automatic:
        n = std::snprintf(out, size, "automatic (set by %s=auto)", ENV_NAME);
        break;
    case scale_request::fixed:
        n = std::snprintf(out, size, "%g (set by %s)", static_cast<double>(c.value), ENV_NAME);
        break;
    case scale_request::bad:
        n = std::snprintf(out, size, "%s; %s=%s ignored)", default_mode(c), ENV_NAME,
                          c.given.data());
        break;
    case scale_request::none:
        n = std::snprintf(out, size, "%s)", default_mode(c));
        break;
    }
    return std::clamp(n, 0, size > 0 ? static_cast<int>(size) - 1 : 0);
}

render_scale scale_start(const scale_choice& choice, int64_t now_us) {
    render_scale s{};
    s.automatic = choice.automatic;
    // The automatic scale starts in full: a machine with room never leaves it.
    s.value = choice.automatic ? SCALE_FULL : choice.value;
    // The first window decides: a start is a change of view, not a change of scale.
    s.last_change_us = now_us - CHANGE_INTERVAL_US;
    s.full_per_scaled = 1.0f;
    s.probe_wait_us = PROBE_FIRST_US;
    s.ceiling_step = FULL_STEP;
    return s;
}

bool scale_frame(render_scale* s, int64_t end_us, int32_t draw_us) {
    if (!s->started) {
        s->started = true;
        s->last_end_us = end_us;
        open_window(s, end_us);
        return false;
    }
    const int64_t interval = std::clamp<int64_t>(end_us - s->last_end_us, 0, INT32_MAX);
    s->last_end_us = end_us;
    // A window longer than the table (frames far faster than the cap) decides on its first ones.
    if (s->count < static_cast<int>(SCALE_WINDOW_FRAMES)) {
        s->draw_us[static_cast<std::size_t>(s->count)] = std::max(draw_us, 0);
        s->interval_us[static_cast<std::size_t>(s->count)] = static_cast<int32_t>(interval);
        ++s->count;
    }
    const bool window_done = end_us - s->window_start_us >= WINDOW_US;
    if (!window_done || s->count < MIN_WINDOW_FRAMES) {
        return false;
    }
    // A fixed scale is measured too, for the figures the game prints at its end.
    if (!s->automatic) {
        s->window_draw_median_us = median(s->draw_us, s->count);
        open_window(s, end_us);
        return false;
    }
    // Until the scale may change again the window grows: it decides on all it measured.
    if (end_us - s->last_change_us < CHANGE_INTERVAL_US) {
        return false;
    }
    const int32_t draw_median = median(s->draw_us, s->count);
    const int32_t interval_median = median(s->interval_us, s->count);
    s->window_draw_median_us = draw_median;
    learn(s, draw_median);
    const int step = grid_step(s->value);
    const int wanted = decide(s, end_us, draw_median, interval_median);
    if (wanted == WAIT) {
        return false;
    }
    const int next = std::clamp(wanted, LOWEST_STEP, FULL_STEP);
    open_window(s, end_us);
    if (next == step) {
        return false;
    }
    s->value = grid_value(next);
    s->last_change_us = end_us;
    s->before_change_us = std::max(draw_median, 1);
    s->ceiling_draw_us = 0;
    ++s->changes;
    return true;
}

int scale_side(int window_side, float scale) {
    return std::max(1, static_cast<int>(std::lround(static_cast<float>(window_side) * scale)));
}
