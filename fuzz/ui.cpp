// The UI loader on a ui.txt that is the input, in the game as loaded at start-up (GL in a
// hidden window): every button block builds its prop.

#include "fuzz_support.h"
#include "render/button.h"
#include "render/ui_loader.h"
#include "world/loader.h"
#include "world/prop.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_game();
    // A button prop in the list, as a map may hold one: the buttons share its program
    // instead of building one each.
    loader_load_asset_new("UI_BUTTON", vec3{0.0f, 0.0f, 0.0f}, PROP_TYPE_BUTTON);
    fuzz::world_mark();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::write_file("assets/ui.txt", data, size);
    panel p{};
    ui_loader_load_ui(0, &p);
    FUZZ_CHECK(p.count >= 0 && p.count <= PANEL_CAPACITY);
    for (int i = 0; i < p.count; ++i) {
        button* b = p.items[static_cast<std::size_t>(i)];
        FUZZ_CHECK(b != nullptr && b->prop != nullptr);
        loader_unload(b->prop);
        delete b;
    }
    fuzz::world_restore();
    return 0;
}
