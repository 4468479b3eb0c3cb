#pragma once

#include "math/vec3.h"
#include "render/button.h"

// The scoreboard over the view: a dark panel (the "@scoreboard" section of assets/ui.txt) and
// lines of text on it, from the top down. The game says what the lines hold; a line whose
// text and colour stay the same is not rebuilt.

constexpr int SCOREBOARD_LINES = 25;

// Creates the board's texts (empty) and loads its panel; once, after the HUD.
void scoreboard_load();
// Line i's text and colour (0-255 scale); texts longer than a line holds are cut.
void scoreboard_set_line(int i, const char* text, vec3 color);
// Empties the lines from i on.
void scoreboard_clear_from(int i);
// Shows or hides the board: hidden, its lines are empty and its panel is not drawn.
void scoreboard_set_visible(bool visible);
bool scoreboard_visible();
// The panel to draw under the lines, or null while the board is hidden.
const panel* scoreboard_panel();
// Text slot of line i, or -1 before the board exists.
int scoreboard_slot(int i);
