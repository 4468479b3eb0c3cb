#pragma once

#include <cstdint>

// An offscreen target: a framebuffer object with a colour and a depth buffer of one size, into
// which a picture is drawn to be stretched over the window afterwards.
struct fbo {
    uint32_t framebuffer; // GL names, 0 for none
    uint32_t color;       // a texture
    uint32_t depth;       // a renderbuffer
    int width;
    int height;
};

// Gives the target width x height pixels (8-bit colour, 24-bit depth), making it at the first
// call and resizing it when the size changed. 0, or -1 when GL cannot make a complete one
// (reported; the target then holds nothing).
int fbo_fit(fbo* target, int width, int height);
// Directs drawing into the target, over all of it.
void fbo_bind(const fbo& target);
// Stretches the target's colour over the window's back buffer (width x height pixels) with
// linear filtering, and directs drawing and reading to the window again, over all of it.
void fbo_stretch_to_window(const fbo& target, int width, int height);
// Deletes the target's GL objects; it then holds nothing.
void fbo_release(fbo* target);
