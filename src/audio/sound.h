#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sound effects: their rows in the sounds index and their samples, decoded by libsndfile.

constexpr const char* SOUNDS_INDEX_PATH = "assets/sounds_index.csv";
constexpr const char* SOUNDS_INDEX_KEY = "sound_name";
// The longest effect kept: 10 s at 48 kHz. Effects are short; a longer file is refused rather
// than read whole into memory.
constexpr int64_t SOUND_MAX_FRAMES = 480000;
constexpr int SOUND_MIN_RATE = 8000;
constexpr int SOUND_MAX_RATE = 192000;

struct sound {
    std::array<char, 128> name;
    uint32_t id;
    std::array<char, 128> path;
    std::array<char, 128> type;
    int rate;                     // frames a second
    std::vector<int16_t> samples; // mono: a file of two channels is mixed down
};

// Fills name, id, path and type from the sounds index row of name; 0, or -1 (reported).
int sound_search(const char* name, sound* s);
// Decodes the file at s->path into s->rate and s->samples; 0, or -1 reported with the file's
// name. Files of one or two channels are accepted; a stereo file is mixed down to mono, since
// only mono sounds are placed in the world.
int sound_decode_file(sound* s);
// The same from bytes in memory, reported under name.
int sound_decode_memory(const unsigned char* data, std::size_t size, const char* name, sound* s);
// Searches and decodes; 0, or -1 (reported).
int sound_load(const char* name, sound* s);
