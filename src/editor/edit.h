#pragma once

struct prop;

// Handles, in the order of MEDIT_CONTROL_NAMES; 2, 4 and 6 move along x, y and z.
constexpr int MEDIT_CONTROL_COUNT = 8;
constexpr int MEDIT_X_TRANSLATE = 2;
constexpr int MEDIT_Y_TRANSLATE = 4;
constexpr int MEDIT_Z_TRANSLATE = 6;
// How far the view ray reaches, in world units.
constexpr float MEDIT_RAY_LENGTH = 1000.0f;

// Loads the eight handle props (option -e), which nothing collides with; they stay hidden,
// and cannot be grabbed, until a prop is picked. A handle that cannot be loaded stays empty.
void medit_initialize();
// Left press in editor mode: grab a handle or select the prop under the view ray.
void medit_select(int x, int y);
// Left button held: 1 when a handle is held (after moving it, never beyond the far plane),
// else 0. A handle behind another prop than the selected one is not grabbed.
int medit_drag();
// Left release: lets the handle go.
void medit_clear_controls();

// Puts p into handle slot index (handles built by hand) and makes it not solid, as loaded
// handles are; ignored outside 0 to 7.
void medit_set_control(int index, prop* p);
prop* medit_get_control(int index);
// The prop being edited, or null.
prop* medit_get_selected_prop();
// Forgets the handles, the selection and the grab.
void medit_reset();
