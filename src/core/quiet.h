#pragma once

// Silences standard output and/or standard error for a while, at the descriptors, so that what
// libraries and loaders print with their own printf calls is silenced as well: a benchmark's
// set-up before its table, the sound libraries' complaints while a device is looked for.

// The descriptors the streams had before quiet_begin (-1: the stream was left as it was).
struct quiet_streams {
    int saved_out;
    int saved_err;
};

// Points the chosen streams at /dev/null.
quiet_streams quiet_begin(bool out, bool err);
// Gives them back.
void quiet_end(quiet_streams* q);
