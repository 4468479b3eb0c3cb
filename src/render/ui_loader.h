#pragma once

struct panel;

// Loads the button blocks of the marker's section of assets/ui.txt into p; 0, or -1.
int ui_loader_load_ui(int marker_index, panel* p);
