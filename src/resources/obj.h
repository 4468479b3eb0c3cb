#pragma once

// The reader of the Wavefront OBJ subset the models are written in.

#include <cstddef>
#include <cstdint>
#include <vector>

// Most face corners (vertices) one model holds; 3 per triangle.
constexpr int OBJ_MAX_VERTICES = 24000;
// A file with more face corners than this before any further line is refused.
constexpr int OBJ_MAX_FACE_CORNERS = 23996;
// A line is handled in pieces of at most this many characters (its line feed included), as a
// 128-byte line buffer hands them out: a longer line becomes several pieces, each taken as a
// line of its own.
constexpr int OBJ_PIECE_MAX = 127;

// One value per vertex array: float counts, or GL buffer names.
struct attribute_triple {
    uint32_t positions;
    uint32_t normals;
    uint32_t texcoords;
};

// The expanded, non-interleaved vertex arrays: triangle t is vertices 3t, 3t+1, 3t+2.
struct model_vertices {
    std::vector<float> positions; // 3 floats a vertex
    std::vector<float> normals;   // 3 floats a vertex
    std::vector<float> texcoords; // 2 floats a vertex
};

// Reads the OBJ subset of path into v, advancing the counts of c. 0, or -1 on failure.
int obj_load(const char* path, model_vertices* v, attribute_triple* c);
// Parses an OBJ text already in memory (the file reader's work without the file).
int obj_load_text(const char* text, std::size_t size, model_vertices* v, attribute_triple* c);
