#pragma once

// The game's loaders print what they do ("loading the obj file...", "float count: 36") on
// standard output and their errors on standard error. A benchmark loads the game's files under
// quiet_stdio_begin and quiet_stdio_end, before Google Benchmark prints its table, so that the
// table stays whole. Both streams are silenced at the descriptors, which the printers of
// core/io.h and the loaders' own printf calls share.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The descriptors standard output and standard error had before quiet_stdio_begin (-1: the
// stream was left as it was).
struct quiet_stdio {
    int saved_out;
    int saved_err;
};

inline int quiet_stdio_swap(int fd, int to) {
    const int saved = dup(fd);
    if (saved >= 0 && dup2(to, fd) < 0) {
        close(saved);
        return -1;
    }
    return saved;
}

// Points standard output and standard error at /dev/null.
inline quiet_stdio quiet_stdio_begin() {
    std::fflush(stdout);
    std::fflush(stderr);
    quiet_stdio q{-1, -1};
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0) {
        return q;
    }
    q.saved_out = quiet_stdio_swap(STDOUT_FILENO, null);
    q.saved_err = quiet_stdio_swap(STDERR_FILENO, null);
    close(null);
    return q;
}

// Gives both streams back.
inline void quiet_stdio_end(quiet_stdio* q) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (q->saved_out >= 0) {
        dup2(q->saved_out, STDOUT_FILENO);
        close(q->saved_out);
    }
    if (q->saved_err >= 0) {
        dup2(q->saved_err, STDERR_FILENO);
        close(q->saved_err);
    }
    *q = quiet_stdio{-1, -1};
}
