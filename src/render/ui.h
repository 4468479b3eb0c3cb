#pragma once

#include <array>

struct button;

constexpr int PANEL_CAPACITY = 25;

struct panel {
    std::array<button*, PANEL_CAPACITY> items;
    int count;
};

// Loads the "@main" section of assets/ui.txt as the active panel, then the HUD. 0.
int ui_initialize();
std::array<const char*, PANEL_CAPACITY>* ui_get_markers();
void ui_set_active_panel(panel* p);
panel* ui_get_active_panel();
// Once a frame: refreshes the HUD numbers.
void ui_update();
