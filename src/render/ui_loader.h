#pragma once

#include "render/button.h"

#include <array>

// Loads the button blocks of the marker's section of assets/ui.txt into p; 0, or -1.
int ui_loader_load_ui(int marker_index, panel* p);
// The section markers of assets/ui.txt by index: only 0, "@main", is set.
std::array<const char*, PANEL_CAPACITY>* ui_loader_get_markers();
