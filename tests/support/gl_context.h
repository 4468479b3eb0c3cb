#pragma once

// Tests that need OpenGL call gl_context_require() first: it creates one hidden-cursor
// freeglut window with a GL context (GLEW loaded) for the whole test program, on the X
// display of $DISPLAY (Xvfb in ./test). It fails the test when there is no display.
bool gl_context_require();

// Skips a GL test with a clear message when no display is available.
#define REQUIRE_GL()                                                                               \
    do {                                                                                           \
        if (!gl_context_require()) {                                                               \
            GTEST_FAIL() << "no X display for an OpenGL context (run through ./test)";             \
        }                                                                                          \
    } while (0)
