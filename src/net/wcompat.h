#pragma once

// The platform's socket layer: its start-up and the options every connection of the game
// gets.

// Starts the socket layer; 0, or -1 (reported). Nothing to start on POSIX systems.
int wsock_init();
// Why getaddrinfo failed with rc, in the resolver's words (the system's for EAI_SYSTEM); to be
// asked at once, before errno changes.
const char* wcompat_resolve_reason(int rc);
// Non-blocking mode, so that no socket call can stall the frame loop. 0 or -1.
int wcompat_set_nonblocking(int fd);
// Small bundles leave at once instead of waiting to be merged with later ones. 0 or -1.
int wcompat_set_nodelay(int fd);
// Closes the socket if it is one (fd >= 0).
void wcompat_close(int fd);
// Ends connections in order: sends the end of each stream, then reads and drops what each
// peer still sends until it ends its side too, for at most linger_ms, and closes them all. A
// peer then sees a departure, not a reset. Negative fds are skipped.
void wcompat_leave_all(const int* fds, int count, int linger_ms);
void wcompat_leave(int fd, int linger_ms);

// Owns a socket until it is released: set-up paths that fail half-way close it on return.
struct wcompat_socket {
    int fd = -1;
    wcompat_socket() = default;
    explicit wcompat_socket(int f) : fd(f) {}
    wcompat_socket(const wcompat_socket&) = delete;
    wcompat_socket& operator=(const wcompat_socket&) = delete;
    ~wcompat_socket() { wcompat_close(fd); }
    // Gives up ownership and returns the socket.
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};
