#version 330 core
// The font atlas holds white glyphs whose alpha is their coverage. Blending is off, so
// texels less than half covered are dropped and the rest take the text's colour.

in vec2 uv;

uniform vec3 object_color;
uniform sampler2D object_texture;

out vec4 frag_color;

void main() {
    vec4 texel = texture(object_texture, uv);
    if (texel.a < 0.5) {
        discard;
    }
    frag_color = vec4(texel.rgb * object_color, 1.0);
}
