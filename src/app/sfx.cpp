#include "app/sfx.h"

#include "audio/audio.h"
#include "physics/player.h"
#include "physics/proj.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

enum sfx_effect { SFX_FIRE, SFX_BLAST, SFX_JUMP, SFX_LAND, SFX_HURT, SFX_CHAT, SFX_HIT, SFX_COUNT };

// The effects' names in the sounds index, in sfx_effect order.
constexpr std::array<const char*, SFX_COUNT> EFFECT_NAMES{"fire", "blast", "jump", "land",
                                                          "hurt", "chat",  "hit"};

constexpr float GAIN_FIRE = 0.7f;
constexpr float GAIN_BLAST = 1.0f;
constexpr float GAIN_JUMP = 0.4f;
constexpr float GAIN_HURT = 0.8f;
constexpr float GAIN_CHAT = 0.5f;
// A kill sounds the hit once, louder.
constexpr float GAIN_HIT = 0.5f;
constexpr float GAIN_KILL = 1.0f;
// Landings slower than this (a step down a ramp, a settle) make no sound; from there the
// thud grows with the speed and is full at LANDING_FULL_SPEED, about a fall of 40 units
// (a hop lands at the jump's 0.35).
constexpr float LANDING_QUIET_SPEED = 0.1f;
constexpr float LANDING_FULL_SPEED = 1.5f;
constexpr float LANDING_MIN_GAIN = 0.1f;
constexpr vec3 WORLD_UP{0.0f, 1.0f, 0.0f};

std::array<int, SFX_COUNT> effects{-1, -1, -1, -1, -1, -1, -1};

void play_here(sfx_effect e, float gain) {
    audio_play_here(effects[e], gain);
}

} // namespace

void sfx_initialize() {
    if (!audio_initialize()) {
        return;
    }
    std::atexit(audio_shutdown);
    for (int e = 0; e < SFX_COUNT; ++e) {
        effects[e] = audio_load(EFFECT_NAMES[e]);
    }
}

float sfx_landing_gain(float fall_speed) {
    if (!(fall_speed >= LANDING_QUIET_SPEED)) {
        return 0.0f;
    }
    const float share = fall_speed / LANDING_FULL_SPEED;
    return std::clamp(share, LANDING_MIN_GAIN, 1.0f);
}

void sfx_player(const player_state& before, const player_state& after) {
    if (after.noclip) {
        return;
    }
    // A jump: the key took while on the ground (held, it jumps once).
    if (!before.airborne && !before.jumped && after.jumped && after.airborne) {
        play_here(SFX_JUMP, GAIN_JUMP);
    }
    if (before.airborne && !after.airborne) {
        const float gain = sfx_landing_gain(-before.velocity.y);
        if (gain > 0.0f) {
            play_here(SFX_LAND, gain);
        }
    }
    // Health only drops by damage; a fatal blow restores it at the respawn.
    if (after.health != before.health) {
        play_here(SFX_HURT, GAIN_HURT);
    }
}

void sfx_projectile(int kind, vec3 position) {
    if (kind == PROJ_KIND_EXPLOSION) {
        audio_play_at(effects[SFX_BLAST], position, GAIN_BLAST);
    } else {
        audio_play_at(effects[SFX_FIRE], position, GAIN_FIRE);
    }
}

void sfx_chat() {
    play_here(SFX_CHAT, GAIN_CHAT);
}

void sfx_hit(bool kill) {
    play_here(SFX_HIT, kill ? GAIN_KILL : GAIN_HIT);
}

void sfx_listen(vec3 eye, vec3 front) {
    // The up of the view: square to front, towards the world's up (looking straight up or
    // down, any square direction will do).
    vec3 right = vec3_cross(front, WORLD_UP);
    if (vec3_len2(right) < 1e-6f) {
        right = vec3{1.0f, 0.0f, 0.0f};
    }
    const vec3 up = vec3_normalize(vec3_cross(vec3_normalize(right), front));
    audio_set_listener(eye, front, up);
}
