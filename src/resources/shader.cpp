#include "resources/shader.h"

#include "core/file.h"
#include "core/io.h"

#include <GL/glew.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The compiler's log is cut to what this buffer holds (511 characters).
constexpr GLsizei SHADER_LOG_SIZE = 512;

} // namespace

uint32_t shader_gl_load(const char* path, unsigned type) {
    std::string source;
    if (!file_read_text(path, &source)) {
        // Nothing to compile: no shader is created, and the program it was meant for fails
        // to link.
        io_err("Error: could not open the shader file: %s", std::strerror(errno));
        return 0;
    }

    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        io_out_whole("successfully compiled shader, handle: %d, path: %s\n",
                     static_cast<int>(shader), path);
    } else {
        io_err_whole("error: failed to compile shader, handle: %d, path: %s\n",
                     static_cast<int>(shader), path);
        std::array<GLchar, SHADER_LOG_SIZE> log{};
        glGetShaderInfoLog(shader, SHADER_LOG_SIZE, nullptr, log.data());
        io_out_whole("OpenGL log:\n%s\n", log.data());
        glDeleteShader(shader);
    }
    return shader;
}
