#pragma once

// The share of the window's width and height at which the 3D scene is drawn (the HUD, texts
// and panels are always drawn at the window's full size). Under a software GL every pixel
// costs CPU, so when frames come late for the cap a controller draws the scene smaller and
// stretches it, and grows it again when there is room. Pure logic over plain records: the
// renderer owns the GL side and the game hands it the frame times.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr float SCALE_LOWEST = 0.5f;
constexpr float SCALE_FULL = 1.0f;
// The automatic scale moves on this grid (0.5, 0.55 ... 1), so that it has few sizes to be
// at and a measured cost is compared at a size seen before.
constexpr float SCALE_GRID = 0.05f;
// The longest TRAVIK_RENDER_SCALE value read; longer is a bad value.
constexpr std::size_t SCALE_TEXT_MAX = 16;
// Frames one measuring window keeps; at the cap a window of a second holds about 63.
constexpr std::size_t SCALE_WINDOW_FRAMES = 128;

// What TRAVIK_RENDER_SCALE says: nothing (unset or empty), "auto", a fixed scale, or
// something else.
enum class scale_request : uint8_t { none, automatic, fixed, bad };

// How the scale is chosen for this run, and why, for the start-up line.
struct scale_choice {
    bool automatic;
    float value;        // the fixed scale, or where the automatic one starts
    bool software_gl;   // the GL renderer is a software one
    scale_request from; // what TRAVIK_RENDER_SCALE said
    std::array<char, SCALE_TEXT_MAX + 1> given; // its value when bad, cut to fit, for the line
};

// The controller: the current scale and the frames measured since its last decision.
struct render_scale {
    bool automatic;
    float value;
    bool started;            // a frame has been taken
    int64_t last_end_us;     // end of the previous frame
    int64_t window_start_us; // end of the frame that opened the window
    int64_t last_change_us;  // when the scale last changed (the start, before any)
    // What drawing at full scale would take, as a multiple of drawing at this scale: 1 at full
    // scale, learnt over every change from the window before it and the first one after it
    // (0: not known).
    float full_per_scaled;
    int32_t learnt_draw_us;   // the drawing time it was learnt from, at this scale
    int32_t before_change_us; // the drawing time of the window before the last change, until
                              // the first window after it has learnt from it (0: none)
    bool full_measured;       // full_per_scaled comes from a return to full scale that failed
    int tried_from_step;      // the grid step a return to full scale came from, until a window
                              // at full scale has kept it (0: none)
    int32_t tried_draw_us;    // the drawing time there
    int32_t full_hold_us;     // full scale's drawing time when scaling was found not to pay,
                              // which keeps full scale while it holds (0: none)
    int64_t probe_wait_us;    // how long a scale under full scale stays before full scale is
                              // tried where nothing else says it fits
    // After late frames no raise goes over ceiling_step until retry_at_us, or until drawing at
    // the scale they brought it to costs a fifth less than it did there at first.
    int ceiling_step;
    int64_t retry_at_us;
    int64_t retry_wait_us;   // the last wait; late again within two minutes, it doubles
    int64_t last_late_us;    // when frames last came late (0: never)
    int32_t ceiling_draw_us; // the first drawing time measured at this scale under the
                             // ceiling (0: not yet)
    int changes;
    int count; // frames in the window
    std::array<int32_t, SCALE_WINDOW_FRAMES> draw_us;
    std::array<int32_t, SCALE_WINDOW_FRAMES> interval_us;
    int32_t window_draw_median_us; // the median drawing time of the last window measured
};

// Reads a TRAVIK_RENDER_SCALE value (null: unset). A fixed scale is a decimal number from 0.5
// to 1 ("0.75", "1", "1.0"), stored in *value; "auto" asks for the automatic one.
scale_request scale_parse(const char* text, float* value);
// The run's choice from TRAVIK_RENDER_SCALE's value (null: unset) and the GL renderer:
// automatic under a software GL, full scale otherwise, unless the variable says.
scale_choice scale_choose(const char* env_value, bool software_gl);
// Writes the start-up line's part on the scale, e.g. "automatic (software GL)" or "0.75 (set
// by TRAVIK_RENDER_SCALE)", into out (cut to fit); its length.
int scale_describe(const scale_choice& choice, char* out, std::size_t size);
// The controller for a choice, its clock starting at now_us.
render_scale scale_start(const scale_choice& choice, int64_t now_us);
// Takes one drawn frame: it ended at end_us (a steady clock in microseconds) and drawing it
// took draw_us. True when the scale changed (the new one is in s->value). A fixed scale never
// changes, but its frames are measured all the same (window_draw_median_us). The automatic one
// decides on windows of frames (half a second, or the second after a change) by their median
// drawing time and interval, and changes at most once a second: it goes down when drawing takes
// over 80 % of a tick or frames come late, up when drawing takes under 50 % over a second, aimed
// at 68 % and by up to four steps of SCALE_GRID under full scale. It goes back to full scale
// whenever full scale, estimated from this scale's drawing time, would draw in 68 % of a tick or
// no dearer than this scale; a return that finds full scale too slow and dearer goes back at
// once, one that finds it no dearer stays. Where drawing fits the aim and the scale has not
// moved for a minute, full scale is tried anyway, less often after each try that fails (down to
// once in eight minutes). After late frames it waits at most 60 s before it tries a higher
// scale again, less when drawing has become cheaper.
bool scale_frame(render_scale* s, int64_t end_us, int32_t draw_us);
// The size in pixels of one side of the scene drawn at scale (at least 1).
int scale_side(int window_side, float scale);
