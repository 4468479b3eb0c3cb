#pragma once

#include <cstdint>

// A rate with a tolerance, as virtual scheduling: the theoretical time of the next allowed
// event moves on by the interval with each one taken; an event earlier than that time less
// the tolerance is refused. Times in any one unit (milliseconds, microseconds).

struct pace {
    int64_t next; // the theoretical time of the next event
    bool started; // false: the first event sets the clock going
};

// Takes amount events at now; false (nothing taken) when they come too early.
bool pace_take(pace* p, int64_t now, int64_t interval, int64_t tolerance, int64_t amount = 1);
// How many events may be taken at now, at once.
int64_t pace_room(const pace& p, int64_t now, int64_t interval, int64_t tolerance);
