#pragma once

// One TCP byte stream of the game: incoming bytes are cut back into the bundles the peer
// sent, whatever the read boundaries, and outgoing bytes that the socket cannot take at once
// wait in a bounded queue instead of stalling the frame loop.

#include "net/prot.h"

#include <array>
#include <cstdint>

// Room for a full read on top of the longest bundle still waiting for its end.
constexpr int STREAM_IN_CAPACITY = PROT_BUFFER_SIZE + 2 * PROT_MAX_BUNDLE_SIZE;
// About a second of everything a full server relays to one client.
constexpr int STREAM_OUT_CAPACITY = 64 * 1024;

// Results of stream_receive, stream_send and stream_flush.
constexpr int STREAM_OK = 0;
constexpr int STREAM_CLOSED = -1;   // the peer closed the connection in order
constexpr int STREAM_BROKEN = -2;   // reset or another socket error; errno tells which
constexpr int STREAM_OVERFLOW = -3; // the peer does not read what it is sent

struct stream_in {
    std::array<uint8_t, STREAM_IN_CAPACITY> data;
    int len;
};

struct stream_out {
    std::array<uint8_t, STREAM_OUT_CAPACITY> data;
    int head; // first byte not yet sent
    int len;  // bytes queued from head on
};

void stream_in_clear(stream_in* in);
void stream_out_clear(stream_out* out);
// Appends bytes as if they had been received; 0, or -1 when they do not fit.
int stream_in_push(stream_in* in, const uint8_t* bytes, int n);
// Drops the first n bytes (all of them when fewer are there).
void stream_in_take(stream_in* in, int n);
// Moves the next run of bytes that holds no bundle still waiting for its end into chunk
// (at most PROT_BUFFER_SIZE bytes and fewer than PROT_MAX_BUNDLES bundles). 1 when it did,
// 0 when what is left waits for more bytes.
int stream_in_next(stream_in* in, prot_buffer* chunk);
// One non-blocking receive into in, of at most at_most bytes when that is not negative (with
// 0, nothing is read): bytes read (> 0), 0 when nothing is there yet, or STREAM_CLOSED /
// STREAM_BROKEN.
int stream_receive(int fd, stream_in* in, int at_most = -1);
// Sends the bytes after those already queued; what the socket does not take now is queued.
// STREAM_OK, STREAM_BROKEN, or STREAM_OVERFLOW when the queue would pass its bound (nothing
// of these bytes is queued then).
int stream_send(int fd, stream_out* out, const uint8_t* bytes, int n);
// Queues the bytes behind what is queued, to go with the next flush. STREAM_OK, or
// STREAM_OVERFLOW when the queue would pass its bound (nothing is queued then).
int stream_queue(stream_out* out, const uint8_t* bytes, int n);
// Sends what is queued, as far as the socket takes it. STREAM_OK or STREAM_BROKEN.
int stream_flush(int fd, stream_out* out);
