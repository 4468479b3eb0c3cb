/*
 * Holds the main panel and a pointer to the active one. ui_initialize resets the marker table to
 * "@main" alone, loads that section into the main panel and makes it active, then loads the HUD
 * and the scoreboard.
 */
#include "render/ui.h"

#include "render/scoreboard.h"
#include "render/stats.h"
#include "render/ui_loader.h"

namespace {

// ---- module state ----------------------------------------------------------------------

struct ui_state {
    panel main_panel;
    panel* active_panel;
};

ui_state UI = {{}, nullptr};

} // namespace

// ---- public functions ------------------------------------------------------------------

int ui_initialize() {
    *ui_loader_get_markers() = {};
    (*ui_loader_get_markers())[0] = "@main";
    // Cleared before loading, so a second call does not keep earlier buttons.
    UI.main_panel = {};
    ui_loader_load_ui(0, &UI.main_panel);
    UI.active_panel = &UI.main_panel;
    ui_stats_load();
    scoreboard_load();
    return 0;
}

std::array<const char*, PANEL_CAPACITY>* ui_get_markers() {
    return ui_loader_get_markers();
}

void ui_set_active_panel(panel* p) {
    UI.active_panel = p;
}

panel* ui_get_active_panel() {
    return UI.active_panel;
}

void ui_update(int fps) {
    ui_stats_update(fps);
}
