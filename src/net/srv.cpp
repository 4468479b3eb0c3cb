#include "net/srv.h"

#include "core/io.h"
#include "core/pace.h"
#include "core/tick.h"
#include "net/bots.h"
#include "net/channel.h"
#include "net/datagram.h"
#include "net/match.h"
#include "net/prot.h"
#include "net/query.h"
#include "net/referee.h"
#include "net/roster.h"
#include "net/srvgate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The server's control bundles (identity, player info, quit notice) are composed here.
prot_buffer control{};
prot_data decoded{};
prot_buffer relay{}; // what of a received chunk is passed on
prot_buffer told{};  // what the referee tells
srv_hooks hooks{};

// The names players chose, as the server accepted them; "" while a player has chosen none.
using player_name = std::array<char, PROT_NAME_MAX + 1>;
std::array<player_name, PROT_MAX_PLAYERS> names{};
// srv_name_of's answers for players with no name: one per pid, so that two answers in one line
// never share a buffer.
std::array<player_name, PROT_MAX_PLAYERS> default_names{};

bool present(int pid) {
    return roster_team_of(pid) >= 0;
}

// Whether a player other than pid is known by the name.
bool name_taken(const char* name, int pid) {
    for (int other = 0; other < PROT_MAX_PLAYERS; ++other) {
        if (other != pid && present(other) && std::strcmp(srv_name_of(other), name) == 0) {
            return true;
        }
    }
    return false;
}

// The name unique within the match: the wanted one, or with the smallest free suffix "(2)",
// "(3)", ..., the name cut so that the whole fits.
player_name unique_name(const char* wanted, int pid) {
    player_name out{};
    std::snprintf(out.data(), out.size(), "%s", wanted);
    for (int n = 2; name_taken(out.data(), pid) && n <= PROT_MAX_PLAYERS + 1; ++n) {
        char suffix[8];
        const int suffix_len = std::snprintf(suffix, sizeof suffix, "(%d)", n);
        std::snprintf(out.data(), out.size(), "%.*s%s", PROT_NAME_MAX - suffix_len, wanted, suffix);
    }
    return out;
}

// The name notice of pid, composed in control.
void compose_name_notice(int pid) {
    prot_head(&control, PROT_SERVER_PID);
    prot_player_name(&control, pid, names[static_cast<std::size_t>(pid)].data());
}

void send_name_to(int socket, int pid) {
    compose_name_notice(pid);
    srvgate_send(socket, &control, PROT_PLAYER_NAME_SIZE);
}

// Tells everybody, the playing server's own world included, the name of pid.
void announce_name(int pid) {
    compose_name_notice(pid);
    srvgate_send_all(control.data.data(), PROT_PLAYER_NAME_SIZE);
    if (hooks.named != nullptr) {
        hooks.named(&control);
    }
}

// A player named itself: a name that may be shown becomes unique and is told to everybody;
// false for one that may not.
bool take_name(int pid, const prot_entry& e) {
    player_name wanted{};
    std::memcpy(wanted.data(), e.name.data(), strnlen(e.name.data(), PROT_NAME_MAX));
    if (pid < 0 || pid >= PROT_MAX_PLAYERS || !prot_name_allowed(wanted.data())) {
        return false;
    }
    const player_name chosen = unique_name(wanted.data(), pid);
    if (chosen != names[static_cast<std::size_t>(pid)]) {
        names[static_cast<std::size_t>(pid)] = chosen;
        announce_name(pid);
    }
    return true;
}

// A rocket that fails the origin check waits for its shooter's next state: a player placed
// between two states (a respawn, a new connection) fires from the new place before the state
// that tells it goes out, and a game that fires between frames sends its rocket before the
// state of the frame.
struct held_rocket {
    bool used;
    int64_t since_ms;
    prot_entry entry; // decoded, its offset 0 in bytes
    std::array<uint8_t, PROT_ROCKET_SIZE> bytes;
};
using held_rockets = std::array<held_rocket, SRV_HELD_ROCKETS>;
std::array<held_rockets, PROT_MAX_PLAYERS> held{};
prot_data held_decoded{}; // one held rocket, as the apply hook takes it

held_rockets* held_of(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return nullptr;
    }
    return &held[static_cast<std::size_t>(pid)];
}

void forget_held(int pid) {
    held_rockets* h = held_of(pid);
    if (h != nullptr) {
        *h = held_rockets{};
    }
}

// Keeps a far rocket for the next state; false when no room is left for it.
bool hold(int pid, const prot_entry& e, const uint8_t* bundle, int64_t now_ms) {
    held_rockets* h = held_of(pid);
    if (h == nullptr || e.size != PROT_ROCKET_SIZE) {
        return false;
    }
    for (held_rocket& r : *h) {
        if (!r.used) {
            r = held_rocket{true, now_ms, e, {}};
            r.entry.offset = 0;
            std::memcpy(r.bytes.data(), bundle, r.bytes.size());
            return true;
        }
    }
    return false;
}

// A chat line goes on under the name the server knows its sender by: the text after the name
// the sender wrote in front of it (a game writes "name: " before every line), or all of it
// from a peer that wrote none. The line keeps its size and place; only its text changes.
prot_buffer renamed{};

const uint8_t* rename_chat(int pid, prot_entry* e) {
    std::array<char, PROT_MESSAGE_TEXT_FIELD> text{};
    std::memcpy(text.data(), e->message.data(), strnlen(e->message.data(), text.size() - 1));
    const char* said = text.data();
    const char* name = srv_name_of(pid);
    const std::size_t name_length = std::strlen(name);
    if (std::strncmp(said, name, name_length) == 0 &&
        std::strncmp(said + name_length, ": ", 2) == 0) {
        said += name_length + 2;
    } else if (const char* colon = std::strstr(said, ": "); colon != nullptr) {
        said = colon + 2;
    }
    std::array<char, PROT_NAME_MAX + 2 + PROT_MESSAGE_TEXT_FIELD> line{};
    std::snprintf(line.data(), line.size(), "%s: %s", name, said);
    prot_head(&renamed, pid);
    prot_message(&renamed, line.data());
    e->message.fill('\0');
    std::memcpy(e->message.data(), line.data(), strnlen(line.data(), PROT_MESSAGE_TEXT_MAX));
    return renamed.data.data();
}

// Applies an accepted bundle and appends its bytes to the relay.
void pass_on(const prot_data* d, int i, const uint8_t* bundle, prot_buffer* out) {
    const prot_entry& e = d->entries[static_cast<std::size_t>(i)];
    if (e.kind == PROT_PLAYER) {
        referee_state(e.sender, e.position);
    } else if (e.kind == PROT_ROCKET) {
        referee_rocket(e.sender, e.position, e.velocity);
    }
    if (hooks.apply != nullptr) {
        hooks.apply(d, i);
    }
    std::memcpy(out->data.data() + out->len, bundle, static_cast<std::size_t>(e.size));
    out->len += e.size;
}

// Judges the rockets pid holds again, against the state just accepted: those that now start
// at the eye go on after it, the others are refused.
void judge_held(int pid, prot_buffer* out, srv_verdict* v, int64_t now_ms) {
    held_rockets* h = held_of(pid);
    if (h == nullptr) {
        return;
    }
    // A match that ended while they waited lets none of them go.
    const bool pause = referee_on() && match_paused();
    for (held_rocket& r : *h) {
        if (!r.used) {
            continue;
        }
        r.used = false;
        if (pause) {
            continue;
        }
        const int fairness = fair_check(pid, r.entry, now_ms);
        if (fairness != FAIR_ACCEPTED) {
            ++v->unfair[static_cast<std::size_t>(fairness)];
            continue;
        }
        if (out->len + PROT_ROCKET_SIZE > PROT_BUFFER_SIZE) {
            ++v->malformed;
            continue;
        }
        held_decoded.count = 1;
        held_decoded.entries[0] = r.entry;
        pass_on(&held_decoded, 0, r.bytes.data(), out);
        v->released += PROT_ROCKET_SIZE;
    }
}

// A client may only speak for itself, and only with the bundles a player produces (its
// state, its rockets and its chat), each whole, of its exact size and with sound fields.
bool accepted(int pid, const prot_entry& e, const uint8_t* bundle) {
    const prot_layout* l = prot_layout_of(e.kind);
    return e.sender == pid && l != nullptr && l->from_clients && e.size == l->size &&
           prot_fields_sound(*l, bundle);
}

// The line of each kind of refusal for fair play, each a kind of line of its own, and then the
// line of a name that may not be shown.
constexpr int LOG_BAD_NAME = SRVGATE_LOG_REFUSED + 1 + FAIR_KINDS;
static_assert(LOG_BAD_NAME < SRVGATE_LOG_KINDS);
constexpr std::array<const char*, FAIR_KINDS> UNFAIR_LINES = {
    "fired a rocket away from where it stands; refused",
    "fired faster than one rocket every 500 ms; refused",
    "sent more player states than one a tick; dropped",
    "chats faster than a person types; dropped",
    "renames itself faster than a person does; dropped",
    "sent a bundle that only a server sends; dropped",
    "asks for its own death faster than a person types; dropped",
    "answers more pings than a server sends; dropped",
};

// Tells every refusal for fair play; a client that keeps sending what no honest game sends is
// dropped.
void report_unfair(int socket, int pid, const std::array<int32_t, FAIR_KINDS>& unfair,
                   int64_t now_ms) {
    bool any = false;
    for (int kind = 0; kind < FAIR_KINDS; ++kind) {
        const int32_t n = unfair[static_cast<std::size_t>(kind)];
        srvgate_report(socket, pid, SRVGATE_LOG_REFUSED + 1 + kind,
                       UNFAIR_LINES[static_cast<std::size_t>(kind)], n);
        any = any || n > 0;
    }
    if (any && fair_note_refusal(pid, now_ms)) {
        srvgate_drop(socket);
    }
}

// A held rocket whose shooter sent no state in time is refused.
void expire_held(int64_t now_ms) {
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        for (held_rocket& r : held[static_cast<std::size_t>(pid)]) {
            if (r.used && now_ms - r.since_ms > SRV_HOLD_MS) {
                r.used = false;
                std::array<int32_t, FAIR_KINDS> unfair{};
                unfair[FAIR_FAR_ROCKET] = 1;
                report_unfair(roster_socket_of(pid), pid, unfair, now_ms);
            }
        }
    }
}

// ---- the datagram channel for states ---------------------------------------------------------

// A receiver that got nothing for this long is sent an empty datagram: it knows the way back
// works. A new one is welcomed at once, and its hellos at most this often.
constexpr int CHANNEL_KEEPALIVE_MS = 1000;
constexpr int CHANNEL_WELCOME_MS = 100;

struct channel_peer {
    uint32_t token; // 0: none offered, or declined
    bool proven;    // a datagram with the token came from `from`: states go there
    datagram_peer from;
    bool has_sequence;
    uint32_t sequence;    // of the newest state taken from it
    int64_t sent_ms;      // when a datagram last went to it
    channel_datagram out; // the states of this poll for it
};

std::array<channel_peer, PROT_MAX_PLAYERS> channels{};
// Every sender's states as the server relays them by datagram, numbered so that a receiver
// keeps the newest; never reset, so that a newcomer under an old pid starts above it.
std::array<uint32_t, PROT_MAX_PLAYERS> relayed_sequence{};
prot_data split{};         // a relay's bundles, by kind
prot_buffer stream_part{}; // the same less the states

// Datagrams that no connection's token proves, told at most once a second.
struct forged_log {
    int64_t count;
    pace line;
};
forged_log forged{};

void note_forged(int64_t now_ms) {
    ++forged.count;
    if (pace_take(&forged.line, now_ms, 1000, 0)) {
        io_err("Error: dropped %lld datagram%s that no connection's token proves\n",
               static_cast<long long>(forged.count), forged.count == 1 ? "" : "s");
        forged.count = 0;
    }
}

int pid_of_token(uint32_t token) {
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        if (token != 0 && channels[static_cast<std::size_t>(pid)].token == token && present(pid)) {
            return pid;
        }
    }
    return -1;
}

// The offer goes over the new connection, after everything else of its greeting.
void offer_channel(int socket, int pid) {
    channel_peer& c = channels[static_cast<std::size_t>(pid)];
    c = channel_peer{};
    c.token = channel_new_token();
    prot_head(&control, PROT_SERVER_PID);
    prot_entry values{};
    values.channel = static_cast<int32_t>(c.token);
    prot_match_bundle(&control, PROT_UDP_OFFER, values);
    srvgate_send(socket, &control, PROT_UDP_OFFER_SIZE);
}

// The client's datagrams do not get through: its states go over TCP again, both ways.
void close_channel(int pid) {
    channels[static_cast<std::size_t>(pid)] = channel_peer{};
    srvgate_set_states_by_datagram(roster_socket_of(pid), false);
}

// The receiver's waiting states as one datagram in bytes; its length (0: none could be made).
int write_out(channel_peer* c, uint8_t* bytes, int cap, int64_t now_ms) {
    c->out.token = c->token;
    const int n = channel_write(c->out, bytes, cap);
    c->out.count = 0;
    c->sent_ms = now_ms;
    return n > 0 ? n : 0;
}

void flush_one(channel_peer* c, int64_t now_ms) {
    std::array<uint8_t, CHANNEL_MAX_SIZE> bytes{};
    const int n = write_out(c, bytes.data(), static_cast<int>(bytes.size()), now_ms);
    if (n > 0) {
        srvgate_send_datagram(c->from, bytes.data(), n);
    }
}

// One datagram for each receiver with states waiting, or with nothing sent for a second; all
// of them in one call, since the system's cost is mostly per call.
void flush_channels(int64_t now_ms) {
    static std::array<std::array<uint8_t, CHANNEL_MAX_SIZE>, PROT_MAX_PLAYERS> bytes{};
    std::array<datagram_out, PROT_MAX_PLAYERS> batch{};
    int n = 0;
    for (std::size_t pid = 0; pid < channels.size(); ++pid) {
        channel_peer& c = channels[pid];
        if (c.proven && (c.out.count > 0 || now_ms - c.sent_ms >= CHANNEL_KEEPALIVE_MS)) {
            const int len =
                write_out(&c, bytes[pid].data(), static_cast<int>(bytes[pid].size()), now_ms);
            if (len > 0) {
                batch[static_cast<std::size_t>(n++)] = datagram_out{c.from, bytes[pid].data(), len};
            }
        }
    }
    srvgate_send_datagrams(batch.data(), n);
}

// A relayed state waits for this poll's datagram of every receiver on the channel.
void queue_state(int sender, const uint8_t* bundle, int64_t now_ms) {
    const uint32_t sequence = ++relayed_sequence[static_cast<std::size_t>(sender)];
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        channel_peer& c = channels[static_cast<std::size_t>(pid)];
        if (pid == sender || !c.proven || !present(pid)) {
            continue;
        }
        if (c.out.count >= CHANNEL_MAX_STATES) {
            flush_one(&c, now_ms);
        }
        channel_state& s = c.out.states[static_cast<std::size_t>(c.out.count++)];
        s.sequence = sequence;
        std::memcpy(s.bundle.data(), bundle, s.bundle.size());
    }
}

// The accepted bundles of one sender (-1: the server's own): its states to every receiver by
// that receiver's path, everything else over TCP, in order.
void relay_out(int from_socket, int sender, const prot_buffer& accepted, int64_t now_ms) {
    prot_decode(&accepted, &split);
    stream_part.len = 0;
    for (int i = 0; i < split.count; ++i) {
        const prot_entry& e = split.entries[static_cast<std::size_t>(i)];
        const uint8_t* bytes = accepted.data.data() + e.offset;
        if (e.kind == PROT_PLAYER) {
            queue_state(sender, bytes, now_ms);
        } else {
            std::memcpy(stream_part.data.data() + stream_part.len, bytes,
                        static_cast<std::size_t>(e.size));
            stream_part.len += e.size;
        }
    }
    srvgate_relay_split(from_socket, accepted.data.data(), accepted.len, stream_part.data.data(),
                        stream_part.len);
}

void take_chunk(int socket, const prot_buffer* chunk);

// A datagram of the channel: a hello (no state) or one state of the connection whose token it
// holds, from the address that first proved that token; the state then goes the way of a
// state that came over TCP. Anything else is dropped and counted.
void take_datagram(const uint8_t* bytes, int len, const datagram_peer& from) {
    static channel_datagram d{};
    const int64_t now = tick_steady_ms();
    const int pid = channel_read(bytes, len, &d) && d.count <= 1 ? pid_of_token(d.token) : -1;
    const int socket = pid >= 0 ? roster_socket_of(pid) : -1;
    if (socket < 0) {
        note_forged(now);
        return;
    }
    channel_peer& c = channels[static_cast<std::size_t>(pid)];
    if (c.proven && (c.from.address != from.address || c.from.port != from.port)) {
        note_forged(now);
        return;
    }
    if (!c.proven) {
        c.proven = true;
        c.from = from;
        c.sent_ms = 0;
        srvgate_set_states_by_datagram(socket, true);
    }
    srvgate_note_alive(socket);
    if (d.count == 0) {
        if (now - c.sent_ms >= CHANNEL_WELCOME_MS) {
            flush_one(&c, now);
        }
        return;
    }
    const channel_state& s = d.states[0];
    if (prot_read_word(s.bundle.data(), 1) != pid) {
        note_forged(now);
        return;
    }
    // Newest wins: an older or doubled state is no news.
    if (c.has_sequence && !channel_newer(s.sequence, c.sequence)) {
        return;
    }
    c.has_sequence = true;
    c.sequence = s.sequence;
    prot_buffer chunk{};
    std::memcpy(chunk.data.data(), s.bundle.data(), s.bundle.size());
    chunk.len = static_cast<int32_t>(s.bundle.size());
    take_chunk(socket, &chunk);
}

// Applies and relays every bundle of the chunk that a client may send; the rest is reported,
// and a client that keeps sending what no honest game sends is dropped.
void take_chunk(int socket, const prot_buffer* chunk) {
    const int pid = roster_pid_of(socket);
    const int64_t now = tick_steady_ms();
    relay.len = 0;
    srv_verdict verdict{};
    srv_take_in(pid, chunk, &relay, &verdict, now);
    if (verdict.bundles > 0) {
        srvgate_note_bundle(socket);
    }
    srvgate_report(socket, pid, SRVGATE_LOG_INCOMPLETE, nullptr, verdict.incomplete);
    srvgate_report(socket, pid, SRVGATE_LOG_TOO_MANY, nullptr, verdict.overflowed ? 1 : 0);
    srvgate_report(socket, pid, SRVGATE_LOG_REFUSED,
                   "sent bundles a client may not send; they are dropped",
                   verdict.malformed > 0 ? 1 : 0);
    report_unfair(socket, pid, verdict.unfair, now);
    srvgate_report(socket, pid, LOG_BAD_NAME, "sent a name that may not be shown; refused",
                   verdict.bad_names);
    if (relay.len > 0) {
        relay_out(socket, pid, relay, now);
    }
}

// Round trips: every client is pinged once a second with a token of its own; its answer with
// that token times the trip (a late or wrong answer times nothing).
constexpr int PING_INTERVAL_MS = 1000;
constexpr int MAX_ROUND_TRIP_MS = 9999;
constexpr int32_t LAST_TOKEN = PROT_START_MARK - 1; // no token reads as a mark
struct round_trip {
    int32_t token; // of the ping awaiting its answer; 0: none
    int64_t sent_ms;
    int32_t ms;    // the last one timed; 0 before any
    int32_t shown; // the one everybody was told with the player's row
};
std::array<round_trip, PROT_MAX_PLAYERS> trips{};
int32_t next_token = 1;
int64_t last_pings_ms = 0;

void tell_row(int pid, const match_row& r);

// The rows whose round trip changed since everybody was told it: one row a player a second at
// most.
void tell_round_trips() {
    if (!referee_on()) {
        return;
    }
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        round_trip& t = trips[static_cast<std::size_t>(pid)];
        if (t.ms != t.shown && match_row_of(pid).present) {
            t.shown = t.ms;
            tell_row(pid, match_row_of(pid));
        }
    }
}

void ping_everybody(int64_t now_ms) {
    if (now_ms - last_pings_ms < PING_INTERVAL_MS) {
        return;
    }
    last_pings_ms = now_ms;
    tell_round_trips();
    for (int pid = 0; pid < PROT_MAX_PLAYERS; ++pid) {
        const int socket = roster_socket_of(pid);
        if (socket < 0) {
            continue;
        }
        round_trip& t = trips[static_cast<std::size_t>(pid)];
        t.token = next_token;
        t.sent_ms = now_ms;
        next_token = next_token >= LAST_TOKEN ? 1 : next_token + 1;
        prot_head(&told, PROT_SERVER_PID);
        prot_entry values{};
        values.token = t.token;
        prot_match_bundle(&told, PROT_PING, values);
        srvgate_send(socket, &told, PROT_PING_SIZE);
    }
}

void take_pong(int pid, int32_t token, int64_t now_ms) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return;
    }
    round_trip& t = trips[static_cast<std::size_t>(pid)];
    if (t.token == 0 || token != t.token) {
        return;
    }
    t.token = 0;
    t.ms = static_cast<int32_t>(std::clamp<int64_t>(now_ms - t.sent_ms, 0, MAX_ROUND_TRIP_MS));
}

// What concerns one player goes to that player: a client over its connection, the playing
// server's own player to its world.
void tell_one(int pid, int size) {
    // A bot reads what concerns it from the referee.
    if (bots_is_bot(pid)) {
        return;
    }
    const int socket = roster_socket_of(pid);
    if (socket >= 0) {
        srvgate_send(socket, &told, size);
    } else if (hooks.told != nullptr) {
        hooks.told(&told);
    }
}

void tell_health(int pid, int health) {
    prot_head(&told, PROT_SERVER_PID);
    prot_health(&told, pid, health);
    tell_one(pid, PROT_HEALTH_SIZE);
}

// The shooter hears that its rocket hurt somebody.
void tell_hit(int shooter, int victim) {
    bots_note_hurt(shooter);
    prot_head(&told, PROT_SERVER_PID);
    prot_entry values{};
    values.killer = shooter;
    values.player = victim;
    prot_match_bundle(&told, PROT_HIT, values);
    tell_one(shooter, PROT_HIT_SIZE);
}

// What the server tells everybody, its own world included.
void tell_all(const prot_buffer* b, int size) {
    srvgate_send_all(b->data.data(), size);
    if (hooks.told != nullptr) {
        hooks.told(b);
    }
}

// A player's row of the score, with its round trip.
void compose_row(int pid, const match_row& r) {
    prot_head(&told, PROT_SERVER_PID);
    prot_entry values{};
    values.player = pid;
    values.frags = r.frags;
    values.deaths = r.deaths;
    values.round_trip = srv_round_trip_ms(pid);
    prot_match_bundle(&told, PROT_SCORE, values);
}

void tell_row(int pid, const match_row& r) {
    compose_row(pid, r);
    tell_all(&told, PROT_SCORE_SIZE);
}

// The teams' scores, the time left (whole seconds, rounded up; -1 without a limit) and the
// frag limit.
void compose_match_state() {
    prot_head(&told, PROT_SERVER_PID);
    prot_entry values{};
    values.scores = match_scores();
    const int left = match_ms_left();
    values.seconds_left = left < 0 ? -1 : (left + 999) / 1000;
    values.frag_limit = match_get_limits().frag_limit;
    prot_match_bundle(&told, PROT_MATCH_STATE, values);
}

void tell_match_over(int winner, const std::array<int32_t, PROT_TEAMS>& scores) {
    if (winner == MATCH_DRAW) {
        io_out("match over: team 0 %d, team 1 %d, a draw\n", scores[0], scores[1]);
    } else {
        io_out("match over: team 0 %d, team 1 %d, team %d wins\n", scores[0], scores[1], winner);
    }
    prot_head(&told, PROT_SERVER_PID);
    prot_entry values{};
    values.winner = winner;
    values.scores = scores;
    prot_match_bundle(&told, PROT_MATCH_OVER, values);
    tell_all(&told, PROT_MATCH_OVER_SIZE);
}

void tell_match_begun() {
    referee_respawn_all();
    bots_respawn_all();
    prot_head(&told, PROT_SERVER_PID);
    prot_match_bundle(&told, PROT_MATCH_BEGUN, prot_entry{});
    tell_all(&told, PROT_MATCH_BEGUN_SIZE);
    for (int pid = 0; pid < ROSTER_MAX; ++pid) {
        if (present(pid)) {
            tell_row(pid, match_row_of(pid));
        }
    }
    compose_match_state();
    tell_all(&told, PROT_MATCH_STATE_SIZE);
}

match_limits limits = MATCH_DEFAULT_LIMITS;

// What a status answer tells of this server: its name (a playing server's is its player's
// unless one was given), its map, limits and players.
std::array<char, STATUS_HOSTNAME_MAX + 1> hostname{};
std::array<char, PROT_NAME_MAX + 1> map_name{"none"};
constexpr const char* DEFAULT_HOSTNAME = "travik server";

void fill_status(status_info* info) {
    const bool plays = present(ROSTER_SERVER_PID);
    const char* name = hostname[0] != '\0' ? hostname.data()
                       : plays             ? srv_name_of(ROSTER_SERVER_PID)
                                           : DEFAULT_HOSTNAME;
    std::snprintf(info->hostname.data(), info->hostname.size(), "%.*s", STATUS_HOSTNAME_MAX, name);
    info->mapname = map_name;
    info->max_clients = plays ? ROSTER_MAX : ROSTER_MAX - 1;
    const bool keeps_match = referee_on();
    info->frag_limit = keeps_match ? limits.frag_limit : 0;
    info->time_limit_minutes = keeps_match ? limits.time_limit_ms / (60 * 1000) : 0;
    info->count = 0;
    for (int pid = 0; pid < ROSTER_MAX; ++pid) {
        if (!present(pid)) {
            continue;
        }
        status_player& p = info->players[static_cast<std::size_t>(info->count++)];
        p.frags = match_row_of(pid).frags;
        p.ping = srv_round_trip_ms(pid);
        std::snprintf(p.name.data(), p.name.size(), "%.*s", PROT_NAME_MAX, srv_name_of(pid));
    }
}

// Every death is one line on the server and goes to everybody.
void tell_death(int killer, int victim) {
    io_out_whole("%s killed %s\n", srv_name_of(killer), srv_name_of(victim));
    bots_killed(victim);
    if (killer != victim) {
        bots_note_hurt(killer);
    }
    prot_head(&told, PROT_SERVER_PID);
    prot_death(&told, killer, victim);
    tell_all(&told, PROT_DEATH_SIZE);
    const std::array<int32_t, PROT_TEAMS> before = match_scores();
    match_death(killer, roster_team_of(killer), victim);
    if (match_scores() != before && !match_paused()) {
        compose_match_state();
        tell_all(&told, PROT_MATCH_STATE_SIZE);
    }
}

void send_info(int socket, int pid, int team) {
    prot_head(&control, PROT_SERVER_PID);
    prot_clt_info(&control, pid, team);
    srvgate_send(socket, &control, PROT_CLT_INFO_SIZE);
}

// A new player under pid starts with nothing of the last one's.
void forget_player(int pid) {
    fair_reset(pid);
    forget_held(pid);
    names[static_cast<std::size_t>(pid)] = player_name{};
    trips[static_cast<std::size_t>(pid)] = round_trip{};
}

// Everybody but the connection except (-1: nobody) learns that pid left: its slot, its
// rockets and its row go.
void player_leaves(int pid, int except) {
    roster_remove(pid);
    forget_held(pid);
    channels[static_cast<std::size_t>(pid)] = channel_peer{};
    referee_leave(pid);
    match_leave(pid);
    bots_remove(pid);
    names[static_cast<std::size_t>(pid)] = player_name{};
    prot_head(&control, PROT_SERVER_PID);
    prot_quit_notice(&control, pid);
    srvgate_relay(except, control.data.data(), PROT_QUIT_NOTICE_SIZE);
    if (hooks.left != nullptr) {
        hooks.left(&control);
    }
}

// The bot that joined last leaves; everybody but the connection except hears it.
int remove_newest_bot(int except) {
    const int pid = bots_newest();
    if (pid < 0) {
        return -1;
    }
    io_out("%s left\n", srv_name_of(pid));
    player_leaves(pid, except);
    return pid;
}

// ---- bots --------------------------------------------------------------------------------------

// The bots' names, marked as bots in every list; a bot takes the next in the order of joining.
constexpr std::array<const char*, 19> BOT_NAMES = {
    "Ada",     "Boris", "Cleo", "Dmitri", "Edda", "Fenn",  "Gala", "Hugo", "Iris", "Juno",
    "Kasimir", "Lev",   "Mira", "Nils",   "Olga", "Pavel", "Rhea", "Stas", "Tove",
};
constexpr const char* BOT_MARK = "[bot] ";

struct bot_run {
    srv_bot_options options;
    uint32_t seed;
    uint32_t named;  // bots named so far
    tick_time clock; // the bots' game time: the fair-play checks of their bundles run on it
    int64_t refusals;
    pace refusal_line;
};
bot_run bot{};

void push_bot(int pid, vec3 push) {
    bots_push(pid, push);
}

// A bot's bundles of a tick, checked as a client's are (on the bots' game time) and relayed.
void take_bot_chunk(int pid, const prot_buffer* chunk) {
    relay.len = 0;
    srv_verdict v{};
    srv_take_in(pid, chunk, &relay, &v, bot.clock.now_ms);
    int64_t refused = v.malformed;
    for (const int32_t n : v.unfair) {
        refused += n;
    }
    if (refused > 0) {
        bot.refusals += refused;
        if (pace_take(&bot.refusal_line, tick_steady_ms(), 1000, 0)) {
            io_err_whole("Error: the fair-play checks refused %lld bundle%s of bots so far\n",
                         static_cast<long long>(bot.refusals), bot.refusals == 1 ? "" : "s");
        }
    }
    if (relay.len > 0) {
        relay_out(-1, pid, relay, tick_steady_ms());
    }
}

int players_present() {
    int n = 0;
    for (int pid = 0; pid < ROSTER_MAX; ++pid) {
        n += present(pid) ? 1 : 0;
    }
    return n;
}

// With a fill asked for, bots join or leave until the players are that many (persons first).
void keep_fill() {
    const int fill = bot.options.fill;
    if (fill <= 0 || !referee_on()) {
        return;
    }
    int players = players_present();
    while (players > fill && bots_count() > 0) {
        srv_remove_bot();
        --players;
    }
    // Pid 0 is never a client's or a bot's.
    int room = ROSTER_MAX - 1 - (players - (present(ROSTER_SERVER_PID) ? 1 : 0));
    while (players < fill && room > 0 && srv_add_bot(bot.options.skill) >= 0) {
        ++players;
        --room;
    }
}

// The fill is kept where players come and go: the polls and srv_set_world.
void run_bots(int dt_ms) {
    if (bots_count() == 0) {
        return;
    }
    bot.clock.now_ms += dt_ms;
    bot.clock.dt_ms = static_cast<float>(dt_ms);
    ++bot.clock.number;
    bots_tick(bot.clock, !match_paused(), take_bot_chunk);
    // The states of a tick leave at once, as the playing server's own.
    flush_channels(tick_steady_ms());
}

} // namespace

void srv_set_hooks(const srv_hooks& new_hooks) {
    hooks = new_hooks;
}

bool srv_set_hostname(const char* name) {
    if (!status_hostname_allowed(name)) {
        return false;
    }
    std::snprintf(hostname.data(), hostname.size(), "%s", name);
    return true;
}

void srv_set_map_name(const char* name) {
    std::snprintf(map_name.data(), map_name.size(), "%s", name);
}

void srv_set_match_limits(const match_limits& new_limits) {
    limits = new_limits;
}

void srv_set_world(const rules_world* world) {
    referee_start(
        world, referee_sinks{
                   .health = tell_health, .death = tell_death, .hit = tell_hit, .push = push_bot});
    bots_start(world, bot.seed);
    match_start(limits,
                match_sinks{.row = tell_row, .over = tell_match_over, .begun = tell_match_begun});
    // A playing server's own player plays from the start, and its world knows the match.
    if (roster_team_of(0) >= 0) {
        match_join(0);
        referee_join(0);
        if (world != nullptr && hooks.told != nullptr) {
            compose_row(0, match_row_of(0));
            hooks.told(&told);
            compose_match_state();
            hooks.told(&told);
        }
    }
    if (world != nullptr) {
        for (int i = 0; i < bot.options.count; ++i) {
            srv_add_bot(bot.options.skill);
        }
        keep_fill();
    }
}

bool srv_referees() {
    return referee_on();
}

void srv_tick(int dt_ms) {
    if (referee_on()) {
        match_tick(dt_ms);
        run_bots(dt_ms);
    }
    referee_tick(dt_ms);
    ping_everybody(tick_steady_ms());
}

int srv_round_trip_ms(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return 0;
    }
    return trips[static_cast<std::size_t>(pid)].ms;
}

void srv_own_state(vec3 position) {
    referee_state(0, position);
}

void srv_relay_own_state(const uint8_t* bundle) {
    prot_buffer own{};
    std::memcpy(own.data.data(), bundle, static_cast<std::size_t>(PROT_PLAYER_SIZE));
    own.len = PROT_PLAYER_SIZE;
    const int64_t now = tick_steady_ms();
    relay_out(-1, ROSTER_SERVER_PID, own, now);
    // A state of the tick, not of a poll: it leaves at once.
    flush_channels(now);
}

void srv_own_rocket(vec3 position, vec3 velocity) {
    referee_rocket(0, position, velocity);
}

void srv_own_kill() {
    referee_kill(0);
}

int srv_create(const char* port) {
    control.len = 0;
    query_start(fill_status, take_datagram);
    channels.fill(channel_peer{});
    names.fill(player_name{});
    // A new server referees only once it is given a world.
    referee_start(nullptr, referee_sinks{});
    bots_start(nullptr, bot.seed);
    bot.clock = tick_time{};
    bot.named = 0;
    bot.refusals = 0;
    trips.fill(round_trip{});
    last_pings_ms = 0;
    if (srvgate_create(port) != 0) {
        io_err("Error: could not create a server on port %s\n", port);
        return -1;
    }
    io_out("server created on port %s\n", port);
    return 0;
}

void srv_listen(int wait_ms) {
    if (srvgate_poll(wait_ms) != 0) {
        return;
    }
    expire_held(tick_steady_ms());
    srvgate_event e{};
    while (srvgate_next(&e)) {
        switch (e.kind) {
        case SRVGATE_JOINED:
            if (srv_send_infos(e.socket) != 0) {
                srvgate_refuse(e.socket, "no player slot for it");
            }
            break;
        case SRVGATE_CHUNK:
            take_chunk(e.socket, e.chunk);
            break;
        case SRVGATE_LEFT:
            srv_player_quit(e.socket);
            break;
        }
    }
    keep_fill();
    flush_channels(tick_steady_ms());
}

int srv_send_infos(int socket) {
    int pid = roster_add(socket);
    // A person always gets a slot that a bot holds; the newcomer's first bundle stays its
    // identity, and the bot is not among the players it is told of.
    if (pid < 0 && remove_newest_bot(socket) >= 0) {
        pid = roster_add(socket);
    }
    if (pid < 0) {
        return -1;
    }
    forget_player(pid);
    const int team = roster_team_of(pid);
    prot_head(&control, PROT_SERVER_PID);
    prot_srv_info(&control, pid, team);
    srvgate_send(socket, &control, PROT_IDENTITY_SIZE);
    srvgate_say_new_player(socket, pid);
    // Everybody who plays, the newcomer included; a dedicated server's pid 0 is nobody.
    for (int other = 0; other < ROSTER_MAX; ++other) {
        const int other_team = roster_team_of(other);
        if (other_team >= 0) {
            send_info(socket, other, other_team);
        }
    }
    prot_head(&control, PROT_SERVER_PID);
    prot_clt_info(&control, pid, team);
    srvgate_send_all(control.data.data(), PROT_CLT_INFO_SIZE);
    // After the greeting: a refereeing server says so, then the names chosen so far (a peer
    // that knows neither ignores them).
    if (referee_on()) {
        referee_join(pid);
        match_join(pid);
        prot_head(&control, PROT_SERVER_PID);
        prot_referee(&control);
        srvgate_send(socket, &control, PROT_REFEREE_SIZE);
        // The whole table and the match's state; everybody learns the newcomer's row.
        for (int other = 0; other < ROSTER_MAX; ++other) {
            if (other != pid && present(other)) {
                compose_row(other, match_row_of(other));
                srvgate_send(socket, &told, PROT_SCORE_SIZE);
            }
        }
        tell_row(pid, match_row_of(pid));
        compose_match_state();
        srvgate_send(socket, &told, PROT_MATCH_STATE_SIZE);
    }
    for (int other = 0; other < ROSTER_MAX; ++other) {
        if (other != pid && present(other) && names[static_cast<std::size_t>(other)][0] != '\0') {
            send_name_to(socket, other);
        }
    }
    offer_channel(socket, pid);
    if (hooks.joined != nullptr) {
        hooks.joined(pid, team, socket);
    }
    return 0;
}

void srv_set_own_name(const char* name) {
    player_name wanted{};
    std::snprintf(wanted.data(), wanted.size(), "%s", name);
    if (!prot_name_allowed(wanted.data())) {
        return;
    }
    names[0] = unique_name(wanted.data(), 0);
    announce_name(0);
}

const char* srv_name_of(int pid) {
    if (pid < 0 || pid >= PROT_MAX_PLAYERS) {
        return "nobody";
    }
    if (names[static_cast<std::size_t>(pid)][0] != '\0') {
        return names[static_cast<std::size_t>(pid)].data();
    }
    player_name& fallback = default_names[static_cast<std::size_t>(pid)];
    prot_default_name(pid, fallback.data(), fallback.size());
    return fallback.data();
}

void srv_player_quit(int socket) {
    const int pid = roster_pid_of(socket);
    if (pid < 0) {
        io_err("Error: socket %d not found\n", socket);
        return;
    }
    player_leaves(pid, -1);
}

void srv_set_bot_options(const srv_bot_options& options, uint32_t seed) {
    bot.options = options;
    bot.seed = seed;
}

int srv_add_bot(int skill) {
    if (skill == 0) {
        skill = bot.options.skill;
    }
    if (!referee_on() || !bots_can_play()) {
        io_out("no map: this server runs no bots\n");
        return -1;
    }
    const int pid = roster_add(-1);
    if (pid < 0) {
        io_out("no player slot is free for a bot\n");
        return -1;
    }
    const int team = roster_team_of(pid);
    forget_player(pid);
    bots_add(pid, team, skill);
    std::array<char, PROT_NAME_MAX + 1> wanted{};
    std::snprintf(wanted.data(), wanted.size(), "%s%s", BOT_MARK,
                  BOT_NAMES[bot.named++ % BOT_NAMES.size()]);
    names[static_cast<std::size_t>(pid)] = unique_name(wanted.data(), pid);
    // Everybody learns of it as of a client: its info, its row and its name.
    prot_head(&control, PROT_SERVER_PID);
    prot_clt_info(&control, pid, team);
    srvgate_send_all(control.data.data(), PROT_CLT_INFO_SIZE);
    if (hooks.joined != nullptr) {
        hooks.joined(pid, team, -1);
    }
    referee_join(pid);
    match_join(pid);
    tell_row(pid, match_row_of(pid));
    announce_name(pid);
    io_out("%s joined as player %d in team %d (skill %d)\n", srv_name_of(pid), pid, team,
           bots_skill_of(pid));
    return pid;
}

int srv_remove_bot() {
    return remove_newest_bot(-1);
}

int64_t srv_bot_refusals() {
    return bot.refusals;
}

int srv_take_in(int pid, const prot_buffer* chunk, prot_buffer* relay, srv_verdict* verdict,
                int64_t now_ms) {
    prot_decode(chunk, &decoded);
    srv_verdict v{};
    v.bundles = decoded.count;
    v.incomplete = decoded.faults.incomplete;
    v.overflowed = decoded.faults.overflowed;
    int accepted_bytes = 0;
    for (int i = 0; i < decoded.count; ++i) {
        const prot_entry& e = decoded.entries[static_cast<std::size_t>(i)];
        const uint8_t* bundle = chunk->data.data() + e.offset;
        if (!accepted(pid, e, bundle) || relay->len + e.size > PROT_BUFFER_SIZE) {
            ++v.malformed;
            continue;
        }
        if (e.kind == PROT_ROCKET && referee_on() && match_paused()) {
            // Between two matches nobody fires: a rocket still on its way goes no further, and
            // counts as no refusal.
            continue;
        }
        const int fairness = fair_check(pid, e, now_ms);
        if (fairness == FAIR_FAR_ROCKET && hold(pid, e, bundle, now_ms)) {
            ++v.held;
            continue;
        }
        if (fairness != FAIR_ACCEPTED) {
            ++v.unfair[static_cast<std::size_t>(fairness)];
            continue;
        }
        if (e.kind == PROT_NAME) {
            // Not passed on: the server tells everybody the name it accepted.
            v.bad_names += take_name(pid, e) ? 0 : 1;
            continue;
        }
        if (e.kind == PROT_PONG) {
            // Not passed on: it times the sender's round trip.
            take_pong(pid, e.token, now_ms);
            continue;
        }
        if (e.kind == PROT_KILL_REQUEST) {
            // Not passed on: the referee tells everybody the death.
            referee_kill(pid);
            continue;
        }
        if (e.kind == PROT_UDP_DECLINE) {
            // Not passed on: the channel of its connection closes.
            close_channel(pid);
            continue;
        }
        const uint8_t* passed =
            e.kind == PROT_MESSAGE ? rename_chat(pid, &decoded.entries[static_cast<std::size_t>(i)])
                                   : bundle;
        pass_on(&decoded, i, passed, relay);
        accepted_bytes += e.size;
        if (e.kind == PROT_PLAYER) {
            judge_held(pid, relay, &v, now_ms);
        }
    }
    if (verdict != nullptr) {
        *verdict = v;
    }
    return chunk->len - accepted_bytes;
}
