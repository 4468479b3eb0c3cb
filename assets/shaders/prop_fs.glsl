#version 330 core
// Lit, textured props: the texture tinted by the object's colour and the vertex light.

in float light;
in vec2 uv;

uniform vec3 object_color;
uniform sampler2D object_texture;

out vec4 frag_color;

void main() {
    frag_color = vec4(texture(object_texture, uv).rgb * object_color * light, 1.0);
}
