/*
 * Keeps the virtual schedule: pace_take advances the theoretical time, and pace_room turns the
 * tolerance still unspent into a count of events.
 */
#include "core/pace.h"

#include <algorithm>

bool pace_take(pace* p, int64_t now, int64_t interval, int64_t tolerance, int64_t amount) {
    if (!p->started) {
        p->next = now;
        p->started = true;
    }
    if (now < p->next - tolerance) {
        return false;
    }
    // Example: interval 10, tolerance 30, next 100, now 80; 80 is not below 70, so it is taken and
    // next becomes 110.
    p->next = std::max(p->next, now) + interval * amount;
    return true;
}

int64_t pace_room(const pace& p, int64_t now, int64_t interval, int64_t tolerance) {
    const int64_t owed = p.started ? std::max<int64_t>(p.next - now, 0) : 0;
    return std::max<int64_t>(tolerance - owed, 0) / std::max<int64_t>(interval, 1);
}
