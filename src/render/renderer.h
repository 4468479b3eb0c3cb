#pragma once

// Sets the fixed GL state and takes the tables it draws. 0.
int renderer_initialize();
// Uploads the camera's view to the program of every prop of the list.
void renderer_update_matrices();
// Draws props, UI buttons, projectiles and texts into the back buffer, without presenting.
void renderer_draw();
// Draws props, UI buttons, projectiles and texts, then presents the frame. 0.
int renderer_render();
