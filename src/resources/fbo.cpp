#include "resources/fbo.h"

#include "core/io.h"

#include <GL/glew.h>

namespace {

// The colour is a texture laid out as blue, green, red, alpha bytes: asked for with GL_BGRA
// data, Mesa keeps it in that order, the order of the window's own buffer. Under llvmpipe a
// scene drawn into a renderbuffer of GL_RGBA8 (kept red first) cost half as much again as the
// same scene drawn into the window (13.1 against 8.7 ms a frame at 1280x720).
void color_storage(uint32_t texture, int width, int height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void depth_storage(uint32_t renderbuffer, int width, int height) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void make(fbo* target) {
    glGenFramebuffers(1, &target->framebuffer);
    glGenTextures(1, &target->color);
    glGenRenderbuffers(1, &target->depth);
}

void attach(const fbo& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth);
}

} // namespace

int fbo_fit(fbo* target, int width, int height) {
    if (target->framebuffer != 0 && target->width == width && target->height == height) {
        return 0;
    }
    if (target->framebuffer == 0) {
        make(target);
    }
    color_storage(target->color, width, height);
    depth_storage(target->depth, width, height);
    attach(*target);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        io_err("Error: the offscreen target of %dx%d pixels is not complete (GL status 0x%x)\n",
               width, height, status);
        fbo_release(target);
        return -1;
    }
    target->width = width;
    target->height = height;
    return 0;
}

void fbo_bind(const fbo& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
}

void fbo_stretch_to_window(const fbo& target, int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
}

void fbo_release(fbo* target) {
    if (target->framebuffer != 0) {
        glDeleteFramebuffers(1, &target->framebuffer);
        glDeleteTextures(1, &target->color);
        glDeleteRenderbuffers(1, &target->depth);
    }
    *target = fbo{};
}
