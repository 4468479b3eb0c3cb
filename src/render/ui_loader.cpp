#include "render/ui_loader.h"

#include "core/file.h"
#include "core/io.h"
#include "data/conf.h"
#include "math/vec2.h"
#include "math/vec3.h"
#include "render/button.h"
#include "resources/model.h"
#include "world/loader.h"
#include "world/prop.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// ---- constants -------------------------------------------------------------------------

constexpr const char* UI_FILE = "assets/ui.txt";
constexpr const char* BUTTON_DESCRIPTOR =
    "position=3 anchor=a screen_anchor=a text=s scale=2 value=s color=3";
constexpr const char* BUTTON_PROP_NAME = "UI_BUTTON";
// A block without a colour draws its button white.
constexpr vec3 DEFAULT_BUTTON_COLOR = {1.0f, 1.0f, 1.0f};
// How far a button is pushed in from its screen anchor, per unit of scale.
constexpr double ANCHOR_PUSH = 0.01;

// For each anchor code: the screen point, and the direction the button is pushed in from it.
struct anchor_rule {
    float x;
    float y;
    int push_x;
    int push_y;
};
// Indexed by the CONF_ANCHOR_ codes.
constexpr std::array<anchor_rule, CONF_ANCHOR_COUNT> ANCHORS = {{
    {-1.0f, 1.0f, 1, -1}, // top_left
    {0.0f, 1.0f, 0, -1},  // top_middle
    {1.0f, 1.0f, -1, -1}, // top_right
    {-1.0f, 0.0f, 1, 0},  // middle_left
    {0.0f, 0.0f, 0, 0},   // middle_middle
    {1.0f, 0.0f, -1, 0},  // middle_right
    {-1.0f, -1.0f, 1, 1}, // bottom_left
    {0.0f, -1.0f, 0, 1},  // bottom_middle
    {1.0f, -1.0f, -1, 1}, // bottom_right
}};

// ---- module state ----------------------------------------------------------------------

std::array<const char*, PANEL_CAPACITY> panel_markers = {"@main"};

// ---- helpers ---------------------------------------------------------------------------

// The anchor point of the button: its screen anchor pushed inward by 0.01 x scale.
vec3 process_screen_anchor(const button* b) {
    const int code = (b->screen_anchor >= 0 && b->screen_anchor < static_cast<int>(ANCHORS.size()))
                         ? b->screen_anchor
                         : CONF_ANCHOR_MIDDLE_MIDDLE;
    const anchor_rule& r = ANCHORS[static_cast<std::size_t>(code)];
    const double x =
        static_cast<double>(r.x) + r.push_x * ANCHOR_PUSH * static_cast<double>(b->scale.x);
    const double y =
        static_cast<double>(r.y) + r.push_y * ANCHOR_PUSH * static_cast<double>(b->scale.y);
    return vec3{static_cast<float>(x), static_cast<float>(y), 0.0f};
}

// Reads the block's keys into b and color; the file then stands after the block.
void read_button_block(std::FILE* file, button* b, vec3* color) {
    conf_get(file, BUTTON_DESCRIPTOR, &b->position, &b->anchor, &b->screen_anchor, b->text.data(),
             &b->scale, b->value.data(), color);
}

void load_button(std::FILE* file, panel* p) {
    if (p->count >= PANEL_CAPACITY) {
        // Read the block anyway so that the section goes on after it.
        button spare{};
        vec3 color{};
        read_button_block(file, &spare, &color);
        io_err("Error: the panel is full, the button is ignored\n");
        return;
    }
    prop* pr = nullptr;
    prop_allocate(&pr);
    button* b = nullptr;
    button_allocate(&b);
    b->prop = pr;

    vec3 color = DEFAULT_BUTTON_COLOR;
    read_button_block(file, b, &color);

    prop_scale(pr, vec3{b->scale.x, b->scale.y, 1.0f});
    b->position = vec3_add(process_screen_anchor(b), b->position);
    prop_move(pr, b->position);

    prop_set_name(pr, BUTTON_PROP_NAME);
    loader_load_components(pr, PROP_TYPE_BUTTON);
    if (pr->model != nullptr) {
        pr->model->color = color;
    }

    p->items[static_cast<std::size_t>(p->count)] = b;
    p->count += 1;
}

} // namespace

// ---- public functions ------------------------------------------------------------------

std::array<const char*, PANEL_CAPACITY>* ui_loader_get_markers() {
    return &panel_markers;
}

int ui_loader_load_ui(int marker_index, panel* p) {
    const auto* markers = &panel_markers;
    const char* marker = (marker_index >= 0 && marker_index < PANEL_CAPACITY)
                             ? (*markers)[static_cast<std::size_t>(marker_index)]
                             : nullptr;
    // A missing file is reported like a missing marker, with the system's reason: the panel
    // stays empty.
    file_ptr file = file_open_asset(UI_FILE, "rb");
    if (!file) {
        io_err("Error: couldn't find the marker: %s\n", std::strerror(errno));
        return -1;
    }
    if (p == nullptr || marker == nullptr || conf_goto_marker(file.get(), marker) != 0) {
        io_err("Error: couldn't find the marker\n");
        return -1;
    }
    for (int type = conf_get_type(file.get()); type != CONF_BLOCK_NONE;
         type = conf_get_type(file.get())) {
        if (type == CONF_BLOCK_BUTTON) {
            io_out("this is a button\n");
            load_button(file.get(), p);
        }
    }
    return 0;
}
