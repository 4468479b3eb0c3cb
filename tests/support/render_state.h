#pragma once

#include "physics/camera.h"
#include "resources/shprogram.h"

namespace fixture {

// The camera and the shared program matrices, set up once per process as at start-up; the
// caller has a GL context.
inline void init_render_state() {
    static bool done = false;
    if (!done) {
        camera_initialize();
        shprogram_initialize(camera_get_projection_matrix_pointer(),
                             camera_get_view_matrix_pointer());
        done = true;
    }
}

} // namespace fixture
