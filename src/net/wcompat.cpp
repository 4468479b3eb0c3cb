#include "net/wcompat.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

int wsock_init() {
    // POSIX sockets need no start-up; a write to a closed peer is kept from raising SIGPIPE
    // by sending with MSG_NOSIGNAL everywhere.
    return 0;
}

int wcompat_set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int wcompat_set_nodelay(int fd) {
    const int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0 ? -1 : 0;
}

void wcompat_close(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}
