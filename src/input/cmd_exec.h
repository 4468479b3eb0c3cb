#pragma once

// Command handlers; each reads its arguments through cmd_get_arg and returns 0.
int cmd_map_write();
int cmd_map();
int cmd_q();
int cmd_retry();
int cmd_version();
int cmd_man();
int cmd_clear();
int cmd_kill();
