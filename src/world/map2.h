#pragma once

#include <cstdio>

// Loads the map named in the maps index; 0, or -1.
int map2_load(const char* name);
// Receives each statement of a map file (without its ';') and the line it ends on.
using map2_statement_fn = void (*)(const char* statement, int line, void* context);
// The loader's tokenizer: hands on each statement as map2_load reads it (overlong: reported).
void map2_tokenize(std::FILE* f, map2_statement_fn on_statement, void* context);
// Interprets one statement (without its ';'); line is used in messages.
void map_interpret(const char* statement, int line, int column);
// Path of the map file loaded last ("" before any).
const char* map_get_path();
