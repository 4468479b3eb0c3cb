// Process entry: the window, the start-up sequence, the options and the frame loop.

#include "core/op.h"
#include "core/states.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "net/clt.h"
#include "net/srv.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "render/renderer.h"
#include "render/ui.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <cstdio>

namespace {

int CurrentWidth = 1280;
int CurrentHeight = 720;
int WindowHandle = 0;
unsigned int FrameCount = 0;
// Frame cap from which the timer period is derived: 1000 / 60 = 16 ms in integers.
constexpr int fps = 60;

void ResizeWindow(int width, int height) {
    CurrentWidth = width;
    CurrentHeight = height;
    extern_window_width = width;
    extern_window_height = height;
    glViewport(0, 0, width, height);
}

// One frame, in the order the game needs: what came in (keys, buttons, the network), the
// rules (player, then projectiles, whose blasts meet the player where it now stands), what goes
// out, then the picture from where the camera now is.
void RenderFunction() {
    ++FrameCount;
    states_advance_time(glutGet(GLUT_ELAPSED_TIME));

    keyboard_process();
    mouse_process();
    if (extern_is_server) {
        srv_listen();
    }
    if (extern_is_client) {
        clt_listen();
    }

    player_update_position();
    proj_update_all(clt_get_team());

    if (extern_is_server || extern_is_client) {
        clt_out_player(player_get_position(), player_get_heading());
    }

    camera_update_view_matrix();
    renderer_update_matrices();
    ui_update();
    renderer_render();
}

// Pointer motion turns the camera; the pointer then goes back to the centre of the window.
void MotionFunction(int x, int y) {
    if (camera_check_movement(x, y)) {
        glutWarpPointer(extern_window_width / 2, extern_window_height / 2);
    }
}

void wait_refresh(int) {
    glutTimerFunc(1000 / fps, wait_refresh, 0);
    glutPostRedisplay();
}

void CloseFunction() {
    std::printf("Total frames: %u", FrameCount);
    std::fflush(stdout);
}

void InitWindow(int* argc, char** argv) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(CurrentWidth, CurrentHeight);
    WindowHandle = glutCreateWindow("travik");
    glutSetCursor(GLUT_CURSOR_NONE);
    glutReshapeFunc(ResizeWindow);
    glutDisplayFunc(RenderFunction);
    glutCloseFunc(CloseFunction);
    glutKeyboardFunc(keyboard_down);
    glutKeyboardUpFunc(keyboard_up);
    glutSpecialFunc(keyboard_special);
    glutMotionFunc(MotionFunction);
    glutPassiveMotionFunc(MotionFunction);
    glutMouseFunc(mouse_update);
    glutIgnoreKeyRepeat(1);
}

void Initialize(int* argc, char** argv) {
    InitWindow(argc, argv);
    glewExperimental = GL_TRUE;
    glewInit();
    Op_testmethod();
    op_process_var(*argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    // The console log is read line by line, also through pipes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Initialize(&argc, argv);
    wait_refresh(0);
    glutMainLoop();
    return 0;
}
