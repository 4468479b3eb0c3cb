#include "support/gl_context.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <cstdlib>

namespace {

bool gl_ready = false;
bool gl_tried = false;

void display_nothing() {}

} // namespace

bool gl_context_require() {
    if (gl_tried) {
        return gl_ready;
    }
    gl_tried = true;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    int argc = 1;
    char name[] = "travik_tests";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(320, 180);
    glutCreateWindow("travik tests");
    glutDisplayFunc(display_nothing);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        return false;
    }
    gl_ready = true;
    return true;
}
