#version 330 core
// The object's own colour, full on surfaces facing up and a quarter darker on those facing
// away, so that shapes stay readable without a texture or the scene's light.

in vec3 world_normal;

uniform vec3 object_color;

out vec4 frag_color;

void main() {
    vec3 n = normalize(world_normal);
    float facing = max(dot(n, normalize(vec3(0.3, 1.0, 0.5))), 0.0);
    frag_color = vec4(object_color * (0.75 + 0.25 * facing), 1.0);
}
