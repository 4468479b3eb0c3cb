/*
 * Looks sounds up by name in the CSV sounds index and decodes their audio with libsndfile, either
 * from a file or from bytes in memory exposed through virtual I/O callbacks. Both decode paths
 * meet in decode_open, which checks channels, rate and length before read_samples copies at most
 * the announced frames into mono 16-bit samples. sound_load runs the search and then the file
 * decode; each failure prints one error line and returns -1.
 */
#include "audio/sound.h"

#include "core/file.h"
#include "core/io.h"
#include "data/csv.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Each width of 127 leaves room for the terminator in a 128-char field; fields are split at ';'
// and the last one ends at the line break.
constexpr const char* SOUND_ROW_FORMAT = "%127[^;];%u;%127[^;];%127[^;\r\n]";
constexpr const char* SOUND_TYPE_WAV = "wav";
// Frames read per call: a bounded buffer, whatever the header claims.
constexpr sf_count_t READ_BLOCK_FRAMES = 4096;

// Bytes in memory as a libsndfile stream: reads never pass the end.
struct memory_stream {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t at;
};

sf_count_t memory_length(void* user) {
    return static_cast<memory_stream*>(user)->size;
}

// Any whence other than SEEK_CUR or SEEK_END counts from 0; a target before 0 or past the end is
// refused and the position kept. Size 100, at 40, SEEK_CUR +70 gives 110: refused.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<memory_stream*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = m->at;
    } else if (whence == SEEK_END) {
        base = m->size;
    }
    const sf_count_t to = base + offset;
    if (to < 0 || to > m->size) {
        return -1;
    }
    m->at = to;
    return m->at;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<memory_stream*>(user);
    // Clamped to the bytes left, and to 0 if at is past size: size 100, at 96, count 10 copies 4
    // bytes; at the end it returns 0.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->at));
    if (n > 0) {
        std::memcpy(out, m->data + m->at, static_cast<std::size_t>(n));
    }
    m->at += n;
    return n;
}

// Streams are opened for reading only, so writes report nothing written.
sf_count_t memory_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memory_tell(void* user) {
    return static_cast<memory_stream*>(user)->at;
}

bool format_acceptable(const SF_INFO& info, const char* name) {
    if (info.channels < 1 || info.channels > 2) {
        io_err_whole("Error: the sound %s has %d channels (one or two are played)\n", name,
                     info.channels);
        return false;
    }
    if (info.samplerate < SOUND_MIN_RATE || info.samplerate > SOUND_MAX_RATE) {
        io_err_whole("Error: the sound %s has a rate of %d Hz (%d to %d are played)\n", name,
                     info.samplerate, SOUND_MIN_RATE, SOUND_MAX_RATE);
        return false;
    }
    // The header's frame count is checked before read_samples reserves that many, so an inflated
    // claim cannot size the vector.
    if (info.frames < 1 || info.frames > SOUND_MAX_FRAMES) {
        io_err_whole("Error: the sound %s has %lld frames (1 to %lld are played)\n", name,
                     static_cast<long long>(info.frames), static_cast<long long>(SOUND_MAX_FRAMES));
        return false;
    }
    return true;
}

// Reads at most the frames the header announced, a block at a time, mixing two channels down.
int read_samples(SNDFILE* file, const SF_INFO& info, const char* name, sound* s) {
    // Twice the block's frames so a stereo read of a full block fits.
    std::array<int16_t, READ_BLOCK_FRAMES * 2> block{};
    s->samples.clear();
    s->samples.reserve(static_cast<std::size_t>(info.frames));
    sf_count_t left = info.frames;
    while (left > 0) {
        const sf_count_t got =
            sf_readf_short(file, block.data(), std::min(left, READ_BLOCK_FRAMES));
        if (got <= 0) {
            break;
        }
        for (sf_count_t f = 0; f < got; ++f) {
            if (info.channels == 1) {
                s->samples.push_back(block[static_cast<std::size_t>(f)]);
            } else {
                // Summed in int before halving so full-scale samples cannot overflow: 32767 +
                // 32767 = 65534, halved 32767.
                const int sum = block[static_cast<std::size_t>(2 * f)] +
                                block[static_cast<std::size_t>(2 * f + 1)];
                s->samples.push_back(static_cast<int16_t>(sum / 2));
            }
        }
        left -= got;
    }
    if (s->samples.empty()) {
        io_err_whole("Error: the sound %s holds no samples\n", name);
        return -1;
    }
    s->rate = info.samplerate;
    return 0;
}

// Once the file is open it is closed on every path, whether the format check or the read fails.
int decode_open(SNDFILE* file, const SF_INFO& info, const char* name, sound* s) {
    if (file == nullptr) {
        // With a null handle sf_strerror reports the error of the last failed open.
        io_err_whole("Error: could not read the sound %s: %s\n", name, sf_strerror(nullptr));
        return -1;
    }
    int result = -1;
    if (format_acceptable(info, name)) {
        result = read_samples(file, info, name, s);
    }
    sf_close(file);
    return result;
}

} // namespace

int sound_search(const char* name, sound* s) {
    const char* row = csv_parse(SOUNDS_INDEX_PATH, SOUNDS_INDEX_KEY, name);
    if (row == nullptr) {
        io_err_whole("Error: could not find the sound %s in the index\n", name);
        return -1;
    }
    unsigned id = 0;
    // Cleared first so fields that the scan leaves unset stay empty strings.
    s->name.fill('\0');
    s->path.fill('\0');
    s->type.fill('\0');
    // All four fields must convert; a row whose id is not a number fails the count check.
    if (std::sscanf(row, SOUND_ROW_FORMAT, s->name.data(), &id, s->path.data(), s->type.data()) !=
        4) {
        io_err_whole("Error: the index row of the sound %s is not name;id;path;type\n", name);
        return -1;
    }
    s->id = id;
    // Only "wav" is accepted, compared exactly and case-sensitively.
    if (std::strcmp(s->type.data(), SOUND_TYPE_WAV) != 0) {
        io_err_whole("Error: the sound %s is of an unknown type\n", name);
        return -1;
    }
    return 0;
}

int sound_decode_file(sound* s) {
    SF_INFO info{};
    // Errors are reported under the index path, not the path file_asset resolves.
    SNDFILE* file = sf_open(file_asset(s->path.data()).c_str(), SFM_READ, &info);
    return decode_open(file, info, s->path.data(), s);
}

int sound_decode_memory(const unsigned char* data, std::size_t size, const char* name, sound* s) {
    // Callbacks in SF_VIRTUAL_IO's order: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    // The stream lives on this frame, which suffices because decode_open closes the file before
    // returning.
    memory_stream stream{data, static_cast<sf_count_t>(size), 0};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &stream);
    return decode_open(file, info, name, s);
}

int sound_load(const char* name, sound* s) {
    if (sound_search(name, s) < 0) {
        return -1;
    }
    return sound_decode_file(s);
}
