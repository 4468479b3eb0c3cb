#version 330 core
// UI buttons in screen coordinates (-1 to 1, y up): only the button's own placement matrix
// applies. Depth sits just inside the near plane, as for text, so buttons cover the scene.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

uniform mat4 model_matrix;

void main() {
    vec4 screen = model_matrix * vec4(position, 1.0);
    gl_Position = vec4(screen.xy, -0.999, 1.0);
}
