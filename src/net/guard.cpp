/*
 * Keeps per-address state for a server in a fixed table of 256 entries. An address's entry is
 * found by its text, or made by taking over the least valuable entry: free first, then idle with
 * nothing held back, then idle with lines held back, then cooling, the oldest last_seen breaking
 * ties, and never one with open connections. guard_admit checks the cool-down, then spends a
 * connect token, then applies the per-address cap, counting each admitted connection until
 * guard_left. guard_left also stores the byte budget that guard_budget_of hands to the next
 * connection within the cool-down. guard_line and guard_flush_lines bound log lines per address
 * and kind through ratelog.
 */
#include "net/guard.h"

#include "core/pace.h"
#include "core/ratelog.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

struct address_entry {
    std::array<char, GUARD_ADDRESS_MAX + 1> address; // "" while the entry is free
    int64_t last_seen_ms;
    pace connects; // new connections, in milliseconds
    int64_t cooling_until_ms;
    // Raised by guard_admit and lowered by guard_left; an entry with any held connection is never
    // taken over.
    int held; // connections open now
    int64_t budget_whole_at_us;
    int64_t budget_kept_ms; // when the budget above was left
    std::array<ratelog, GUARD_LINE_KINDS> lines;
    // The tag of the latest guard_line call for each kind, reported when its held lines are
    // flushed.
    std::array<int, GUARD_LINE_KINDS> tags;
};

struct guard_state {
    guard_limits limits;
    std::array<address_entry, GUARD_ADDRESSES> entries;
};

guard_state guard{GUARD_DEFAULT_LIMITS, {}};

bool same(const address_entry& e, const char* address) {
    // A free entry never matches, not even an empty address.
    return e.address[0] != '\0' && std::strncmp(e.address.data(), address, e.address.size()) == 0;
}

bool holds_lines(const address_entry& e) {
    for (const ratelog& r : e.lines) {
        if (r.held > 0) {
            return true;
        }
    }
    return false;
}

// How much an entry is worth keeping: free entries first, then idle ones with nothing to
// tell, then idle ones; entries with open connections are never given up.
int keep_rank(const address_entry& e, int64_t now_ms) {
    if (e.address[0] == '\0') {
        return 0;
    }
    if (e.held > 0) {
        return 4;
    }
    if (e.cooling_until_ms > now_ms) {
        return 3;
    }
    return holds_lines(e) ? 2 : 1;
}

address_entry* find(const char* address) {
    for (address_entry& e : guard.entries) {
        if (same(e, address)) {
            return &e;
        }
    }
    return nullptr;
}

// The entry of an address, made when it is new; null only when every entry holds open
// connections.
address_entry* entry_of(const char* address, int64_t now_ms) {
    address_entry* e = find(address);
    if (e == nullptr) {
        address_entry* best = nullptr;
        for (address_entry& candidate : guard.entries) {
            const int rank = keep_rank(candidate, now_ms);
            // Rank 4, open connections, is never a candidate; among equal ranks the entry seen
            // longest ago is taken.
            if (rank < 4 && (best == nullptr || rank < keep_rank(*best, now_ms) ||
                             (rank == keep_rank(*best, now_ms) &&
                              candidate.last_seen_ms < best->last_seen_ms))) {
                best = &candidate;
            }
        }
        if (best == nullptr) {
            return nullptr;
        }
        *best = address_entry{};
        std::snprintf(best->address.data(), best->address.size(), "%s", address);
        e = best;
    }
    // Every lookup through here refreshes last_seen, so any activity keeps an address from being
    // taken over.
    e->last_seen_ms = now_ms;
    return e;
}

bool take_connect_token(address_entry* e, int64_t now_ms) {
    const guard_limits& l = guard.limits;
    // A rate of 0 or less turns the connect limit off.
    if (l.connects_per_second <= 0) {
        return true;
    }
    // With the defaults, 5 a second gives an interval of 200 ms, and a burst of 30 gives a
    // tolerance of 29 * 200 = 5800 ms for pace_take.
    const int64_t interval = 1000 / l.connects_per_second;
    const int64_t tolerance = interval * (l.connect_burst > 1 ? l.connect_burst - 1 : 0);
    return pace_take(&e->connects, now_ms, interval, tolerance);
}

} // namespace

void guard_set_limits(const guard_limits& limits) {
    guard.limits = limits;
}

const guard_limits& guard_get_limits() {
    return guard.limits;
}

void guard_reset() {
    guard.entries.fill(address_entry{});
}

int guard_admit(const char* address, int64_t now_ms) {
    address_entry* e = entry_of(address, now_ms);
    if (e == nullptr) {
        // When every entry holds connections, the connection is admitted but not counted, and its
        // later guard_left finds no entry.
        return GUARD_ADMITTED;
    }
    // A cooling address is turned away before a token is spent.
    if (e->cooling_until_ms > now_ms) {
        return GUARD_COOLING;
    }
    // A connection refused for any reason still spends a token: a flood of connects is one.
    if (!take_connect_token(e, now_ms)) {
        return GUARD_TOO_FAST;
    }
    // A cap of 0 means no cap; by this point the token has already been spent.
    if (guard.limits.max_per_address > 0 && e->held >= guard.limits.max_per_address) {
        return GUARD_TOO_MANY;
    }
    ++e->held;
    return GUARD_ADMITTED;
}

const char* guard_refusal_text(int verdict) {
    switch (verdict) {
    case GUARD_TOO_FAST:
        return "it opens connections too fast";
    case GUARD_COOLING:
        return "it was closed for flooding a moment ago";
    case GUARD_TOO_MANY:
        return "it holds as many connections as one address may";
    default:
        return "it is not welcome";
    }
}

void guard_left(const char* address, int64_t now_ms, int64_t budget_whole_at_us) {
    // find rather than entry_of, so an address that was never tracked or was taken over is left
    // alone.
    address_entry* e = find(address);
    if (e == nullptr) {
        return;
    }
    // held never drops below 0, even on a guard_left that has no matching admit.
    if (e->held > 0) {
        --e->held;
    }
    e->last_seen_ms = now_ms;
    e->budget_whole_at_us = budget_whole_at_us;
    e->budget_kept_ms = now_ms;
}

int64_t guard_budget_of(const char* address, int64_t now_ms) {
    const address_entry* e = find(address);
    // A budget left more than cooldown_ms ago is forgotten, and the new connection starts whole.
    if (e == nullptr || now_ms - e->budget_kept_ms > guard.limits.cooldown_ms) {
        return 0;
    }
    return e->budget_whole_at_us;
}

void guard_flooded(const char* address, int64_t now_ms) {
    address_entry* e = entry_of(address, now_ms);
    // A null entry, when every entry holds connections, means no cool-down is recorded.
    if (e != nullptr) {
        e->cooling_until_ms = now_ms + guard.limits.cooldown_ms;
    }
}

bool guard_line(const char* address, int kind, int64_t now_ms, int64_t count, int tag,
                int64_t* held) {
    *held = 0;
    // A kind out of range is never told, and held stays 0.
    if (kind < 0 || kind >= GUARD_LINE_KINDS) {
        return false;
    }
    address_entry* e = entry_of(address, now_ms);
    if (e == nullptr) {
        // With no entry to count against, every line is told.
        return true; // untracked: told as it comes
    }
    e->tags[static_cast<std::size_t>(kind)] = tag;
    return ratelog_take(&e->lines[static_cast<std::size_t>(kind)], now_ms, count, held);
}

void guard_flush_lines(int64_t now_ms, bool force, guard_tell tell) {
    for (address_entry& e : guard.entries) {
        // Free entries are skipped; each used entry checks all 32 kinds on every flush.
        if (e.address[0] == '\0') {
            continue;
        }
        for (int kind = 0; kind < GUARD_LINE_KINDS; ++kind) {
            const auto k = static_cast<std::size_t>(kind);
            const int64_t held = ratelog_flush(&e.lines[k], now_ms, force);
            if (held > 0) {
                tell(e.address.data(), kind, held, e.tags[k]);
            }
        }
    }
}
