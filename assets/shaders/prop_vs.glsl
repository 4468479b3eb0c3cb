#version 330 core
// Props in world space, lit by the scene's one light: positions go through the prop's model
// matrix, the camera's view and the projection; the fragment stage gets world-space
// position and normal.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 projection_matrix;

out vec3 world_position;
out vec3 world_normal;
out vec2 uv;

void main() {
    vec4 world = model_matrix * vec4(position, 1.0);
    world_position = world.xyz;
    // Props are moved, scaled evenly and turned about y only, so the upper 3 x 3 part of the
    // model matrix carries normals well enough.
    world_normal = mat3(model_matrix) * normal;
    uv = texcoord;
    gl_Position = projection_matrix * view_matrix * world;
}
