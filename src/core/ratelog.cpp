/*
 * Keeps the counts behind rate-limited log lines. ratelog_take decides whether a line is due and
 * how much it reports, ratelog_flush reports leftovers on their own, ratelog_suffix formats the
 * count, and streak_note counts consecutive seconds.
 */
#include "core/ratelog.h"

#include <cstdio>

bool ratelog_take(ratelog* r, int64_t now_ms, int64_t count, int64_t* held) {
    if (count <= 0) {
        *held = 0;
        return false;
    }
    if (r->printed && now_ms - r->last_ms < RATELOG_INTERVAL_MS) {
        r->held += count;
        *held = 0;
        return false;
    }
    // One occurrence is the line itself; the rest of this batch and what was held are told.
    *held = r->held + count - 1;
    r->held = 0;
    r->last_ms = now_ms;
    r->printed = true;
    return true;
}

int64_t ratelog_flush(ratelog* r, int64_t now_ms, bool force) {
    if (r->held == 0 || (!force && now_ms - r->last_ms < RATELOG_INTERVAL_MS)) {
        return 0;
    }
    const int64_t told = r->held;
    r->held = 0;
    r->last_ms = now_ms;
    return told;
}

void ratelog_suffix(int64_t held, char* out, std::size_t size) {
    if (size == 0) {
        return;
    }
    out[0] = '\0';
    if (held <= 0) {
        return;
    }
    // Groups of three digits from the right, separated by commas.
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(held));
    char grouped[32];
    int g = 0;
    for (int i = 0; i < n; ++i) {
        // Example: 262143 has n = 6, so a comma goes before index 3, giving 262,143; 1234567 gives
        // 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) {
            grouped[g++] = ',';
        }
        grouped[g++] = digits[i];
    }
    grouped[g] = '\0';
    std::snprintf(out, size, " (and %s more)", grouped);
}

int streak_note(streak* s, int64_t now_ms) {
    const int64_t second = now_ms / 1000;
    if (second == s->second && s->in_a_row > 0) {
        return s->in_a_row;
    }
    // Only the second right after the last one lengthens the run; any gap, or a clock going back,
    // starts again at 1.
    s->in_a_row = second == s->second + 1 ? s->in_a_row + 1 : 1;
    s->second = second;
    return s->in_a_row;
}
