#pragma once

#include "input/cmd.h"

// The console's commands with their manuals.
const cmd_table& cmd_exec_commands();
// Command handlers; each reads its arguments through cmd_get_arg and returns 0.
int cmd_map_write();
int cmd_map();
int cmd_q();
int cmd_retry();
int cmd_version();
int cmd_man();
int cmd_clear();
int cmd_kill();
int cmd_servers();
int cmd_connect();
int cmd_addbot();
int cmd_removebot();
