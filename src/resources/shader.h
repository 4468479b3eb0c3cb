#pragma once

#include <cstdint>

// Compiles one shader source file; returns the GL shader name (0 when the file is missing).
uint32_t shader_gl_load(const char* path, unsigned type);
