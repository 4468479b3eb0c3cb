#pragma once

// Loads the map named in the maps index; 0, or -1.
int map2_load(const char* name);
// Interprets one statement (without its ';'); line is used in messages.
void map_interpret(const char* statement, int line, int column);
// Path of the map file loaded last ("" before any).
const char* map_get_path();
