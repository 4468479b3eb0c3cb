#version 330 core
// The sky texture as painted, tinted by the object's colour.

in vec2 uv;

uniform vec3 object_color;
uniform sampler2D object_texture;

out vec4 frag_color;

void main() {
    frag_color = vec4(texture(object_texture, uv).rgb * object_color, 1.0);
}
