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
// After late frames although drawing fits (other work took the time), no raise reaches the
// scale they came at for a while: otherwise a raise, late again, would swing the scale down
// and up every two seconds. Each time the scale is late again within that wait, or within a
// minute after it, the wait doubles, so a machine that stays that busy sees fewer and fewer
// changes.
constexpr int64_t CEILING_FIRST_US = 5'000'000;
constexpr int64_t CEILING_LONGEST_US = 80'000'000;
// Late frames this long after the last wait ended start again from the first wait.
constexpr int64_t CEILING_FORGET_US = 60'000'000;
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
// it.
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

// No raise goes over highest_step for a while. Late again while it holds or within
// CEILING_FORGET_US after, the hold doubles.
void hold_ceiling(render_scale* s, int64_t now_us, int highest_step) {
    const bool again = s->ceiling_hold_us > 0 && now_us - s->ceiling_until_us < CEILING_FORGET_US;
    s->ceiling_hold_us =
        again ? std::min(s->ceiling_hold_us * 2, CEILING_LONGEST_US) : CEILING_FIRST_US;
    s->ceiling_step = highest_step;
    s->ceiling_until_us = now_us + s->ceiling_hold_us;
}

// The step a window asks for (the current one when it asks for none), or WAIT.
int decide(render_scale* s, int64_t now_us, int32_t draw_us, int32_t interval_us) {
    const int step = grid_step(s->value);
    const bool late = interval_us > LATE_INTERVAL_US;
    // From full scale the first move goes as far as the aim says: the scales just under 1
    // only add the stretch.
    const int most_down = step == FULL_STEP ? FULL_STEP - LOWEST_STEP : MOST_STEPS;
    if (draw_us > LOWER_ABOVE_US) {
        return std::clamp(aimed_step(s->value, draw_us), step - most_down, step - 1);
    }
    if (late) {
        // Under full scale, late frames mean the scale was too high for what the machine
        // has left: no raise comes back to it for a while. From full scale the move only
        // leaves the full drawing (a stall, other work starting), and full scale may come
        // back as soon as it fits.
        if (step < FULL_STEP) {
            hold_ceiling(s, now_us, step - 1);
        }
        return step == FULL_STEP ? step_from_full(LATE_SHARE) : step - 1;
    }
    if (draw_us < RAISE_BELOW_US) {
        if (now_us - s->window_start_us < RAISE_WINDOW_US) {
            return WAIT;
        }
        // Back to full scale at once when even the cost taken to follow the pixels fits the
        // aim there (it does not follow them all the way, so full scale costs less): the
        // scales just under 1 only add the stretch.
        const int aimed = aimed_step(s->value, draw_us);
        int highest = aimed >= FULL_STEP ? FULL_STEP : step + MOST_STEPS;
        if (now_us < s->ceiling_until_us) {
            highest = std::min(highest, s->ceiling_step);
        }
        return std::min(std::max(aimed, step + 1), highest);
    }
    return step;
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
    ++s->changes;
    return true;
}

int scale_side(int window_side, float scale) {
    return std::max(1, static_cast<int>(std::lround(static_cast<float>(window_side) * scale)));
}
