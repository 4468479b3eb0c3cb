#pragma once

#include <cstdint>

// Who may be answered a status query now: each source address a burst and then a steady rate,
// and all of them together a ceiling, so that a flood of requests with forged sources (which
// the answers would hit) costs little and amplifies nothing.

constexpr int ASKERS_BURST = 10;
constexpr int ASKERS_INTERVAL_MS = 500; // 2 a second
constexpr int ASKERS_TOTAL_PER_SECOND = 200;
// Addresses remembered at once; an address idle long enough to have its whole burst back
// gives its place to a new one, and a new one finds no place while all are busy.
constexpr int ASKERS_SLOTS = 1024;

// Forgets every address and the total.
void askers_reset();
// Takes one answer for the IPv4 address (host order) at now_ms; false when its own budget or
// the total is spent.
bool askers_allow(uint32_t address, int64_t now_ms);
