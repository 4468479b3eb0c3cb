// travik_soundgen: synthesises the sound effects of the asset pack and writes them as WAV
// files. Usage: travik_soundgen [asset directory], default "assets"; the files go to
// <asset directory>/sounds/. Run from the repository root.
//
// Every file is 16-bit PCM, mono, 22,050 Hz, behind the plain 44-byte RIFF/WAVE header. Each
// effect starts and ends at zero through short fades (no clicks), has its DC removed and is
// scaled to a peak of 0.9 of full scale; the game sets the gains.
//
// The output is the same on every run: the noise comes from a xorshift32 with a fixed seed per
// effect, the sine and the exponential are computed here from + - * / alone (so no maths
// library's last bit can change a sample), and the header and the samples are written byte
// by byte, little-endian.

#include "output_dir.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 22050;
constexpr double PEAK = 0.9;
constexpr double PI = 3.14159265358979323846;
constexpr double FADE_IN = 0.002;
// The high-pass that takes out the DC; low enough to leave the deepest rumble (30 Hz) alone.
constexpr double DC_CUTOFF = 15.0;

struct rng {
    uint32_t state;
};

struct one_pole {
    double y;
};

// Chamberlin state-variable filter; only its band-pass output is used.
struct svf {
    double low;
    double band;
};

struct high_pass {
    double x;
    double y;
};

struct sound_def {
    const char* file;
    const char* about;
    double seconds;
    uint32_t seed;
    double fade_out;
    // Fills every sample of the (sized) buffer, sample i at time i / RATE.
    void (*synth)(std::vector<double>& out, rng& r);
};

// --- arithmetic -----------------------------------------------------------------------------

// Uniform in [-1, 1).
double noise(rng& r) {
    uint32_t x = r.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r.state = x;
    return static_cast<double>(static_cast<int32_t>(x)) / 2147483648.0;
}

// sin(2 pi turns). Folded onto [-1/4, 1/4] of a turn, where the Taylor series to x^15 is
// within about 1e-11.
double turn_sine(double turns) {
    double x = turns - static_cast<double>(static_cast<int64_t>(turns));
    if (x < 0.0) {
        x += 1.0;
    }
    if (x > 0.5) {
        x -= 1.0;
    }
    if (x > 0.25) {
        x = 0.5 - x;
    } else if (x < -0.25) {
        x = -0.5 - x;
    }
    double a = 2.0 * PI * x;
    double a2 = a * a;
    double term = a;
    double sum = a;
    for (int k = 1; k <= 7; k++) {
        term *= -a2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// e^x: halved until |x| <= 1/2, a Taylor series there, then squared back up.
double exponential(double x) {
    int halvings = 0;
    while (x > 0.5 || x < -0.5) {
        x *= 0.5;
        halvings++;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 16; k++) {
        term *= x / static_cast<double>(k);
        sum += term;
    }
    for (int i = 0; i < halvings; i++) {
        sum *= sum;
    }
    return sum;
}

// --- building blocks ------------------------------------------------------------------------

// A linear rise over `attack` seconds, then an exponential fall with time constant `decay`.
double attack_decay(double t, double attack, double decay) {
    if (t < attack) {
        return t / attack;
    }
    return exponential(-(t - attack) / decay);
}

// A value that starts at `from` and settles towards `to` with time constant `tau`: the shape
// of a falling pitch or a closing filter.
double glide(double t, double from, double to, double tau) {
    return to + (from - to) * exponential(-t / tau);
}

double low_pass(one_pole& f, double x, double cutoff) {
    double a = 1.0 - exponential(-2.0 * PI * cutoff / RATE);
    f.y += a * (x - f.y);
    return f.y;
}

// `q` is the damping, 1/Q.
double band_pass(svf& f, double x, double centre, double q) {
    double k = 2.0 * turn_sine(centre / (2.0 * RATE));
    f.low += k * f.band;
    double high = x - f.low - q * f.band;
    f.band += k * high;
    return f.band;
}

double remove_dc(high_pass& f, double x) {
    double r = exponential(-2.0 * PI * DC_CUTOFF / RATE);
    f.y = x - f.x + r * f.y;
    f.x = x;
    return f.y;
}

double seconds(size_t i) {
    return static_cast<double>(i) / RATE;
}

// Advances an oscillator's phase (in turns, kept in [0, 1)) by one sample at `hz`.
double advance(double& phase, double hz) {
    phase += hz / RATE;
    if (phase >= 1.0) {
        phase -= 1.0;
    }
    return phase;
}

// 0 at the edge, 1 once `length` seconds in, along a quarter sine squared.
double edge_fade(double t, double length) {
    if (t >= length) {
        return 1.0;
    }
    if (t <= 0.0) {
        return 0.0;
    }
    double s = turn_sine(t / (4.0 * length));
    return s * s;
}

// --- the effects ----------------------------------------------------------------------------

// A rocket leaving: noise through a closing two-pole low-pass, with a short low thump.
void fire_synth(std::vector<double>& out, rng& r) {
    one_pole lp1{};
    one_pole lp2{};
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        double cutoff = glide(t, 5500.0, 300.0, 0.1);
        double hiss = low_pass(lp2, low_pass(lp1, noise(r), cutoff), cutoff);
        double whoosh = 2.0 * hiss * attack_decay(t, 0.01, 0.15);
        double thump = turn_sine(advance(phase, glide(t, 150.0, 55.0, 0.03)));
        out[i] = whoosh + 0.6 * thump * attack_decay(t, 0.002, 0.04);
    }
}

// An explosion: a low-passed noise burst, a deep noise body and a falling sine rumble.
void blast_synth(std::vector<double>& out, rng& r) {
    one_pole lp1{};
    one_pole lp2{};
    one_pole deep{};
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        double x = noise(r);
        double cutoff = glide(t, 3000.0, 200.0, 0.12);
        double burst = low_pass(lp2, low_pass(lp1, x, cutoff), cutoff);
        double body = low_pass(deep, x, 150.0);
        double rumble = turn_sine(advance(phase, glide(t, 90.0, 30.0, 0.25)));
        out[i] = 1.5 * burst * attack_decay(t, 0.003, 0.2) +
                 3.0 * body * attack_decay(t, 0.005, 0.3) +
                 0.8 * rumble * attack_decay(t, 0.005, 0.25);
    }
}

// A jump: a soft puff of band-passed noise whose centre rises a little.
void jump_synth(std::vector<double>& out, rng& r) {
    svf band{};
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        double puff = band_pass(band, noise(r), 500.0 + 2600.0 * t, 0.5);
        out[i] = puff * attack_decay(t, 0.025, 0.04);
    }
}

// A landing: a thud sweeping down from 120 Hz towards 50 Hz, a little noise on the attack.
void land_synth(std::vector<double>& out, rng& r) {
    one_pole lp{};
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        double thud = turn_sine(advance(phase, glide(t, 120.0, 50.0, 0.05)));
        double grit = low_pass(lp, noise(r), 1000.0);
        out[i] = thud * attack_decay(t, 0.001, 0.05) + 0.8 * grit * attack_decay(t, 0.0005, 0.008);
    }
}

// A hit: two slightly detuned saws falling from 400 to 200 Hz, driven into a hard clip,
// with a tremolo that roughens the envelope.
void hurt_synth(std::vector<double>& out, rng&) {
    one_pole lp{};
    double phase1 = 0.0;
    double phase2 = 0.0;
    double length = seconds(out.size());
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        double hz = 400.0 - 200.0 * t / length;
        double saw1 = 2.0 * advance(phase1, hz) - 1.0;
        double saw2 = 2.0 * advance(phase2, hz * 1.013) - 1.0;
        double driven = 1.25 * (saw1 + saw2);
        double clipped = driven > 1.0 ? 1.0 : (driven < -1.0 ? -1.0 : driven);
        // The naive saws alias above the Nyquist limit; the low-pass dulls what folds back.
        double tone = low_pass(lp, clipped, 3500.0);
        double rough = 0.7 + 0.3 * turn_sine(35.0 * t);
        out[i] = tone * rough * attack_decay(t, 0.004, 0.1);
    }
}

// One sine note from `start` for `length` seconds: a 3 ms rise, a gentle decay and a 20 ms
// release, so neither end clicks and the line does not stop abruptly.
double note(double t, double start, double length, double hz) {
    double u = t - start;
    if (u <= 0.0 || u >= length) {
        return 0.0;
    }
    return turn_sine(hz * u) * exponential(-u / 0.1) * edge_fade(u, 0.003) *
           edge_fade(length - u, 0.02);
}

// A chat line: two clean notes, the fifth above following the first.
void chat_synth(std::vector<double>& out, rng&) {
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        out[i] = note(t, 0.0, 0.085, 880.0) + note(t, 0.085, 0.09, 1320.0);
    }
}

// A hit on another player: a short bright blip, an octave and its double, well above the
// chat line's notes so that the two never sound alike.
void hit_synth(std::vector<double>& out, rng&) {
    for (size_t i = 0; i < out.size(); i++) {
        double t = seconds(i);
        out[i] = note(t, 0.0, 0.07, 1568.0) + 0.5 * note(t, 0.0, 0.07, 3136.0);
    }
}

// --- writing --------------------------------------------------------------------------------

// The raw signal of an effect, with its DC taken out and its ends faded to zero.
std::vector<double> render(const sound_def& def) {
    std::vector<double> out(static_cast<size_t>(def.seconds * RATE + 0.5));
    rng r{def.seed};
    def.synth(out, r);
    high_pass dc{};
    for (size_t i = 0; i < out.size(); i++) {
        double end = seconds(out.size() - 1 - i);
        out[i] =
            remove_dc(dc, out[i]) * edge_fade(seconds(i), FADE_IN) * edge_fade(end, def.fade_out);
    }
    return out;
}

// Scales to PEAK and rounds half away from zero to 16 bits.
std::vector<int16_t> quantise(const std::vector<double>& signal) {
    double peak = 0.0;
    for (double x : signal) {
        double a = x < 0.0 ? -x : x;
        peak = a > peak ? a : peak;
    }
    double scale = peak > 0.0 ? PEAK * 32767.0 / peak : 0.0;
    std::vector<int16_t> out;
    out.reserve(signal.size());
    for (double x : signal) {
        double v = x * scale;
        out.push_back(static_cast<int16_t>(v < 0.0 ? v - 0.5 : v + 0.5));
    }
    return out;
}

void put_u16(std::vector<uint8_t>& bytes, uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v & 0xff));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

void put_u32(std::vector<uint8_t>& bytes, uint32_t v) {
    put_u16(bytes, v & 0xffff);
    put_u16(bytes, v >> 16);
}

void put_tag(std::vector<uint8_t>& bytes, const char* tag) {
    for (int i = 0; i < 4; i++) {
        bytes.push_back(static_cast<uint8_t>(tag[i]));
    }
}

// The canonical 44-byte header (RIFF, a 16-byte "fmt " chunk, "data") and the samples.
std::vector<uint8_t> wav_bytes(const std::vector<int16_t>& samples) {
    constexpr uint32_t CHANNELS = 1;
    constexpr uint32_t BYTES_PER_SAMPLE = 2;
    uint32_t data_size = static_cast<uint32_t>(samples.size()) * BYTES_PER_SAMPLE;
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + data_size);
    put_tag(bytes, "RIFF");
    put_u32(bytes, 36 + data_size);
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put_u32(bytes, 16);
    put_u16(bytes, 1); // integer PCM
    put_u16(bytes, CHANNELS);
    put_u32(bytes, RATE);
    put_u32(bytes, RATE * CHANNELS * BYTES_PER_SAMPLE);
    put_u16(bytes, CHANNELS * BYTES_PER_SAMPLE);
    put_u16(bytes, BYTES_PER_SAMPLE * 8);
    put_tag(bytes, "data");
    put_u32(bytes, data_size);
    for (int16_t s : samples) {
        put_u16(bytes, static_cast<uint16_t>(s));
    }
    return bytes;
}

int write_sound(const std::filesystem::path& path, const sound_def& def) {
    std::vector<int16_t> samples = quantise(render(def));
    std::vector<uint8_t> bytes = wav_bytes(samples);
    std::string name = path.string();
    if (!tool_write_bytes(name, bytes)) {
        return -1;
    }
    std::printf("wrote %s (%s, %zu samples)\n", name.c_str(), def.about, samples.size());
    return 0;
}

// Seeds are arbitrary but fixed: changing one changes the committed file.
constexpr std::array<sound_def, 7> SOUNDS{{
    {"fire.wav", "rocket fired", 0.45, 0x1f0e2d3cu, 0.03, fire_synth},
    {"blast.wav", "rocket explosion", 1.0, 0x6b1a5e77u, 0.05, blast_synth},
    {"jump.wav", "player jumps", 0.15, 0x2c9d4e01u, 0.02, jump_synth},
    {"land.wav", "player lands", 0.2, 0x7a3b9c15u, 0.02, land_synth},
    {"hurt.wav", "player hurt", 0.3, 0x51e2a8c9u, 0.02, hurt_synth},
    {"chat.wav", "chat line", 0.18, 0x0d4c7b23u, 0.005, chat_synth},
    {"hit.wav", "rocket hit another player", 0.08, 0x3e5f1a27u, 0.005, hit_synth},
}};

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root = argc > 1 ? argv[1] : "assets";
    std::filesystem::path dir;
    if (!tool_output_dir(root, "sounds", &dir)) {
        return 1;
    }
    int failures = 0;
    for (const sound_def& def : SOUNDS) {
        if (write_sound(dir / def.file, def) != 0) {
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}
