#pragma once

// Whole-file reads for the resource loaders (shader sources, OBJ models).

#include <string>

// Reads the whole file at path into text; false, with text empty, when it cannot be opened.
// Reading to the end rather than trusting a seek keeps text the size of what was read.
bool file_read_text(const char* path, std::string* text);
