// The map tokenizer and interpreter with the real loader: the input is a map file, read into
// the game's world as loaded at start-up (GL in a hidden window).

#include "fuzz_support.h"
#include "world/map2.h"

#include <fstream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_game();
    std::ofstream index("assets/maps_index.csv", std::ios::app);
    index << "FUZZ;1;assets/maps/fuzz.map\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::write_file("assets/maps/fuzz.map", data, size);
    FUZZ_CHECK(map2_load("FUZZ") == 0);
    fuzz::world_restore();
    return 0;
}
