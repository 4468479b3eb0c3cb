#include "net/srv.h"

#include "core/io.h"

// The server's sockets are not part of this build yet: creating one reports that.

int srv_create(const char* port) {
    prnte("Error: could not listen on port %s: networking is not available in this build\n", port);
    return -1;
}

void srv_listen() {}
