#version 330 core
// Untextured objects in world space: rockets, explosions and the editor's handles.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 projection_matrix;

out vec3 world_normal;

void main() {
    world_normal = mat3(model_matrix) * normal;
    gl_Position = projection_matrix * view_matrix * model_matrix * vec4(position, 1.0);
}
