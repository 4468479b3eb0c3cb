#pragma once

void oplayers_init();
void oplayers_clear();
// Team of the remote player with that pid, or -1.
int oplayers_get_team_from_pid(int pid);
