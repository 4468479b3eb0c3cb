/*
 * Configures OpenAL Soft's wave driver to write the mix to a file in a test directory, then reads
 * that stereo file back as float channels. Loudness is measured as the RMS over stretches of time.
 * Peak and onset both scan fixed windows, combining the two channels the same way.
 */
#include "support/recording.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>

std::string recording_path(const std::string& dir) {
    return dir + "/out.wav";
}

std::string recording_conf(const std::string& dir) {
    const std::string path = dir + "/alsoft.conf";
    std::ofstream conf(path);
    conf << "[general]\ndrivers=wave\nchannels=stereo\nfrequency=44100\n"
         << "[wave]\nfile=" << recording_path(dir) << "\n";
    return path;
}

bool recording_read(const std::string& path, recording* out) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return false;
    }
    // Only stereo is accepted, because the split below takes exactly two interleaved samples per
    // frame.
    if (info.channels != 2) {
        sf_close(file);
        return false;
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    out->rate = info.samplerate;
    out->left.clear();
    out->right.clear();
    // Uses got rather than info.frames, so a short read gives shorter channels.
    for (sf_count_t f = 0; f < got; ++f) {
        out->left.push_back(frames[static_cast<std::size_t>(2 * f)]);
        out->right.push_back(frames[static_cast<std::size_t>(2 * f + 1)]);
    }
    return true;
}

float recording_rms(const recording& r, const std::vector<float>& channel, double from_s,
                    double to_s) {
    const auto size = static_cast<double>(channel.size());
    // Seconds become sample indices clipped to the channel; at 44100 Hz, 0.5 to 1.0 s covers
    // samples 22050 to 44100.
    const auto from = static_cast<std::size_t>(std::clamp(from_s * r.rate, 0.0, size));
    const auto to = static_cast<std::size_t>(std::clamp(to_s * r.rate, 0.0, size));
    if (to <= from) {
        return 0.0f;
    }
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(channel[i]) * channel[i];
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

namespace {

float both(const recording& r, double from_s, double to_s) {
    const float l = recording_rms(r, r.left, from_s, to_s);
    const float rr = recording_rms(r, r.right, from_s, to_s);
    // Quadratic mean of the two channel RMS values; l = 0.3 and r = 0.4 give sqrt(0.125) ≈ 0.354.
    return std::sqrt((l * l + rr * rr) / 2.0f);
}

} // namespace

float recording_peak_rms(const recording& r, double from_s, double to_s, double window_s) {
    float peak = 0.0f;
    // A trailing part shorter than window_s is not measured, so a span under one window returns 0.
    for (double t = from_s; t + window_s <= to_s; t += window_s) {
        peak = std::max(peak, both(r, t, t + window_s));
    }
    return peak;
}

double recording_onset(const recording& r, double from_s, double window_s, float threshold) {
    // max(rate, 1) avoids dividing by zero for a record with rate 0.
    const double length = static_cast<double>(r.left.size()) / std::max(r.rate, 1);
    for (double t = std::max(from_s, 0.0); t + window_s <= length; t += window_s) {
        if (both(r, t, t + window_s) > threshold) {
            return t;
        }
    }
    return -1.0;
}
