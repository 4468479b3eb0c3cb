#include "net/clt.h"

#include "core/io.h"
#include "core/states.h"
#include "net/oplayers.h"

#include <array>
#include <cstdio>

// The player-level side of the network role: identity, name and the outgoing bundles.
// The TCP transport is not part of this build yet: connecting reports that, and with no
// connection there is nothing to send or receive.

namespace {

int pid = -1;
int team = -1;
std::array<char, 16> ip{};
std::array<char, 16> port{};

} // namespace

int clt_initialise() {
    return 0;
}

int clt_connect(const char* address, const char* port_text) {
    std::snprintf(ip.data(), ip.size(), "%s", address);
    std::snprintf(port.data(), port.size(), "%s", port_text);
    prnte("Error: could not connect to %s:%s: networking is not available in this build\n",
          ip.data(), port.data());
    return 0;
}

int clt_reconnect() {
    if (!extern_is_client) {
        prnte("You must be a client to use this command.\n");
        return -1;
    }
    oplayers_clear();
    // clt_connect keeps its arguments in ip and port: hand it copies.
    std::array<char, 16> last_ip = ip;
    std::array<char, 16> last_port = port;
    clt_connect(last_ip.data(), last_port.data());
    return 0;
}

void clt_out_player(vec3, quat) {}

void clt_out_rocket(const proj*) {}

void clt_send_message(const char*) {}

int clt_listen() {
    return 0;
}

void clt_set_pid(int new_pid) {
    pid = new_pid;
}
int clt_get_pid() {
    return pid;
}
void clt_set_team(int new_team) {
    team = new_team;
}
int clt_get_team() {
    return team;
}

// The name lives with the printers, which put it in front of every chat line.
void clt_set_name(const char* new_name) {
    io_set_name(new_name);
}

const char* clt_get_name() {
    return io_get_name();
}
