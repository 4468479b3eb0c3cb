#version 330 core
// The sky texture tinted by the object's colour. The sphere spreads a small texture over the
// whole view and textures are magnified without filtering, so the shader blends the four
// nearest texels of level 0 itself to keep the gradient and the clouds smooth (the snapped
// coordinates would upset the automatic choice of mipmap level).

in vec2 uv;

uniform vec3 object_color;
uniform sampler2D object_texture;

out vec4 frag_color;

void main() {
    vec2 size = vec2(textureSize(object_texture, 0));
    vec2 texel = uv * size - 0.5;
    vec2 f = fract(texel);
    vec2 base = (floor(texel) + 0.5) / size;
    vec2 pitch = 1.0 / size;
    vec3 top = mix(textureLod(object_texture, base, 0.0).rgb,
                   textureLod(object_texture, base + vec2(pitch.x, 0.0), 0.0).rgb, f.x);
    vec3 bottom = mix(textureLod(object_texture, base + vec2(0.0, pitch.y), 0.0).rgb,
                      textureLod(object_texture, base + pitch, 0.0).rgb, f.x);
    frag_color = vec4(mix(top, bottom, f.y) * object_color, 1.0);
}
