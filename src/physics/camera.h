#pragma once

#include "math/mat4.h"
#include "math/vec3.h"

// Nothing farther from the eye than this is drawn.
constexpr float CAMERA_FAR_PLANE = 600.0f;
constexpr double CAMERA_DEFAULT_SENSITIVITY = 0.06;
constexpr float CAMERA_DEFAULT_FOV = 80.0f;

void camera_initialize();
void camera_update_view_matrix();
// Pointer motion at (x, y): turns by the offset from the window centre and rebuilds the view.
// 1 when it turned (the window then warps the pointer back to the centre), 0 at the centre.
int camera_check_movement(int x, int y);
// Turns by a pointer offset in pixels (0.06 degrees a pixel unless set); does not rebuild the
// view.
void camera_rotate(int dx, int dy);
mat4* camera_get_projection_matrix_pointer();
mat4* camera_get_view_matrix_pointer();
vec3 camera_get_front();
vec3 camera_get_position();
void camera_set_position(vec3 position);
// The window's client size, whose centre the pointer is warped back to (0 by 0 before); the
// projection takes its aspect.
void camera_set_window_size(int width, int height);
// The turn per pixel of pointer motion and whether up looks down.
void camera_set_look(double degrees_per_pixel, bool invert);
// The vertical field of view, degrees.
void camera_set_fov(float degrees);
float camera_get_yaw();
float camera_get_pitch();
