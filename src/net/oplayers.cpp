#include "net/oplayers.h"

// No remote players are known while the network transport is not part of this build.

void oplayers_init() {}

void oplayers_clear() {}

int oplayers_get_team_from_pid(int) {
    return -1;
}
