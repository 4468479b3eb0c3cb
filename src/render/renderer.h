#pragma once

#include <cstdint>

struct render_scale;

// Sets the fixed GL state and takes the tables it draws, chooses the drawing mode and the
// scene's scale (TRAVIK_RENDER_SCALE: a scale from 0.5 to 1, or auto) and says so in one
// line. 0.
int renderer_initialize();
// Whether to take the shortcuts that pay under a software GL, where every pixel shaded and
// every compressed texel read costs CPU: a depth-only pass before the props are shaded, and
// DXT textures decoded at load. The picture stays as it is, up to the rounding of decoding
// texels. By default when the GL
// renderer is a software one; TRAVIK_RENDER=plain or =shortcuts decides instead. A GL context
// must be current. The renderer takes its choice at renderer_initialize.
bool renderer_software_shortcuts();
// Whether the GL renderer is a software one (llvmpipe, softpipe, swrast), whatever TRAVIK_RENDER
// says: then the scene's scale is automatic unless TRAVIK_RENDER_SCALE says otherwise.
bool renderer_software_gl();
// Uploads the camera's view to the program of every prop of the list.
void renderer_update_matrices();
// The window's size in pixels, as the window reports it: a scene drawn at a scale under 1 is
// stretched over that, and the HUD and the UI keep their sizes and anchors in it. Until it is
// known the scene is drawn in full.
void renderer_set_window_size(int width, int height);
// The HUD and the UI are laid out for a window of this size (the game's first window); in a
// window of another size each keeps its size in pixels and its place from its anchor.
constexpr int RENDERER_LAYOUT_WIDTH = 1280;
constexpr int RENDERER_LAYOUT_HEIGHT = 720;
// Another layout size (a window of that size then shows the layout's matrices as they are).
void renderer_set_layout_size(int width, int height);
// Draws props, UI buttons, projectiles and texts into the back buffer, without presenting.
// Moving projectiles stand blend (0 to 1) of the way from the last tick's place to this one's.
// At a scale under 1 (render/scale.h) the props and projectiles are drawn smaller offscreen
// and stretched over the window; the buttons and texts are drawn over them at the window's
// size. At 1 everything is drawn straight into the window.
void renderer_draw(float blend = 1.0f);
// Draws props, UI buttons, projectiles and texts, then presents the frame. 0.
int renderer_render(float blend = 1.0f);
// Hands the scale's controller a frame drawn and presented between start_us and end_us
// (tick_steady_us); the scale it picks holds from the next frame. A change is logged.
void renderer_frame_drawn(int64_t start_us, int64_t end_us);
// The settings file's scale of the scene: 0 leaves it to the game (automatic under a software
// GL), 0.5 to 1 fixes it. TRAVIK_RENDER_SCALE, when set, wins. Before renderer_initialize it
// does nothing.
void renderer_set_scale_setting(float value);
// The scene's scale, how it is chosen and how often it changed.
const render_scale* renderer_scale();
