/*
 * Points the standard descriptors at /dev/null and back. quiet_begin duplicates each chosen
 * descriptor before redirecting it, and quiet_end puts the duplicates back and closes them, so the
 * two calls go in pairs.
 */
#include "core/quiet.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Points fd at to; the descriptor fd had, or -1 when it is left as it was.
int swap_to(int fd, int to) {
    const int saved = dup(fd);
    if (saved >= 0 && dup2(to, fd) < 0) {
        close(saved);
        return -1;
    }
    return saved;
}

void restore(int fd, int saved) {
    if (saved >= 0) {
        dup2(saved, fd);
        close(saved);
    }
}

} // namespace

quiet_streams quiet_begin(bool out, bool err) {
    // Text already buffered in the C streams is written out now, so it reaches the real output
    // instead of /dev/null.
    std::fflush(stdout);
    std::fflush(stderr);
    quiet_streams q{-1, -1};
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0) {
        return q;
    }
    if (out) {
        q.saved_out = swap_to(STDOUT_FILENO, null);
    }
    if (err) {
        q.saved_err = swap_to(STDERR_FILENO, null);
    }
    close(null);
    return q;
}

void quiet_end(quiet_streams* q) {
    std::fflush(stdout);
    std::fflush(stderr);
    restore(STDOUT_FILENO, q->saved_out);
    restore(STDERR_FILENO, q->saved_err);
    *q = quiet_streams{-1, -1};
}
