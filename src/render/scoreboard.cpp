/*
 * Keeps the scoreboard's lines as text slots in one file-local record, and rebuilds a line's text
 * or colour only when it differs from what was last pushed. Until scoreboard_load sets loaded,
 * line_at refuses every index, so the other calls do nothing or give -1. Lines are written only
 * while the board is visible, and hiding it empties them, so the game must set the lines again
 * each time it shows the board.
 */
#include "render/scoreboard.h"

#include "render/text.h"
#include "render/ui_loader.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The board's section of assets/ui.txt, by its index among the panels' markers.
constexpr int SCOREBOARD_MARKER = 1;
constexpr const char* SCOREBOARD_SECTION = "@scoreboard";

constexpr float FIRST_LINE_X = -0.43f;
constexpr float FIRST_LINE_Y = 0.8f;
constexpr float LINE_STEP = 0.065f;
// Readable at 1280x720: glyphs about 12 pixels apart and 27 high.
constexpr vec3 LINE_SCALE = {3.6f, 7.5f, 3.6f};
constexpr vec3 WHITE = {255.0f, 255.0f, 255.0f};
// What a line holds: the board's widest line fits with room to spare.
constexpr int LINE_CHARS = 63;

struct board_text {
    int slot;
    std::array<char, LINE_CHARS + 1> shown;
    vec3 color;
};

struct scoreboard_state {
    std::array<board_text, SCOREBOARD_LINES> lines;
    panel backdrop;
    bool loaded;
    bool visible;
};

scoreboard_state BOARD{};

// Null before scoreboard_load, or for an index outside 0 to SCOREBOARD_LINES - 1; setting,
// clearing and slot queries all rely on this check.
board_text* line_at(int i) {
    if (!BOARD.loaded || i < 0 || i >= SCOREBOARD_LINES) {
        return nullptr;
    }
    return &BOARD.lines[static_cast<std::size_t>(i)];
}

bool same_color(vec3 a, vec3 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void show(board_text* l, const char* text, vec3 color) {
    std::array<char, LINE_CHARS + 1> cut{};
    // Cuts the text to LINE_CHARS characters and treats null as empty; comparing the whole
    // zero-filled array then tells a changed text from an unchanged one.
    std::snprintf(cut.data(), cut.size(), "%s", text != nullptr ? text : "");
    if (cut != l->shown) {
        l->shown = cut;
        text_update(l->slot, cut.data());
    }
    if (!same_color(color, l->color)) {
        l->color = color;
        text_color(l->slot, color);
    }
}

} // namespace

void scoreboard_load() {
    vec3 at = {FIRST_LINE_X, FIRST_LINE_Y, 0.0f};
    for (board_text& l : BOARD.lines) {
        l.slot = text_new(at, WHITE, LINE_SCALE, "");
        // The table stands in the middle of the screen, every line of it.
        text_set_anchor(l.slot, vec3{0.0f, 0.0f, 0.0f});
        l.shown = {};
        l.color = WHITE;
        at.y -= LINE_STEP;
    }
    (*ui_loader_get_markers())[SCOREBOARD_MARKER] = SCOREBOARD_SECTION;
    BOARD.backdrop = {};
    ui_loader_load_ui(SCOREBOARD_MARKER, &BOARD.backdrop);
    BOARD.loaded = true;
    BOARD.visible = false;
}

void scoreboard_set_line(int i, const char* text, vec3 color) {
    board_text* l = line_at(i);
    if (l != nullptr && BOARD.visible) {
        show(l, text, color);
    }
}

void scoreboard_clear_from(int i) {
    for (int k = i < 0 ? 0 : i; k < SCOREBOARD_LINES; ++k) {
        board_text* l = line_at(k);
        if (l != nullptr) {
            show(l, "", l->color);
        }
    }
}

void scoreboard_set_visible(bool visible) {
    if (BOARD.visible && !visible) {
        scoreboard_clear_from(0);
    }
    BOARD.visible = visible;
}

bool scoreboard_visible() {
    return BOARD.visible;
}

const panel* scoreboard_panel() {
    return BOARD.loaded && BOARD.visible ? &BOARD.backdrop : nullptr;
}

int scoreboard_slot(int i) {
    const board_text* l = line_at(i);
    return l != nullptr ? l->slot : -1;
}
