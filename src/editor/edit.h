#pragma once

// Loads the eight handle props (option -e).
void medit_initialize();
// Left press in editor mode: grab a handle or select the prop under the view ray.
void medit_select(int x, int y);
// Left button held: 1 when a handle is held (after moving it), else 0.
int medit_drag();
// Left release: lets the handle go.
void medit_clear_controls();
