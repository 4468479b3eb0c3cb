#pragma once

// What the fuzz targets share: inputs as files, a private copy of the assets as the working
// directory, a hidden GL window for the readers that upload, and the release of the props
// an input added to the world.

#include "core/file.h"
#include "net/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A property every input must keep; a broken one is a finding like a sanitizer report. The
// message goes where the sanitizers report, which libFuzzer keeps open when it silences the
// readers' own output.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fuzz::fail(__FILE__, __LINE__, #condition);                                            \
        }                                                                                          \
    } while (false)

namespace fuzz {

// Reports a broken FUZZ_CHECK and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* file, int line, const char* condition);

// The input as a read-only stream, as the readers get their files.
file_ptr memory_file(const uint8_t* data, std::size_t size);

// Makes a private copy of the repository's assets/ (and, when given, the files of extra_dir
// laid over it) the working directory, once per process; the copy is removed at exit.
void enter_asset_copy(const char* extra_dir = nullptr);

// Writes bytes to a path relative to the working directory.
void write_file(const char* path, const uint8_t* data, std::size_t size);
void write_file(const char* path, std::string_view text);

// Opens a hidden window with a GL context and sets up the matrices the programs use; false
// (reported) without a display.
bool start_gl();

// The game's start-up in a hidden window, in a private copy of the assets: GL, the text
// system, the UI, the projectile definitions, the console commands, the renderer and the
// map "MAP_REL"; then the world is marked. Ends the process (reported) without a display.
void start_game();

// Remembers the props now in the list, and the skybox and player, as the world that every
// input starts from.
void world_mark();
// Frees every prop added since world_mark, with what only it held (GPU objects included), and
// brings the list back to the marked world.
void world_restore();

// The input as text: the bytes up to the first zero byte, at most max_length of them.
std::string text_of(const uint8_t* data, std::size_t size, std::size_t max_length);

// One read of a TCP peer whose sizes the input chooses: the byte at *at sets the size
// (1 + 17 x its value), the bytes after it go into the stream as far as one receive buffer and
// the stream's room allow. Moves *at past what it used; returns the bytes pushed, which start
// at data + *at - pushed.
std::size_t push_read(stream_in* in, const uint8_t* data, std::size_t size, std::size_t* at);

} // namespace fuzz
