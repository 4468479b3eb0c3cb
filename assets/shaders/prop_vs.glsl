#version 330 core
// Lit, textured props. The light is worked out per vertex: props are large flat pieces and the
// light is far away, so the interpolated value matches a per-pixel one closely while the
// fragment stage, which software renderers pay for per pixel, stays one texture read.

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;

uniform mat4 model_matrix;
uniform mat4 view_matrix;
uniform mat4 projection_matrix;
uniform vec3 light_position;

out float light;
out vec2 uv;

void main() {
    vec4 world = model_matrix * vec4(position, 1.0);
    // Props are moved, scaled evenly and turned about y only, so the upper 3 x 3 part of the
    // model matrix carries normals well enough.
    vec3 n = normalize(mat3(model_matrix) * normal);
    vec3 to_light = normalize(light_position - world.xyz);
    float diffuse = max(dot(n, to_light), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    light = 0.32 + 0.13 * sky + 0.55 * diffuse;
    uv = texcoord;
    gl_Position = projection_matrix * view_matrix * world;
}
