#version 330 core
// The sky texture tinted by the object's colour. One texture read a pixel: the sky covers much
// of the screen, and software renderers decode compressed texels per read. The texture is
// large enough that unfiltered magnification keeps the gradient and the clouds smooth.

in vec2 uv;

uniform vec3 object_color;
uniform sampler2D object_texture;

out vec4 frag_color;

void main() {
    frag_color = vec4(texture(object_texture, uv).rgb * object_color, 1.0);
}
