#version 330 core
// The sky sphere, centred on the player by the game; no light reaches it.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 projection_matrix;

out vec2 uv;

void main() {
    uv = texcoord;
    gl_Position = projection_matrix * view_matrix * model_matrix * vec4(position, 1.0);
}
