/*
 * Owns one process-wide OpenAL device and context, a fixed pool of sources used as voices, and the
 * buffers of loaded sounds, all kept in a single state object. audio_initialize opens the device
 * with its log muted, creates the context, generates every source and sets the distance model; any
 * failure shuts down and leaves the state zeroed, so the other calls return early on a null
 * context. audio_load decodes through sound_load into a new buffer whose index is the handle.
 * Playing goes through start, which frees finished voices, picks one, binds buffer and gain, and
 * leaves position and play to its caller.
 */
#include "audio/audio.h"

#include "audio/sound.h"
#include "core/io.h"
#include "core/quiet.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Distances in world units: a sound is at full loudness within REFERENCE_DISTANCE (a few
// player heights) and halves with each doubling of the distance beyond it.
constexpr float REFERENCE_DISTANCE = 8.0f;
// The clamped model stops attenuating past this distance; with the default rolloff of 1 the gain
// there is 8 / 400 = 0.02 of full.
constexpr float MAX_DISTANCE = 400.0f;

// Index i of sources and voices describes the same voice; buffers holds sound_count valid entries,
// and a sound's handle is its index.
struct audio_state {
    ALCdevice* device;
    ALCcontext* context;
    std::array<ALuint, AUDIO_SOUND_CAPACITY> buffers;
    int sound_count;
    std::array<ALuint, AUDIO_VOICE_CAPACITY> sources;
    std::array<audio_voice, AUDIO_VOICE_CAPACITY> voices;
    // Incremented before each store, so the first voice started gets 1 and 0 never marks a started
    // voice.
    int64_t started;
};

// Zero-initialised: a null context means silent, which every public call checks.
audio_state state{};

bool turned_off() {
    // Only the exact value "off" disables sound; an unset variable or any other value leaves it
    // on.
    const char* choice = std::getenv("TRAVIK_AUDIO");
    return choice != nullptr && std::strcmp(choice, "off") == 0;
}

// The sound libraries print a screenful on a machine without a sound card (ALSA's own errors,
// OpenAL's log); the game says it in one line instead. Whoever sets ALSOFT_LOGLEVEL asked to
// read them, and does.
ALCdevice* open_device_quietly() {
    if (std::getenv("ALSOFT_LOGLEVEL") != nullptr) {
        return alcOpenDevice(nullptr);
    }
    quiet_streams quiet = quiet_begin(false, true);
    ALCdevice* device = alcOpenDevice(nullptr);
    quiet_end(&quiet);
    return device;
}

bool open_output() {
    state.device = open_device_quietly();
    if (state.device == nullptr) {
        io_out("audio: no sound device; playing on silently\n");
        return false;
    }
    state.context = alcCreateContext(state.device, nullptr);
    if (state.context == nullptr || alcMakeContextCurrent(state.context) == ALC_FALSE) {
        io_out("audio: the sound device would not start; playing on silently\n");
        // The device opened above is closed and state zeroed, so audio_is_on reports false.
        audio_shutdown();
        return false;
    }
    // Clears any stale error so the check below reflects only alGenSources.
    alGetError();
    alGenSources(AUDIO_VOICE_CAPACITY, state.sources.data());
    if (alGetError() != AL_NO_ERROR) {
        io_out("audio: no voices to play on; playing on silently\n");
        // Zeroed so the stop loop in audio_shutdown skips sources that were never created.
        state.sources.fill(0);
        audio_shutdown();
        return false;
    }
    return true;
}

void place_voices() {
    // Between the two distances gain is REFERENCE_DISTANCE / distance: at 16 units 8 / 16 = 0.5,
    // and full inside 8.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    for (ALuint source : state.sources) {
        alSourcef(source, AL_REFERENCE_DISTANCE, REFERENCE_DISTANCE);
        alSourcef(source, AL_MAX_DISTANCE, MAX_DISTANCE);
    }
}

// Marks the voices that finished as free.
void refresh_voices() {
    for (int i = 0; i < AUDIO_VOICE_CAPACITY; ++i) {
        if (!state.voices[i].busy) {
            continue;
        }
        // Only AL_PLAYING keeps a voice busy; a paused, stopped or initial source counts as free,
        // and so does a failed query, since the default stays stopped.
        ALint playing = AL_STOPPED;
        alGetSourcei(state.sources[i], AL_SOURCE_STATE, &playing);
        state.voices[i].busy = playing == AL_PLAYING;
    }
}

// Starts the sound on a voice; the voice, or -1.
int start(int sound, float gain) {
    // An out-of-range handle and silent mode both give -1, so the play functions just return.
    if (state.context == nullptr || sound < 0 || sound >= state.sound_count) {
        return -1;
    }
    refresh_voices();
    // audio_pick_voice always returns an index, so a full pool steals a voice rather than refusing
    // the sound.
    const int v = audio_pick_voice(state.voices.data(), AUDIO_VOICE_CAPACITY);
    const ALuint source = state.sources[v];
    // Stopping first lets the buffer be swapped on a stolen voice, since OpenAL refuses to change
    // the buffer of a playing source.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(state.buffers[sound]));
    // The clamped gain is both what plays and what later decides which voice is the quietest to
    // steal.
    const float clamped = std::clamp(gain, 0.0f, 1.0f);
    alSourcef(source, AL_GAIN, clamped);
    state.voices[v] = audio_voice{true, clamped, ++state.started};
    return v;
}

} // namespace

bool audio_initialize() {
    // A second call while the device is open does nothing and reports success.
    if (state.device != nullptr) {
        return true;
    }
    if (turned_off()) {
        io_out("audio: off (TRAVIK_AUDIO=off)\n");
        return false;
    }
    if (!open_output()) {
        return false;
    }
    place_voices();
    const char* name = alcGetString(state.device, ALC_DEVICE_SPECIFIER);
    // The device's name is the system's, of any length.
    io_out_whole("audio: playing on %s\n", name != nullptr ? name : "the default device");
    return true;
}

void audio_shutdown() {
    // Sources and buffers exist only with a context; after a failed context creation the device is
    // open without one.
    if (state.context != nullptr) {
        for (ALuint source : state.sources) {
            if (source != 0) {
                alSourceStop(source);
            }
        }
        alDeleteSources(AUDIO_VOICE_CAPACITY, state.sources.data());
        alDeleteBuffers(state.sound_count, state.buffers.data());
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(state.context);
    }
    if (state.device != nullptr) {
        alcCloseDevice(state.device);
    }
    // Resets every field, including sound_count, so handles from before become out of range.
    state = audio_state{};
}

bool audio_is_on() {
    return state.context != nullptr;
}

int audio_load(const char* name) {
    if (state.context == nullptr) {
        return -1;
    }
    if (state.sound_count >= AUDIO_SOUND_CAPACITY) {
        io_err_whole("Error: no room for the sound %s (%d are loaded)\n", name,
                     AUDIO_SOUND_CAPACITY);
        return -1;
    }
    sound s{};
    if (sound_load(name, &s) < 0) {
        return -1;
    }
    // Clears earlier errors so the check covers only generating and filling this buffer.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // The decoder always yields mono 16-bit samples, so one AL_FORMAT_MONO16 buffer fits; the size
    // is in bytes, e.g. 1000 samples give 2000.
    alBufferData(buffer, AL_FORMAT_MONO16, s.samples.data(),
                 static_cast<ALsizei>(s.samples.size() * sizeof(int16_t)), s.rate);
    if (alGetError() != AL_NO_ERROR) {
        io_err_whole("Error: OpenAL refused the sound %s\n", name);
        alDeleteBuffers(1, &buffer);
        return -1;
    }
    state.buffers[state.sound_count] = buffer;
    // Handles count up from 0 in load order.
    return state.sound_count++;
}

void audio_play_at(int sound, vec3 position, float gain) {
    const int v = start(sound, gain);
    if (v < 0) {
        return;
    }
    const ALuint source = state.sources[v];
    // World-positioned: attenuated by its distance to the listener.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(source, AL_POSITION, position.x, position.y, position.z);
    alSourcePlay(source);
}

void audio_play_here(int sound, float gain) {
    const int v = start(sound, gain);
    if (v < 0) {
        return;
    }
    const ALuint source = state.sources[v];
    // Relative at the origin, it stays on the listener, so distance never attenuates it.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcePlay(source);
}

void audio_set_listener(vec3 position, vec3 front, vec3 up) {
    if (state.context == nullptr) {
        return;
    }
    // OpenAL takes the orientation as the facing vector followed by the up vector.
    const std::array<ALfloat, 6> orientation{front.x, front.y, front.z, up.x, up.y, up.z};
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    alListenerfv(AL_ORIENTATION, orientation.data());
}

void audio_set_volume(float gain) {
    if (state.context == nullptr) {
        return;
    }
    // Listener gain scales every source; the value is passed on unclamped.
    alListenerf(AL_GAIN, gain);
}

int audio_voices_busy() {
    if (state.context == nullptr) {
        return 0;
    }
    refresh_voices();
    return static_cast<int>(std::count_if(state.voices.begin(), state.voices.end(),
                                          [](const audio_voice& v) { return v.busy; }));
}

// Returns the first free voice it meets; otherwise the quietest, ties going to the smaller
// started. Gains 0.5 (started 3), 0.2 (7), 0.2 (4) pick index 2. A count of 0 returns 0.
int audio_pick_voice(const audio_voice* voices, int count) {
    int pick = 0;
    for (int i = 0; i < count; ++i) {
        if (!voices[i].busy) {
            return i;
        }
        const bool quieter = voices[i].gain < voices[pick].gain;
        const bool as_quiet_older =
            voices[i].gain == voices[pick].gain && voices[i].started < voices[pick].started;
        if (quieter || as_quiet_older) {
            pick = i;
        }
    }
    return pick;
}
