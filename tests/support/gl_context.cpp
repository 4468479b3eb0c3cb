#include "support/gl_context.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <chrono>
#include <csetjmp>
#include <cstdarg>
#include <cstdlib>
#include <thread>

namespace {

bool gl_ready = false;
bool gl_tried = false;

void display_nothing() {}

// An X server under load now and then refuses a connection for a moment, and freeglut ends
// the process when it cannot open the display. Its error callback brings control back here
// instead, so the opening is tried again.
std::jmp_buf open_failed;

[[noreturn]] void on_glut_error(const char*, va_list) {
    std::longjmp(open_failed, 1);
}

bool init_glut() {
    glutInitErrorFunc(on_glut_error);
    volatile int attempts_left = 30;
    while (attempts_left > 0) {
        attempts_left = attempts_left - 1;
        if (setjmp(open_failed) == 0) {
            int argc = 1;
            char name[] = "travik_tests";
            char* argv[] = {name, nullptr};
            glutInit(&argc, argv);
            glutInitErrorFunc(nullptr);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    glutInitErrorFunc(nullptr);
    return false;
}

} // namespace

bool gl_context_require() {
    if (gl_tried) {
        return gl_ready;
    }
    gl_tried = true;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0' || !init_glut()) {
        return false;
    }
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
