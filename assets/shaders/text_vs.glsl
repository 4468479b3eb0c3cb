#version 330 core
// Glyph quads in screen coordinates (-1 to 1, y up): the text's matrix scales the quad and
// puts it at the text's position, then the glyph's offset moves it along the line. Neither
// the view nor the projection applies. Depth sits just inside the near plane, so with the
// depth test on (less or equal) text lands on top of the scene.

layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texcoord;

uniform mat4 model_matrix;
uniform vec3 offset;

out vec2 uv;

void main() {
    vec3 screen = (model_matrix * vec4(position, 1.0)).xyz + offset;
    uv = texcoord;
    gl_Position = vec4(screen.xy, -0.999, 1.0);
}
