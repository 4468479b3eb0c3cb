#version 330 core
// Texture tinted by the object's colour, with a soft sky term and diffuse light from
// light_position.

in vec3 world_position;
in vec3 world_normal;
in vec2 uv;

uniform vec3 object_color;
uniform vec3 light_position;
uniform sampler2D object_texture;

out vec4 frag_color;

void main() {
    vec3 n = normalize(world_normal);
    vec3 to_light = normalize(light_position - world_position);
    float diffuse = max(dot(n, to_light), 0.0);
    float sky = 0.5 + 0.5 * n.y;
    float light = 0.32 + 0.13 * sky + 0.55 * diffuse;
    vec3 base = texture(object_texture, uv).rgb * object_color;
    frag_color = vec4(base * light, 1.0);
}
