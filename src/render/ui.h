#pragma once

#include "render/button.h"

#include <array>

// Loads the "@main" section of assets/ui.txt as the active panel, then the HUD. 0.
int ui_initialize();
std::array<const char*, PANEL_CAPACITY>* ui_get_markers();
void ui_set_active_panel(panel* p);
panel* ui_get_active_panel();
// Once a drawn frame: refreshes the HUD numbers with the measured frame rate.
void ui_update(int fps);
