#pragma once

// Files owned by their readers, and whole-file reads (shader sources, OBJ models).

#include <cstdio>
#include <memory>
#include <string>

// Closes a file when its owner goes, on every path out of a reader.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Reads the whole file at path into text; false, with text empty, when it cannot be opened.
// Reading to the end rather than trusting a seek keeps text the size of what was read.
bool file_read_text(const char* path, std::string* text);
