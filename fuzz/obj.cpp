// The OBJ reader on a model file that is the input.

#include "resources/obj.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    model_vertices v;
    attribute_triple counts{0, 0, 0};
    const int r = obj_load_text(reinterpret_cast<const char*>(data), size, &v, &counts);
    FUZZ_CHECK(r == 0 || r == -1);
    FUZZ_CHECK(counts.positions == v.positions.size());
    FUZZ_CHECK(counts.normals == v.normals.size());
    FUZZ_CHECK(counts.texcoords == v.texcoords.size());
    FUZZ_CHECK(v.positions.size() <= static_cast<std::size_t>(OBJ_MAX_VERTICES) * 3);
    FUZZ_CHECK(v.positions.size() % 9 == 0);
    FUZZ_CHECK(v.normals.size() == v.positions.size());
    FUZZ_CHECK(v.texcoords.size() / 2 == v.positions.size() / 3);
    // Every face line is at least 6 characters ("f 1 1\n" gives nothing; a whole face needs
    // more), so the vertices stay in proportion to the text.
    FUZZ_CHECK(v.positions.size() / 9 <= size / 6 + 1);
    return 0;
}
