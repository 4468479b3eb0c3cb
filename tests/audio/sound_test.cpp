// The sound effects' index rows and their decoding: what a file must be to be played, what
// is refused (and said so, with the file's name), and the shipped effects.

#include "audio/sound.h"

#include "support/capture.h"
#include "support/fixture_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Appends the low 16 bits of v little-endian, low byte first: 0x1234 gives 0x34 then 0x12; higher
// bits are dropped.
void put16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half then high half makes a 32-bit little-endian value, the byte order every WAV header
// field uses.
void put32(std::string* out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A 16-bit PCM WAV file: channels interleaved from samples, whose header announces
// data_bytes (the bytes of samples by default).
std::string wav(int channels, int rate, const std::vector<int16_t>& samples,
                int64_t data_bytes = -1) {
    // A negative data_bytes means "announce the samples' own size": 16-bit samples take two bytes
    // each, so five samples announce 10.
    const auto bytes = static_cast<uint32_t>(data_bytes >= 0 ? data_bytes : samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk with its header
    // (8 + 16) and the data chunk header (8) make 36, plus the sample bytes.
    put32(&out, 36 + bytes);
    out += "WAVEfmt ";
    put32(&out, 16);
    put16(&out, 1);
    put16(&out, static_cast<uint32_t>(channels));
    put32(&out, static_cast<uint32_t>(rate));
    // Byte rate is rate × channels × 2; 44100 Hz stereo gives 176400.
    put32(&out, static_cast<uint32_t>(rate * channels * 2));
    put16(&out, static_cast<uint32_t>(channels * 2));
    put16(&out, 16);
    out += "data";
    put32(&out, bytes);
    for (int16_t s : samples) {
        // The cast keeps the two's-complement bit pattern, so -32768 is written as 0x8000.
        put16(&out, static_cast<uint16_t>(s));
    }
    return out;
}

// Every decode names its input "test.wav", which the refusal test then looks for in each error
// line.
int decode(const std::string& bytes, sound* s) {
    return sound_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               "test.wav", s);
}

TEST(SoundDecode, MonoIsKeptAndStereoIsMixedDown) {
    sound mono{};
    ASSERT_EQ(decode(wav(1, 22050, {0, 1000, -2000, 32767, -32768}), &mono), 0);
    EXPECT_EQ(mono.rate, 22050);
    EXPECT_EQ(mono.samples, (std::vector<int16_t>{0, 1000, -2000, 32767, -32768}));

    sound stereo{};
    ASSERT_EQ(decode(wav(2, 44100, {1000, 3000, -32768, -32768, 32767, 32767}), &stereo), 0);
    EXPECT_EQ(stereo.rate, 44100);
    // Each stereo pair becomes its average: (1000 + 3000) / 2 = 2000; a pair of equal extremes,
    // -32768 or 32767, must come out unchanged rather than overflow.
    EXPECT_EQ(stereo.samples, (std::vector<int16_t>{2000, -32768, 32767}));
}

TEST(SoundDecode, AHeaderPromisingMoreThanTheFileHoldsGivesWhatIsThere) {
    sound s{};
    // The header claims 2000000 bytes but only 6 follow; decoding keeps the three samples present
    // instead of failing.
    ASSERT_EQ(decode(wav(1, 22050, {5, 6, 7}, 2000000), &s), 0);
    EXPECT_EQ(s.samples, (std::vector<int16_t>{5, 6, 7}));
}

struct refused_case {
    const char* what;
    std::string bytes;
    const char* says; // part of the error line
};

std::vector<refused_case> refused_cases() {
    // good is a 44-byte header plus 8 sample bytes; cutting it at 20 bytes ends it inside the fmt
    // chunk. The too-long case expects "480001 frames", so it passes only when SOUND_MAX_FRAMES +
    // 1 is 480001.
    const std::string good = wav(1, 22050, {1, 2, 3, 4});
    return {
        {"empty", "", "test.wav"},
        {"header cut short", good.substr(0, 20), "test.wav"},
        {"not a sound", std::string(200, 'x'), "test.wav"},
        {"three channels", wav(3, 22050, {1, 2, 3, 4, 5, 6}), "3 channels"},
        {"rate too low", wav(1, 4000, {1, 2, 3, 4}), "4000 Hz"},
        {"no samples", wav(1, 22050, {}), "test.wav"},
        {"longer than any effect",
         wav(1, 48000, std::vector<int16_t>(static_cast<std::size_t>(SOUND_MAX_FRAMES) + 1, 7)),
         "480001 frames"},
    };
}

TEST(SoundDecode, RefusesWhatCannotBePlayedAndNamesTheFile) {
    for (const refused_case& c : refused_cases()) {
        SCOPED_TRACE(c.what);
        fixture::captured_output output(fixture::capture_chat::no);
        sound s{};
        EXPECT_EQ(decode(c.bytes, &s), -1);
        output.finish();
        EXPECT_NE(output.err.find(c.says), std::string::npos) << output.err;
        // Besides its own reason, every refusal must name the file.
        EXPECT_NE(output.err.find("test.wav"), std::string::npos) << output.err;
    }
}

TEST(SoundIndex, TheShippedEffectsLoadAsShortMonoSounds) {
    for (const char* name : {"fire", "blast", "jump", "land", "hurt", "chat", "hit"}) {
        SCOPED_TRACE(name);
        sound s{};
        ASSERT_EQ(sound_load(name, &s), 0);
        EXPECT_STREQ(s.name.data(), name);
        EXPECT_EQ(s.rate, 22050);
        // At 22050 Hz, over 1000 samples is about 0.045 s; under 44100 samples is under two
        // seconds.
        EXPECT_GT(s.samples.size(), 1000u);
        EXPECT_LT(s.samples.size(), 22050u * 2u) << "an effect longer than two seconds";
    }
}

TEST(SoundIndex, BadRowsAndMissingFilesAreReportedByName) {
    fixture::dir tree;
    // The index is semicolon-separated with a header row: "short" has only two fields, and "odd"
    // declares the type mp3.
    tree.write("assets/sounds_index.csv", "sound_name;id;path;type\n"
                                          "gone;1;assets/sounds/gone.wav;wav\n"
                                          "odd;2;assets/sounds/odd.mp3;mp3\n"
                                          "short;3\n"
                                          "fine;4;assets/sounds/fine.wav;wav\n");
    // Only fine.wav is written, so "gone" has an index row but no file and must fail naming its
    // path.
    tree.write("assets/sounds/fine.wav", wav(1, 22050, {1, 2, 3}));

    struct load_case {
        const char* name;
        int result;
        const char* says;
    };
    const std::vector<load_case> cases{
        {"gone", -1, "assets/sounds/gone.wav"},
        {"odd", -1, "sound odd is of an unknown type"},
        {"short", -1, "index row of the sound short"},
        {"absent", -1, "sound absent in the index"},
        {"fine", 0, ""},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::captured_output output(fixture::capture_chat::no);
        sound s{};
        EXPECT_EQ(sound_load(c.name, &s), c.result);
        output.finish();
        // For "fine" the expected text is empty and find("") returns 0, so the check holds
        // whatever was printed.
        EXPECT_NE(output.err.find(c.says), std::string::npos) << output.err;
    }
}

} // namespace
