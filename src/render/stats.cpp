/*
 * Builds the HUD's frame-rate, HP, input and chat texts once, then rewrites them in place. The
 * frame-rate and HP strings live in fixed buffers where only the digits after the label change.
 * ui_stats_load must run before the chat takes lines, since hud_new_line drops every message until
 * loaded is set. The chat is a fixed set of text slots that rotate: each new line reuses the
 * oldest slot at the bottom and moves the rest up one step.
 */
#include "render/stats.h"

#include "core/io.h"
#include "math/vec3.h"
#include "physics/player.h"
#include "render/text.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// ---- constants -------------------------------------------------------------------------

constexpr vec3 WHITE = {255.0f, 255.0f, 255.0f};
constexpr vec3 INFO_COLOR = {66.0f, 226.0f, 255.0f};
constexpr vec3 NOTICE_COLOR = {255.0f, 175.0f, 66.0f};
constexpr vec3 ERROR_COLOR = {255.0f, 66.0f, 73.0f};

constexpr vec3 FPS_POSITION = {0.74f, 0.96f, 0.0f};
constexpr vec3 FPS_SCALE = {5.0f, 9.0f, 5.0f};
constexpr vec3 HP_POSITION = {-0.15f, -0.94f, 0.0f};
constexpr vec3 HP_SCALE = {10.0f, 18.0f, 10.0f};
constexpr vec3 INPUT_POSITION = {-0.99f, -0.97f, 0.0f};
constexpr vec3 LINE_SCALE = {3.0f, 6.5f, 3.0f};
constexpr vec3 CHAT_POSITION = {-0.99f, -0.91f, 0.0f};
constexpr float MSG_HEIGHT = 0.06f;
// What each text keeps its place from when the window's size changes.
constexpr vec3 TOP_RIGHT = {1.0f, 1.0f, 0.0f};
constexpr vec3 BOTTOM_MIDDLE = {0.0f, -1.0f, 0.0f};
constexpr vec3 BOTTOM_LEFT = {-1.0f, -1.0f, 0.0f};

constexpr const char* FPS_TEXT = "fps: ###";
constexpr const char* HP_TEXT = "HP: ###";
constexpr std::size_t FPS_DIGITS_AT = 5; // just after "fps: "
constexpr std::size_t HP_DIGITS_AT = 4;  // just after "HP: "
constexpr std::size_t HP_MAX_DIGITS = 3;
// The frame-rate field holds four characters: larger rates show as the largest that fits.
constexpr int FPS_SHOWN_MAX = 9999;
constexpr int FPS_SHOWN_MIN = -999;

// ---- module state ----------------------------------------------------------------------

struct stats_state {
    int fps;
    std::array<char, 12> fps_text;
    int hp;
    std::array<char, 8> hp_text;
    int input; // the line being typed
    std::array<int, HUD_CHAT_LINES> chat;
    bool loaded; // the chat lines exist
    vec3 chat_pos;
    float msg_height;
};

// The slots start at -1, so hud_get_input_slot and hud_get_chat_slot report no text before
// ui_stats_load.
stats_state STATS = {.fps = -1,
                     .fps_text = {"fps: ###"},
                     .hp = -1,
                     .hp_text = {"HP: ###"},
                     .input = -1,
                     .chat = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                     .loaded = false,
                     .chat_pos = CHAT_POSITION,
                     .msg_height = MSG_HEIGHT};

// ---- helpers ---------------------------------------------------------------------------

vec3 kind_color(int kind) {
    // Any kind not listed here is drawn white.
    switch (kind) {
    case CHAT_KIND_INFO:
        return INFO_COLOR;
    case CHAT_KIND_NOTICE:
        return NOTICE_COLOR;
    case CHAT_KIND_ERROR:
        return ERROR_COLOR;
    default:
        return WHITE;
    }
}

// Clamping to -999..9999 keeps the number within four characters, e.g. 12345 shows as "fps: 9999".
void format_fps(int fps) {
    if (fps > FPS_SHOWN_MAX) {
        fps = FPS_SHOWN_MAX;
    } else if (fps < FPS_SHOWN_MIN) {
        fps = FPS_SHOWN_MIN;
    }
    std::array<char, 5> digits{};
    std::snprintf(digits.data(), digits.size(), "%d", fps);
    static_assert(FPS_DIGITS_AT + 5 <= sizeof(stats_state::fps_text));
    // All five bytes are copied, the terminator and zero padding with them, so 60 gives "fps: 60"
    // with nothing left of a longer earlier number.
    std::memcpy(&STATS.fps_text[FPS_DIGITS_AT], digits.data(), digits.size());
}

void format_hp(int hp) {
    std::array<char, 12> digits{};
    std::snprintf(digits.data(), digits.size(), "%d", hp);
    std::size_t n = std::strlen(digits.data());
    // Only the first three characters are kept, and the terminator written after them drops any
    // longer earlier value: 85 gives "HP: 85", -7 gives "HP: -7".
    if (n > HP_MAX_DIGITS) {
        n = HP_MAX_DIGITS;
    }
    static_assert(HP_DIGITS_AT + HP_MAX_DIGITS < sizeof(stats_state::hp_text));
    std::memcpy(&STATS.hp_text[HP_DIGITS_AT], digits.data(), n);
    STATS.hp_text[HP_DIGITS_AT + n] = '\0';
}

} // namespace

// ---- public functions ------------------------------------------------------------------

void ui_stats_load() {
    std::snprintf(STATS.fps_text.data(), STATS.fps_text.size(), "%s", FPS_TEXT);
    std::snprintf(STATS.hp_text.data(), STATS.hp_text.size(), "%s", HP_TEXT);
    STATS.chat_pos = CHAT_POSITION;
    STATS.msg_height = MSG_HEIGHT;

    STATS.fps = text_new(FPS_POSITION, WHITE, FPS_SCALE, STATS.fps_text.data());
    STATS.hp = text_new(HP_POSITION, WHITE, HP_SCALE, STATS.hp_text.data());
    STATS.input = text_new(INPUT_POSITION, WHITE, LINE_SCALE, "");
    text_set_anchor(STATS.fps, TOP_RIGHT);
    text_set_anchor(STATS.hp, BOTTOM_MIDDLE);
    text_set_anchor(STATS.input, BOTTOM_LEFT);
    vec3 line = STATS.chat_pos;
    for (int i = 0; i < HUD_CHAT_LINES; ++i) {
        STATS.chat[i] = text_new(line, WHITE, LINE_SCALE, "");
        // The chat grows up from the bottom left, every line of it.
        text_set_anchor(STATS.chat[i], BOTTOM_LEFT);
        line.y += STATS.msg_height;
    }
    // Set before the sink is handed over, so lines replayed through hud_new_chat are not dropped
    // by hud_new_line's loaded check.
    STATS.loaded = true;
    // The printers replay what was printed before the chat existed.
    io_set_chat_sink(hud_new_chat);
}

void ui_stats_update(int fps) {
    format_fps(fps);
    text_update(STATS.fps, STATS.fps_text.data());
    format_hp(player_get_hp());
    text_update(STATS.hp, STATS.hp_text.data());
}

void hud_new_chat(const char* message, int kind) {
    hud_new_line(message, kind_color(kind));
}

void hud_new_line(const char* message, vec3 color) {
    if (!STATS.loaded) {
        return;
    }
    // Slot 0 holds the newest, lowest line; the top slot, holding the oldest, is the one reused.
    const int oldest = STATS.chat[HUD_CHAT_LINES - 1];
    for (int i = HUD_CHAT_LINES - 1; i >= 1; --i) {
        STATS.chat[i] = STATS.chat[i - 1];
        text_move(STATS.chat[i], vec3{0.0f, STATS.msg_height, 0.0f});
    }
    STATS.chat[0] = oldest;
    // The reused text is put back at the bottom position before it gets the new message and
    // colour.
    text_reset_pos(oldest, STATS.chat_pos);
    text_update(oldest, message != nullptr ? message : "");
    text_color(oldest, color);
}

void hud_clear_chat() {
    for (int i = 0; i < HUD_CHAT_LINES; ++i) {
        // Pushing one empty line per slot recycles every slot, so all the old messages are
        // replaced.
        hud_new_chat("", CHAT_KIND_CHAT);
    }
}

int hud_get_input_slot() {
    return STATS.input;
}

// Index 0 is the newest, bottom line; an index outside the range gives -1.
int hud_get_chat_slot(int i) {
    if (i < 0 || i >= HUD_CHAT_LINES) {
        return -1;
    }
    return STATS.chat[i];
}
