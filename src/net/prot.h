#pragma once

#include "math/quat.h"
#include "math/vec3.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Every bundle is a run of little-endian 32-bit words between these two marks.
constexpr int32_t PROT_START_MARK = 0xF000;
constexpr int32_t PROT_END_MARK = 0xFF00;
// Sender of every bundle the server composes itself (identity, player info, quit, and the
// referee's and the match's word).
constexpr int32_t PROT_SERVER_PID = 0xFFF0;

// The kinds of bundle, by the word at byte 8. Every switch over a kind names each one and has
// no default, so that a new kind fails to compile until each switch handles it. A decoded
// entry may still hold a word that is no kind (a newer peer's): such a switch passes it over.
enum class prot_kind : int32_t {
    identity = -1, // carries no kind word: its words are start, sender, pid, team, end
    player = 10,
    clt_info = 12,
    quit_notice = 13,
    rocket = 14,
    message = 15,
    name = 16,         // a client's name for itself (travik's own; a peer may not know it)
    player_name = 17,  // the server's word on a player's name (travik's own)
    referee = 18,      // the server keeps the health: a client applies no damage itself
    health = 19,       // the server's word on a player's health
    death = 20,        // the server's word on a death: who killed whom
    kill_request = 21, // a client asks the server for its own death (the console's kill)
    score = 22,        // the server's word on a player's frags, deaths and round trip
    match_state = 23,  // the server's word on the teams' scores, the time left, the frag limit
    match_over = 24,   // the server's word on the end of a match: the winner (or a draw)
    match_begun = 25,  // a new match: scores are 0, everybody respawns
    ping = 26,         // the server asks for an answer at once, to time the round trip
    pong = 27,         // a client answers a ping with its token
    hit = 28,          // the server tells a shooter that its rocket hurt another player
    udp_offer = 29,    // the server offers the datagram channel for states, with its token
    udp_decline = 30,  // a client's datagrams do not get through: its states stay on TCP
};
constexpr prot_kind PROT_IDENTITY = prot_kind::identity;
constexpr prot_kind PROT_PLAYER = prot_kind::player;
constexpr prot_kind PROT_CLT_INFO = prot_kind::clt_info;
constexpr prot_kind PROT_QUIT_NOTICE = prot_kind::quit_notice;
constexpr prot_kind PROT_ROCKET = prot_kind::rocket;
constexpr prot_kind PROT_MESSAGE = prot_kind::message;
constexpr prot_kind PROT_NAME = prot_kind::name;
constexpr prot_kind PROT_PLAYER_NAME = prot_kind::player_name;
constexpr prot_kind PROT_REFEREE = prot_kind::referee;
constexpr prot_kind PROT_HEALTH = prot_kind::health;
constexpr prot_kind PROT_DEATH = prot_kind::death;
constexpr prot_kind PROT_KILL_REQUEST = prot_kind::kill_request;
constexpr prot_kind PROT_SCORE = prot_kind::score;
constexpr prot_kind PROT_MATCH_STATE = prot_kind::match_state;
constexpr prot_kind PROT_MATCH_OVER = prot_kind::match_over;
constexpr prot_kind PROT_MATCH_BEGUN = prot_kind::match_begun;
constexpr prot_kind PROT_PING = prot_kind::ping;
constexpr prot_kind PROT_PONG = prot_kind::pong;
constexpr prot_kind PROT_HIT = prot_kind::hit;
constexpr prot_kind PROT_UDP_OFFER = prot_kind::udp_offer;
constexpr prot_kind PROT_UDP_DECLINE = prot_kind::udp_decline;

// The chat text starts at byte 13 and has its zero byte at 72 at the latest.
constexpr int PROT_MESSAGE_TEXT_OFFSET = 13;
constexpr int PROT_MESSAGE_TEXT_FIELD = 60;
// A player's name: at most 20 printable characters (no byte of 0x80 or more, so that no word of
// the field can read as a start or an end mark), with its zero byte inside a field of 24.
constexpr int PROT_NAME_MAX = 20;
constexpr int PROT_NAME_FIELD = 24;

// The one description of the wire: for each kind of bundle its size and where each field
// lies. The builders write, the decoder reads and the server checks by this table alone.
enum class prot_slot : uint8_t {
    player,       // a pid: one word
    team,         // one word
    position,     // three floats
    rotation,     // four floats (x, y, z, w)
    velocity,     // three floats
    speed,        // one float
    text,         // chat text: up to PROT_MESSAGE_TEXT_FIELD bytes with its zero byte
    name,         // a name: up to PROT_NAME_FIELD bytes with its zero byte, printable
    killer,       // the pid whose rocket caused a hit or a death: one word
    health,       // a player's health, 1 to 100: one word
    frags,        // a player's frags, -9999 to 9999: one word
    deaths,       // a player's deaths, 0 to 9999: one word
    round_trip,   // milliseconds, 0 to 9999: one word
    score_0,      // team 0's score, 0 to 9999: one word
    score_1,      // team 1's score: one word
    seconds_left, // of the match or of the pause, -1 (no time limit) to 60000: one word
    frag_limit,   // 0 (none) to 1000: one word
    winner,       // team 0 or 1, or -1 for a draw: one word
    token,        // a ping's number, 1 to 0xEFFF: one word
    channel,      // the datagram channel's token: any word but 0 and the two marks
};

struct prot_field {
    prot_slot slot;
    int offset; // from the start mark
};

constexpr int PROT_MAX_FIELDS = 4;

struct prot_layout {
    prot_kind kind;    // the word at byte 8; PROT_IDENTITY has none
    int size;          // from the start mark to the end mark, both included
    bool from_clients; // a client may send it, in its own name
    int field_count;
    std::array<prot_field, PROT_MAX_FIELDS> fields;
};

// The words of the new kinds' fields are pids, teams, health, counts, seconds and tokens, each
// bounded below 0xF000: none can read as a start or an end mark.
constexpr std::array<prot_layout, 21> PROT_LAYOUTS = {{
    {PROT_IDENTITY, 20, false, 2, {{{prot_slot::player, 8}, {prot_slot::team, 12}}}},
    {PROT_PLAYER, 44, true, 2, {{{prot_slot::position, 12}, {prot_slot::rotation, 24}}}},
    {PROT_CLT_INFO, 24, false, 2, {{{prot_slot::player, 12}, {prot_slot::team, 16}}}},
    {PROT_QUIT_NOTICE, 20, false, 1, {{{prot_slot::player, 12}}}},
    {PROT_ROCKET,
     44,
     true,
     3,
     {{{prot_slot::position, 12}, {prot_slot::velocity, 24}, {prot_slot::speed, 36}}}},
    {PROT_MESSAGE, 80, true, 1, {{{prot_slot::text, PROT_MESSAGE_TEXT_OFFSET}}}},
    {PROT_NAME, 40, true, 1, {{{prot_slot::name, 12}}}},
    {PROT_PLAYER_NAME, 44, false, 2, {{{prot_slot::player, 12}, {prot_slot::name, 16}}}},
    {PROT_REFEREE, 16, false, 0, {}},
    {PROT_HEALTH, 24, false, 2, {{{prot_slot::player, 12}, {prot_slot::health, 16}}}},
    {PROT_DEATH, 24, false, 2, {{{prot_slot::killer, 12}, {prot_slot::player, 16}}}},
    {PROT_KILL_REQUEST, 16, true, 0, {}},
    {PROT_SCORE,
     32,
     false,
     4,
     {{{prot_slot::player, 12},
       {prot_slot::frags, 16},
       {prot_slot::deaths, 20},
       {prot_slot::round_trip, 24}}}},
    {PROT_MATCH_STATE,
     32,
     false,
     4,
     {{{prot_slot::score_0, 12},
       {prot_slot::score_1, 16},
       {prot_slot::seconds_left, 20},
       {prot_slot::frag_limit, 24}}}},
    {PROT_MATCH_OVER,
     28,
     false,
     3,
     {{{prot_slot::winner, 12}, {prot_slot::score_0, 16}, {prot_slot::score_1, 20}}}},
    {PROT_MATCH_BEGUN, 16, false, 0, {}},
    {PROT_PING, 20, false, 1, {{{prot_slot::token, 12}}}},
    {PROT_PONG, 20, true, 1, {{{prot_slot::token, 12}}}},
    {PROT_HIT, 24, false, 2, {{{prot_slot::killer, 12}, {prot_slot::player, 16}}}},
    {PROT_UDP_OFFER, 20, false, 1, {{{prot_slot::channel, 12}}}},
    {PROT_UDP_DECLINE, 16, true, 0, {}},
}};

// The layout of a kind (PROT_IDENTITY included), or null.
constexpr const prot_layout* prot_layout_of(prot_kind kind) {
    for (const prot_layout& l : PROT_LAYOUTS) {
        if (l.kind == kind) {
            return &l;
        }
    }
    return nullptr;
}

constexpr int prot_size_of(prot_kind kind) {
    return prot_layout_of(kind) != nullptr ? prot_layout_of(kind)->size : 0;
}

constexpr int PROT_IDENTITY_SIZE = prot_size_of(PROT_IDENTITY);
constexpr int PROT_PLAYER_SIZE = prot_size_of(PROT_PLAYER);
constexpr int PROT_CLT_INFO_SIZE = prot_size_of(PROT_CLT_INFO);
constexpr int PROT_QUIT_NOTICE_SIZE = prot_size_of(PROT_QUIT_NOTICE);
constexpr int PROT_ROCKET_SIZE = prot_size_of(PROT_ROCKET);
constexpr int PROT_MESSAGE_SIZE = prot_size_of(PROT_MESSAGE);
constexpr int PROT_NAME_SIZE = prot_size_of(PROT_NAME);
constexpr int PROT_PLAYER_NAME_SIZE = prot_size_of(PROT_PLAYER_NAME);
constexpr int PROT_REFEREE_SIZE = prot_size_of(PROT_REFEREE);
constexpr int PROT_HEALTH_SIZE = prot_size_of(PROT_HEALTH);
constexpr int PROT_DEATH_SIZE = prot_size_of(PROT_DEATH);
constexpr int PROT_KILL_REQUEST_SIZE = prot_size_of(PROT_KILL_REQUEST);
constexpr int PROT_SCORE_SIZE = prot_size_of(PROT_SCORE);
constexpr int PROT_MATCH_STATE_SIZE = prot_size_of(PROT_MATCH_STATE);
constexpr int PROT_MATCH_OVER_SIZE = prot_size_of(PROT_MATCH_OVER);
constexpr int PROT_MATCH_BEGUN_SIZE = prot_size_of(PROT_MATCH_BEGUN);
constexpr int PROT_PING_SIZE = prot_size_of(PROT_PING);
constexpr int PROT_PONG_SIZE = prot_size_of(PROT_PONG);
constexpr int PROT_HIT_SIZE = prot_size_of(PROT_HIT);
constexpr int PROT_UDP_OFFER_SIZE = prot_size_of(PROT_UDP_OFFER);
constexpr int PROT_UDP_DECLINE_SIZE = prot_size_of(PROT_UDP_DECLINE);
// The largest bundle an honest peer ever sends.
constexpr int PROT_MAX_BUNDLE_SIZE = PROT_MESSAGE_SIZE;
constexpr int PROT_MESSAGE_TEXT_MAX = PROT_MESSAGE_TEXT_FIELD - 1;
// What the decoder copies of a chat bundle: bytes 13 to 76.
constexpr int PROT_MESSAGE_COPY = 64;

constexpr int PROT_BUFFER_SIZE = 4096;
constexpr int PROT_MAX_BUNDLES = 128;

// The port a server serves on and a game connects to when none is given.
constexpr const char* PROT_DEFAULT_PORT = "7777";
constexpr uint16_t PROT_DEFAULT_PORT_NUMBER = 7777;

// Pids 0 (the server's player) to 19; teams 0 and 1.
constexpr int PROT_MAX_PLAYERS = 20;
constexpr int PROT_TEAMS = 2;

// A bundle being built, or the bytes of one received chunk.
struct prot_buffer {
    std::array<uint8_t, PROT_BUFFER_SIZE> data;
    int32_t len;
};

// One decoded bundle; only the fields of its kind are written.
struct prot_entry {
    prot_kind kind; // the word at byte 8 as it came, a kind or not
    int32_t sender;
    int32_t player;
    int32_t team;
    vec3 position;
    quat rotation;
    vec3 velocity;
    float speed;
    std::array<char, PROT_MESSAGE_COPY> message;
    std::array<char, PROT_NAME_FIELD> name; // with its zero byte, once the layout checks held
    int32_t killer;
    int32_t health;
    int32_t frags;
    int32_t deaths;
    int32_t round_trip;
    std::array<int32_t, PROT_TEAMS> scores;
    int32_t seconds_left;
    int32_t frag_limit;
    int32_t winner;
    int32_t token;
    int32_t channel; // the bits of the channel's token
    // Where the bundle lies in the chunk: its start mark and its length up to and with its
    // end mark, so that a bundle can be passed on as its exact bytes.
    int32_t offset;
    int32_t size;
};

// The decoded entries of one chunk.
// What a decoding found wrong in its chunk. The decoder prints nothing: whoever reads a peer
// reports it, at a bounded rate (a hostile peer can send a million broken bundles).
struct prot_faults {
    int32_t incomplete; // start marks with no end mark before the next start or the end
    bool overflowed;    // more than PROT_MAX_BUNDLES bundles: the rest was discarded
};

struct prot_data {
    int32_t count;
    std::array<prot_entry, PROT_MAX_BUNDLES> entries;
    prot_faults faults;
};

// Start mark and sender; len = 8.
void prot_head(prot_buffer* b, int32_t sender);
// Identity bundle body (20 bytes in all).
void prot_srv_info(prot_buffer* b, int32_t pid, int32_t team);
// Player info body, kind 12 (24 bytes in all).
void prot_clt_info(prot_buffer* b, int32_t pid, int32_t team);
// Quit notice body, kind 13 (20 bytes in all).
void prot_quit_notice(prot_buffer* b, int32_t pid);
// Player state body, kind 10 (44 bytes in all).
void prot_player(prot_buffer* b, vec3 position, quat rotation);
// Rocket body, kind 14 (44 bytes in all).
void prot_rocket(prot_buffer* b, vec3 position, vec3 velocity, float speed);
// Chat body, kind 15 (80 bytes in all): at most the first 59 bytes of text.
void prot_message(prot_buffer* b, const char* text);
// Name body, kind 16 (40 bytes in all): at most the first 20 bytes of the name, which the
// caller keeps printable (prot_name_allowed).
void prot_name(prot_buffer* b, const char* name);
// A player's name from the server, kind 17 (44 bytes in all).
void prot_player_name(prot_buffer* b, int32_t pid, const char* name);
// The server keeps the health, kind 18 (16 bytes in all).
void prot_referee(prot_buffer* b);
// A player's health, kind 19 (24 bytes in all).
void prot_health(prot_buffer* b, int32_t pid, int32_t health);
// A death, kind 20 (24 bytes in all): killer is the victim itself for a suicide.
void prot_death(prot_buffer* b, int32_t killer, int32_t victim);
// A client's request for its own death, kind 21 (16 bytes in all).
void prot_kill_request(prot_buffer* b);
// The match's bundles (kinds 22 to 28), built from the fields of values that their layouts
// name; the caller keeps each within the bounds its slot gives.
void prot_match_bundle(prot_buffer* b, prot_kind kind, const prot_entry& values);
// Whether a name may travel and be shown: 1 to 20 printable ASCII characters, none of '\\'
// and '"'.
bool prot_name_allowed(const char* name);
// The name of a player who chose none: "player N".
void prot_default_name(int32_t pid, char* out, std::size_t size);
// Back to the bare header (len 8), so that another body can follow the same header.
void prot_clear(prot_buffer* b);
// Decodes the first len bytes of b into d, each chunk on its own. Always 0.
int prot_decode(const prot_buffer* b, prot_data* d);
// The lines that tell the faults, one per fault, unbounded: "Error: bundle incomplete\n" and
// "Error: max number of bundles attained, discarding everything else!".
void prot_print_faults(const prot_faults& faults);
// The texts of those lines, without line end.
constexpr const char* PROT_INCOMPLETE_TEXT = "Error: bundle incomplete";
constexpr const char* PROT_OVERFLOW_TEXT =
    "Error: max number of bundles attained, discarding everything else!";
// Word i (bytes 4i to 4i+3) of the bytes, little-endian.
int32_t prot_read_word(const uint8_t* bytes, int i);
// Whether a bundle of the layout (its bytes from the start mark) holds only finite floats and
// a chat text that ends inside its field.
bool prot_fields_sound(const prot_layout& layout, const uint8_t* bundle);
