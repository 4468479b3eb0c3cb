// Process entry: the window, the start-up sequence, the options and the loop. The timer runs
// the game's ticks, shown or hidden; the display callback only draws.

#include "app/config.h"
#include "app/game.h"
#include "app/op.h"
#include "app/sfx.h"
#include "app/states.h"
#include "core/file.h"
#include "core/io.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "net/clt.h"
#include "physics/camera.h"
#include "physics/proj.h"
#include "render/renderer.h"
#include "render/scale.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

int CurrentWidth = 1280;
int CurrentHeight = 720;
int WindowHandle = 0;
unsigned int FrameCount = 0;
// A request to end (SIGTERM, SIGINT), taken by the next timer call: the game then ends as on
// Escape, its connections closed in order.
volatile std::sig_atomic_t stop_requested = 0;

void on_stop(int) {
    stop_requested = 1;
}

// Below this the HUD's texts would crowd each other.
constexpr int SMALLEST_WIDTH = 640;
constexpr int SMALLEST_HEIGHT = 360;

void ResizeWindow(int width, int height) {
    if (width < SMALLEST_WIDTH || height < SMALLEST_HEIGHT) {
        // The window is asked back to the smallest size; the next call brings it.
        glutReshapeWindow(std::max(width, SMALLEST_WIDTH), std::max(height, SMALLEST_HEIGHT));
    }
    CurrentWidth = width;
    CurrentHeight = height;
    extern_window_width = width;
    extern_window_height = height;
    camera_set_window_size(width, height);
    renderer_set_window_size(width, height);
    glViewport(0, 0, width, height);
}

// One displayed frame: the picture of the latest ticks. freeglut calls it for a shown window
// only; the rules do not wait for it.
void RenderFunction() {
    ++FrameCount;
    game_draw(glutGet(GLUT_ELAPSED_TIME));
}

// Pointer motion turns the camera at once; the pointer then goes back to the centre.
void MotionFunction(int x, int y) {
    if (camera_check_movement(x, y)) {
        glutWarpPointer(extern_window_width / 2, extern_window_height / 2);
    }
}

// F11 turns fullscreen on or off; the other special keys go to the keyboard.
void SpecialKey(int key, int x, int y) {
    if (key == GLUT_KEY_F11) {
        config_toggle_fullscreen();
        return;
    }
    keyboard_special(key, x, y);
}

// Runs the ticks that are due, asks for a picture, and comes back when the next tick is.
void wait_refresh(int) {
    if (stop_requested != 0) {
        std::exit(0);
    }
    game_advance(glutGet(GLUT_ELAPSED_TIME));
    glutTimerFunc(static_cast<unsigned int>(game_ms_to_next_tick()), wait_refresh, 0);
    glutPostRedisplay();
}

void CloseFunction() {
    // The measuring scripts print the scale the run ended at beside its frame rate.
    const render_scale* scale = renderer_scale();
    io_out("render scale at the end: %.2f (%s, %d changes; drawing took %.1f ms a frame)\n",
           static_cast<double>(scale->value), scale->automatic ? "automatic" : "fixed",
           scale->changes, scale->window_draw_median_us / 1000.0);
    io_out("Total frames: %u", FrameCount);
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
    glutSpecialFunc(SpecialKey);
    glutSpecialUpFunc(keyboard_special_up);
    glutMotionFunc(MotionFunction);
    glutPassiveMotionFunc(MotionFunction);
    glutMouseFunc(mouse_update);
    glutIgnoreKeyRepeat(1);
}

// The sounds of what the players do; silent without a sound device.
void start_sound() {
    sfx_initialize();
    proj_set_spawn_sink(sfx_projectile);
    clt_set_chat_observer(sfx_chat);
    clt_set_hit_observer(sfx_hit);
}

void Initialize(int* argc, char** argv) {
    std::string tried;
    if (!file_find_assets({"travik"}, &tried)) {
        io_err_whole("Error: no asset pack found (looked in %s): set TRAVIK_ASSETS to its folder\n",
                     tried.c_str());
    }
    InitWindow(argc, argv);
    glewExperimental = GL_TRUE;
    glewInit();
    Op_testmethod();
    start_sound();
    op_process_var(*argc, argv);
    config_start(*argc, argv);
    game_reset();
}

} // namespace

int main(int argc, char** argv) {
    // The console log is read line by line, also through pipes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGTERM, on_stop);
    std::signal(SIGINT, on_stop);
    Initialize(&argc, argv);
    wait_refresh(0);
    glutMainLoop();
    return 0;
}
