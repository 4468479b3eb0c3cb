#pragma once

#include "world/mapfile.h"

#include <cstdio>

// The game's maps: each placement of a map file becomes a prop of the list, through the loader
// (reading the file alone needs no GL: world/mapfile.h). The position a statement leaves is
// shared by every statement of this map or of any map read before, the console's included.

// Loads the map named in the maps index; 0, or -1.
int map2_load(const char* name);
// Receives each statement of a map file (without its ';') and the line it ends on.
using map2_statement_fn = mapfile_statement_fn;
// The loader's tokenizer: hands on each statement as map2_load reads it (overlong: reported).
void map2_tokenize(std::FILE* f, map2_statement_fn on_statement, void* context);
// Interprets one statement (without its ';'); line is used in messages.
void map_interpret(const char* statement, int line, int column);
// Path of the map file loaded last ("" before any).
const char* map_get_path();
