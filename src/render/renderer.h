#pragma once

// Sets the fixed GL state and takes the tables it draws. 0.
int renderer_initialize();
// Whether to take the shortcuts that pay under a software GL, where every pixel shaded and
// every compressed texel read costs CPU: a depth-only pass before the props are shaded, and
// DXT textures decoded at load. The picture stays as it is, up to the rounding of decoding
// texels. By default when the GL
// renderer is a software one; TRAVIK_RENDER=plain or =shortcuts decides instead. A GL context
// must be current. The renderer takes its choice at renderer_initialize.
bool renderer_software_shortcuts();
// Uploads the camera's view to the program of every prop of the list.
void renderer_update_matrices();
// Draws props, UI buttons, projectiles and texts into the back buffer, without presenting.
// Moving projectiles stand blend (0 to 1) of the way from the last tick's place to this one's.
void renderer_draw(float blend = 1.0f);
// Draws props, UI buttons, projectiles and texts, then presents the frame. 0.
int renderer_render(float blend = 1.0f);
// The window's size in pixels: the HUD and the UI keep their sizes and anchors in it.
void renderer_set_window_size(int width, int height);
