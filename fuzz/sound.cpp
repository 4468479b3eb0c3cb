// The sound effects' reader: a sound file that is the input, decoded as the game decodes its
// effects, or a sounds index that is the input, through which the game loads its effects.

#include "audio/sound.h"
#include "fuzz_support.h"

#include <array>

namespace {

constexpr std::array<const char*, 6> EFFECTS{"fire", "blast", "jump", "land", "hurt", "chat"};

void check_decoded(const sound& s) {
    FUZZ_CHECK(s.rate >= SOUND_MIN_RATE && s.rate <= SOUND_MAX_RATE);
    FUZZ_CHECK(!s.samples.empty());
    FUZZ_CHECK(static_cast<int64_t>(s.samples.size()) <= SOUND_MAX_FRAMES);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_asset_copy();
    return 0;
}

// An even first byte: the rest is a sound file. An odd one: the rest is the sounds index, and
// every effect is loaded through it (the shipped files, or whatever its rows name).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        sound s{};
        if (sound_decode_memory(data + 1, size - 1, "input", &s) == 0) {
            check_decoded(s);
        }
        return 0;
    }
    fuzz::write_file(SOUNDS_INDEX_PATH, data + 1, size - 1);
    for (const char* name : EFFECTS) {
        sound s{};
        if (sound_load(name, &s) == 0) {
            check_decoded(s);
        }
    }
    return 0;
}
