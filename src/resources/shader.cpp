#include "resources/shader.h"

#include <GL/glew.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The compiler's log is cut to what this buffer holds (511 characters).
constexpr GLsizei SHADER_LOG_SIZE = 512;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The whole file as text; reading to the end rather than trusting a seek keeps the buffer
// the size of what was actually read.
std::string file_read_all(std::FILE* f) {
    std::string text;
    std::array<char, 4096> chunk;
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        text.append(chunk.data(), got);
    }
    return text;
}

} // namespace

uint32_t shader_gl_load(const char* path, unsigned type) {
    file_ptr f(std::fopen(path, "rb"));
    if (!f) {
        // Nothing to compile: no shader is created, and the program it was meant for fails
        // to link.
        std::fputs("Error: could not open the shader file", stderr);
        return 0;
    }
    const std::string source = file_read_all(f.get());
    f.reset();

    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        std::printf("successfully compiled shader, handle: %d, path: %s\n",
                    static_cast<int>(shader), path);
    } else {
        std::fprintf(stderr, "error: failed to compile shader, handle: %d, path: %s\n",
                     static_cast<int>(shader), path);
        std::array<GLchar, SHADER_LOG_SIZE> log{};
        glGetShaderInfoLog(shader, SHADER_LOG_SIZE, nullptr, log.data());
        std::printf("OpenGL log:\n%s\n", log.data());
        glDeleteShader(shader);
    }
    return shader;
}
