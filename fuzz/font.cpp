// The font description loader on a description that is the input.

#include "fuzz_support.h"
#include "render/text.h"
#include "resources/vbo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_asset_copy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Each input replaces font.txt in the private asset copy that initialisation made the working
    // directory, so the loader reads it by that relative path.
    fuzz::write_file("font.txt", data, size);
    FUZZ_CHECK(text_read_font("font.txt") == 0);
    int floats = -1;
    const float* vertices = text_glyph_vertices(&floats);
    FUZZ_CHECK(vertices != nullptr);
    // The vertex data must hold only whole glyphs and at most TEXT_MAX_GLYPHS of them, whatever
    // the description was.
    FUZZ_CHECK(floats >= 0 && floats <= TEXT_MAX_GLYPHS * VBO_GLYPH_FLOATS);
    FUZZ_CHECK(floats % VBO_GLYPH_FLOATS == 0);
    return 0;
}
