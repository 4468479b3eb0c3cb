#pragma once

#include "math/vec3.h"

#include <cstdint>

// The game's sound output through OpenAL: sounds loaded once, played from a bounded set of
// voices at places in the world, heard from the listener the camera moves. Without a device (a
// machine with no sound card, TRAVIK_AUDIO=off) everything here does nothing, and the game
// plays on silently.

constexpr int AUDIO_SOUND_CAPACITY = 16;
// Sounds playing at once. A new sound when all are busy stops the quietest, the oldest of
// the equally quiet, so a volley of rockets cannot use up the sources.
constexpr int AUDIO_VOICE_CAPACITY = 32;

// A playing sound as the choice of a voice sees it.
struct audio_voice {
    bool busy;
    float gain;
    int64_t started; // order of starting: larger is newer
};

// Opens the default output unless TRAVIK_AUDIO is "off"; says in one line what it does. True
// when sound plays.
bool audio_initialize();
// Stops every sound and closes the output (safe to call again, or without an output).
void audio_shutdown();
bool audio_is_on();
// Loads the sound of the sounds index named name; its handle, or -1 (reported with its name;
// also when silent, since nothing is loaded).
int audio_load(const char* name);
// Plays a loaded sound at a place in the world at gain (0 to 1; louder is clamped).
void audio_play_at(int sound, vec3 position, float gain);
// Plays a loaded sound at the listener: the local player's own sounds.
void audio_play_here(int sound, float gain);
// Where the listener stands and looks (the camera, once a frame).
void audio_set_listener(vec3 position, vec3 front, vec3 up);
// The loudness of everything heard, 0 (silence) to 1.
void audio_set_volume(float gain);
// Voices playing now.
int audio_voices_busy();
// The voice a new sound takes: a free one, else the quietest, the oldest among equally quiet.
int audio_pick_voice(const audio_voice* voices, int count);
