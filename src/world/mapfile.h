#pragma once

// Reading map files without placing anything: the maps index, the tokenizer and the
// statements. The game places what a map holds through the loader (world/map2.h); the level
// (world/level.h) builds the rules' world from it without GL.

#include "math/vec3.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

// A statement holds at most 1023 characters after normalisation, a word at most 63.
constexpr std::size_t MAPFILE_STATEMENT_SIZE = 1024;
constexpr std::size_t MAPFILE_WORD_SIZE = 64;
// A map path holds at most MAPFILE_PATH_MAX_LENGTH characters, so that the writer's temporary
// name (the path followed by ".tmp") always fits in MAPFILE_PATH_SIZE bytes.
constexpr std::size_t MAPFILE_PATH_SIZE = 512;
constexpr std::size_t MAPFILE_PATH_MAX_LENGTH = 503;

using mapfile_path = std::array<char, MAPFILE_PATH_SIZE>;

// What a statement leaves to the statements after it: the position a statement without "pos"
// places at, and the rotation (read, but no statement rotates a prop).
struct mapfile_cursor {
    vec3 pos;
    vec3 rot;
};

// A statement that places a prop.
struct mapfile_placement {
    int type; // PROP_TYPE_MAP_PROP ("prop"), PROP_TYPE_SKYBOX or PROP_TYPE_PLAYER
    std::array<char, MAPFILE_WORD_SIZE> name;
    vec3 position;
};

// What mapfile_parse made of a statement.
constexpr int MAPFILE_MALFORMED = -1; // reported on the console
constexpr int MAPFILE_NOTHING = 0;    // a light, which places nothing
constexpr int MAPFILE_PLACES = 1;

// Receives each statement of a map file (without its ';') and the line it ends on.
using mapfile_statement_fn = void (*)(const char* statement, int line, void* context);
// Receives each placement of a map file, in the file's order.
using mapfile_placement_fn = void (*)(const mapfile_placement& placement, void* context);

// Where a map of the pack at path (e.g. "assets/maps/rel.map") is saved when the player saves
// it: the maps folder of the user's data ($XDG_DATA_HOME/travik/maps/rel.map), so that the
// pack, read-only once installed, is never written; the reader takes that copy first. Empty
// when the user's data folder is unknown.
std::string mapfile_saved_path(const char* path);
// Writes the path the maps index gives the map name into path. 0, or -1 when the index has no
// row for it or no usable path (reported).
int mapfile_find(const char* name, mapfile_path* path);
// Reads the map file at path (name is the map's, for the console), moving cursor statement by
// statement and handing on every placement. 0, or -1 when the file cannot be opened (reported).
int mapfile_read(const char* name, const char* path, mapfile_cursor* cursor,
                 mapfile_placement_fn on_placement, void* context);
// Hands on each statement of f, normalised: comments removed, line feeds and tabs made spaces,
// runs of spaces made one, carriage returns and commas dropped. An overlong statement is
// reported instead.
void mapfile_tokenize(std::FILE* f, mapfile_statement_fn on_statement, void* context);
// Parses one statement (line is for messages). The cursor takes the statement's "pos" and
// "rot" as they are read, even in a statement that is rejected afterwards.
int mapfile_parse(const char* statement, int line, mapfile_cursor* cursor, mapfile_placement* out);
