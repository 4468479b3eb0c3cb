#include "net/askers.h"

#include "core/pace.h"

#include <array>

namespace {

constexpr int64_t OWN_TOLERANCE_MS = int64_t{ASKERS_INTERVAL_MS} * (ASKERS_BURST - 1);
// The total takes one address's burst at once and the rest of the ceiling spread over the
// second, so that no second holds more than the ceiling.
constexpr int64_t TOTAL_INTERVAL_US = 1000000 / (ASKERS_TOTAL_PER_SECOND - ASKERS_BURST);
constexpr int64_t TOTAL_TOLERANCE_US = TOTAL_INTERVAL_US * (ASKERS_BURST - 1);
// How many slots a new address looks at from its hash on.
constexpr int PROBES = 8;

struct asker {
    bool used;
    uint32_t address;
    pace budget;
};

struct askers_state {
    std::array<asker, ASKERS_SLOTS> slots;
    pace total;
};

askers_state askers{};

std::size_t slot_of(uint32_t address, int probe) {
    // Fibonacci hashing spreads neighbouring addresses over the table.
    const uint32_t h = address * 2654435769u;
    return (static_cast<std::size_t>(h >> 22) + static_cast<std::size_t>(probe)) % ASKERS_SLOTS;
}

// Idle long enough to have its whole burst back (it owes nothing): the slot may serve another
// address.
bool idle(const asker& a, int64_t now_ms) {
    return !a.budget.started || a.budget.next <= now_ms;
}

// Whether one more event may be taken now, without taking it.
bool allows(const pace& p, int64_t now, int64_t tolerance) {
    return !p.started || now >= p.next - tolerance;
}

// The address's slot, a new one for it, or null when every slot it may take is busy.
asker* find(uint32_t address, int64_t now_ms) {
    asker* free_one = nullptr;
    for (int probe = 0; probe < PROBES; ++probe) {
        asker& a = askers.slots[slot_of(address, probe)];
        if (a.used && a.address == address) {
            return &a;
        }
        if (free_one == nullptr && (!a.used || idle(a, now_ms))) {
            free_one = &a;
        }
    }
    if (free_one != nullptr) {
        *free_one = asker{true, address, pace{}};
    }
    return free_one;
}

} // namespace

void askers_reset() {
    askers = askers_state{};
}

bool askers_allow(uint32_t address, int64_t now_ms) {
    asker* a = find(address, now_ms);
    if (a == nullptr) {
        return false;
    }
    if (!allows(askers.total, now_ms * 1000, TOTAL_TOLERANCE_US)) {
        return false;
    }
    if (!pace_take(&a->budget, now_ms, ASKERS_INTERVAL_MS, OWN_TOLERANCE_MS)) {
        return false;
    }
    return pace_take(&askers.total, now_ms * 1000, TOTAL_INTERVAL_US, TOTAL_TOLERANCE_US);
}
