#pragma once

#include <cstdint>

// The console's server list: "servers" asks the network, the list shows a second later in the
// chat area, and "connect" joins one of it, or any server by its address.

// Asks every server of the local network and of this machine.
void browse_ask();
// Once a tick: shows the list when the wait is over.
void browse_tick(int64_t now_ms);
// "N" joins the Nth server of the last list; "HOST [PORT]" the server there (port 7777 when
// none is given).
void browse_connect(const char* words);
