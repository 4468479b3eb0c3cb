#pragma once

// What OpenAL played, as its wave-file output writes it: a configuration that sends the mix
// to a file instead of a sound card (it works with no sound card at all), and a reader of that
// file with the loudness of its channels over stretches of time.

#include <string>
#include <vector>

struct recording {
    int rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// Writes dir/alsoft.conf sending the mix to dir/out.wav (stereo, 44100 Hz); its path. Point
// ALSOFT_CONF at it before the first OpenAL call of a process.
std::string recording_conf(const std::string& dir);
// The wave file that configuration writes to.
std::string recording_path(const std::string& dir);
// Reads a stereo WAV file of any sample format; false when it cannot.
bool recording_read(const std::string& path, recording* out);
// Root mean square of a channel from from_s to to_s seconds (clipped to the recording); 0 for
// an empty stretch.
float recording_rms(const recording& r, const std::vector<float>& channel, double from_s,
                    double to_s);
// The loudest stretch of window_s seconds (both channels) between from_s and to_s, in steps of
// window_s.
float recording_peak_rms(const recording& r, double from_s, double to_s, double window_s);
// The start of the first stretch of window_s seconds from from_s on whose loudness (both
// channels) passes threshold; negative when none does.
double recording_onset(const recording& r, double from_s, double window_s, float threshold);
