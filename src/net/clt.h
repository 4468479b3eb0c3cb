#pragma once

#include "core/io.h"
#include "math/quat.h"
#include "math/vec3.h"

struct proj;

constexpr int CLT_NAME_MAX = IO_NAME_MAX;

int clt_initialise();
// Connects to the server; 0 whatever the outcome (failures are reported).
int clt_connect(const char* address, const char* port);
int clt_reconnect();
void clt_out_player(vec3 position, quat rotation);
void clt_out_rocket(const proj* p);
void clt_send_message(const char* text);
int clt_listen();
void clt_set_pid(int pid);
int clt_get_pid();
void clt_set_team(int team);
int clt_get_team();
// Copies at most 20 characters.
void clt_set_name(const char* name);
const char* clt_get_name();
