#pragma once

#include "core/tick.h"
#include "net/prot.h"
#include "rules/rules.h"

#include <cstdint>

// What no honest game can send, refused by every server: rockets that do not start where
// their shooter is or come faster than the game fires them, and more states, chat lines or
// bytes than a player produces. The bounds leave room for a link that bunches bundles (up to
// 250 ms late, then together; a rocket a resent segment late) and for a client catching up
// after a stall (the tick's 250 ms).

// Every kind of refusal, counted per connection.
constexpr int FAIR_ACCEPTED = -1;
constexpr int FAIR_FAR_ROCKET = 0;   // a rocket that starts away from its shooter's eye
constexpr int FAIR_ROCKET_RATE = 1;  // rockets faster than one every 500 ms
constexpr int FAIR_STATE_BUDGET = 2; // more states than one a tick, beyond the burst
constexpr int FAIR_CHAT_BUDGET = 3;  // chat faster than a person types
constexpr int FAIR_NAME_BUDGET = 4;  // renames faster than a person does
constexpr int FAIR_SERVERS_ONLY = 5; // a bundle only a server sends, or of no kind at all
constexpr int FAIR_KILL_BUDGET = 6;  // asks for its own death faster than a person types
constexpr int FAIR_PONG_BUDGET = 7;  // answers more pings than a server sends
constexpr int FAIR_KINDS = 8;

// A rocket starts at its shooter's position plus RULES_ROCKET_HEIGHT; the shooter moved at most
// one tick since the state the server knows (the fastest honest movement, a rocket jump and a
// fall at the terminal speed of 2.95 a tick included, stays under 4 units a tick).
constexpr float FAIR_MAX_STEP = 4.0f;
// A rocket may start at the eye of any state its shooter sent in this long: states and rockets
// may travel by different paths, and a rocket held back by a lost segment arrives after newer
// states. The history holds every state of that time, at the budget's burst.
constexpr int FAIR_HISTORY_MS = 500;
constexpr int FAIR_HISTORY_STATES = 64;
// The game's rule, and how late a bunched rocket may be: a lost segment is resent after at
// least 200 ms (TCP's shortest retransmission time) plus the way there, so on a link of 100 ms
// a rocket of an honest player comes up to about 350 ms late and the next on time. A whole
// interval of slack covers that; it lets two rockets through at once, never more than one
// every 500 ms over time.
constexpr int FAIR_LATE_MS = 500;
// States: one a tick, with a burst for a client catching up after a stall and a link that
// bunches: (250 + 250) / 16 ms.
constexpr int FAIR_STATE_INTERVAL_MS = TICK_MS;
constexpr int FAIR_STATE_BURST = 32;
// Names: one a second, four at once.
constexpr int FAIR_NAME_INTERVAL_MS = 1000;
constexpr int FAIR_NAME_BURST = 4;
// Requests for one's own death: one a second, four at once.
constexpr int FAIR_KILL_INTERVAL_MS = 1000;
constexpr int FAIR_KILL_BURST = 4;
// Answers to pings: a server pings once a second; four a second, eight at once, leave room for
// a link that bunches them.
constexpr int FAIR_PONG_INTERVAL_MS = 250;
constexpr int FAIR_PONG_BURST = 8;
// Chat: four lines a second, eight at once.
constexpr int FAIR_CHAT_INTERVAL_MS = 250;
constexpr int FAIR_CHAT_BURST = 8;
// Bytes have a budget of their own, kept where they are read (srvgate).
// A connection over its budget in this many seconds in a row is closed.
constexpr int FAIR_PATIENCE_SECONDS = 5;

// The budgets, as data: the defaults are the constants above. Tests of the send queues, whose
// volume is not a player's, widen them.
struct fair_rules {
    int state_interval_ms;
    int state_burst;
};
constexpr fair_rules FAIR_DEFAULT_RULES{FAIR_STATE_INTERVAL_MS, FAIR_STATE_BURST};
void fair_set_rules(const fair_rules& rules);

// Forgets everything of pid: a new player has no state and so no rockets yet.
void fair_reset(int pid);
// The verdict on a well-formed bundle of the player pid at now_ms (a steady clock):
// FAIR_ACCEPTED or the kind of refusal. An accepted state becomes the player's known place.
int fair_check(int pid, const prot_entry& e, int64_t now_ms);
// Notes a refusal; true once the player has been over its budget in FAIR_PATIENCE_SECONDS
// seconds in a row.
bool fair_note_refusal(int pid, int64_t now_ms);
