#pragma once

// The bounded line reader shared by the data readers (cfg, conf, csv); internal to data/.

#include <cstdio>
#include <span>

enum class line_reader_status { read, overlong, end };

// Reads one line, line end included, into buffer as a terminated string. A line that does
// not fit is read to its end: the buffer keeps its first size - 1 characters and the line is
// reported overlong, so that its tail is never taken for a line of its own. end when the file
// has no more characters.
line_reader_status line_reader_read(std::FILE* file, std::span<char> buffer);
