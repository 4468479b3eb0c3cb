#include "net/stream.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

constexpr int WORD = 4;
// Bundles per chunk handed to the decoder: one fewer than it takes, since it complains on
// reaching its limit even when nothing follows.
constexpr int CHUNK_BUNDLES = PROT_MAX_BUNDLES - 1;

int32_t word_at(const stream_in* in, int w) {
    return prot_read_word(in->data.data(), w);
}

// How many leading bytes can be decoded now exactly as they would be if the bytes still to
// come were already here. The walk is the decoder's own: a start mark opens a bundle that an
// end mark closes, and another start mark first makes it incomplete.
int cut_point(const stream_in* in) {
    const int region = in->len < PROT_BUFFER_SIZE ? in->len : PROT_BUFFER_SIZE;
    const int words = region / WORD;
    int whole = 0;
    int w = 0;
    while (true) {
        while (w < words && word_at(in, w) != PROT_START_MARK) {
            ++w;
        }
        if (w >= words) {
            return words * WORD;
        }
        int end = w + 1;
        while (end < words && word_at(in, end) != PROT_END_MARK &&
               word_at(in, end) != PROT_START_MARK) {
            ++end;
        }
        if (end < words && word_at(in, end) == PROT_END_MARK) {
            ++whole;
            if (whole == CHUNK_BUNDLES) {
                return (end + 1) * WORD;
            }
            ++w;
            continue;
        }
        if (end < words) {
            ++w; // cut short by another start mark: incomplete for good
            continue;
        }
        // Runs to the end of what is here: wait for the rest, unless no honest bundle is
        // that long, or the chunk limit rather than the data ended the walk.
        const int span = in->len - w * WORD;
        if (span <= PROT_MAX_BUNDLE_SIZE || (region < in->len && w > 0)) {
            return w * WORD;
        }
        return words * WORD;
    }
}

} // namespace

void stream_in_clear(stream_in* in) {
    in->len = 0;
}

void stream_out_clear(stream_out* out) {
    out->head = 0;
    out->len = 0;
}

int stream_in_push(stream_in* in, const uint8_t* bytes, int n) {
    if (n < 0 || n > STREAM_IN_CAPACITY - in->len) {
        return -1;
    }
    std::memcpy(in->data.data() + in->len, bytes, static_cast<std::size_t>(n));
    in->len += n;
    return 0;
}

void stream_in_take(stream_in* in, int n) {
    if (n <= 0) {
        return;
    }
    if (n > in->len) {
        n = in->len;
    }
    in->len -= n;
    std::memmove(in->data.data(), in->data.data() + n, static_cast<std::size_t>(in->len));
}

int stream_in_next(stream_in* in, prot_buffer* chunk) {
    const int cut = cut_point(in);
    if (cut <= 0) {
        return 0;
    }
    std::memcpy(chunk->data.data(), in->data.data(), static_cast<std::size_t>(cut));
    chunk->len = cut;
    in->len -= cut;
    std::memmove(in->data.data(), in->data.data() + cut, static_cast<std::size_t>(in->len));
    return 1;
}

int stream_receive(int fd, stream_in* in, int at_most) {
    int room = STREAM_IN_CAPACITY - in->len;
    if (room > PROT_BUFFER_SIZE) {
        room = PROT_BUFFER_SIZE;
    }
    if (at_most >= 0 && room > at_most) {
        room = at_most;
    }
    if (room <= 0) {
        return 0; // the caller drains the stream first
    }
    while (true) {
        const ssize_t n = recv(fd, in->data.data() + in->len, static_cast<std::size_t>(room), 0);
        if (n > 0) {
            in->len += static_cast<int>(n);
            return static_cast<int>(n);
        }
        if (n == 0) {
            return STREAM_CLOSED;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        // A reset that comes after the peer ended its side (Linux then reports EPIPE): the
        // peer left in order and only its last goodbye was cut.
        if (errno == EPIPE) {
            return STREAM_CLOSED;
        }
        return STREAM_BROKEN;
    }
}

int stream_flush(int fd, stream_out* out) {
    while (out->len > 0) {
        const ssize_t n = send(fd, out->data.data() + out->head, static_cast<std::size_t>(out->len),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out->head += static_cast<int>(n);
            out->len -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return STREAM_OK;
        }
        return STREAM_BROKEN;
    }
    out->head = 0;
    return STREAM_OK;
}

int stream_send(int fd, stream_out* out, const uint8_t* bytes, int n) {
    // Bytes go out in order: nothing new passes what is still queued.
    if (stream_flush(fd, out) != STREAM_OK) {
        return STREAM_BROKEN;
    }
    int sent = 0;
    while (out->len == 0 && sent < n) {
        const ssize_t k =
            send(fd, bytes + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            sent += static_cast<int>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        return STREAM_BROKEN;
    }
    return stream_queue(out, bytes + sent, n - sent);
}

int stream_queue(stream_out* out, const uint8_t* bytes, int n) {
    if (n <= 0) {
        return STREAM_OK;
    }
    if (n > STREAM_OUT_CAPACITY - out->len) {
        return STREAM_OVERFLOW;
    }
    if (out->head + out->len + n > STREAM_OUT_CAPACITY) {
        std::memmove(out->data.data(), out->data.data() + out->head,
                     static_cast<std::size_t>(out->len));
        out->head = 0;
    }
    std::memcpy(out->data.data() + out->head + out->len, bytes, static_cast<std::size_t>(n));
    out->len += n;
    return STREAM_OK;
}
