#include "physics/camera.h"

#include "rules/rules.h"

namespace {

constexpr float PITCH_LIMIT = 89.0f;
constexpr float FULL_TURN = 360.0f;
constexpr float NEAR_PLANE = 0.1f;
// Before the window tells its size, the picture is the window's first 16:9.
constexpr float FIRST_ASPECT = 16.0f / 9.0f;

struct camera_state {
    mat4 projection_matrix;
    mat4 view_matrix; // rewritten in place: other modules keep its address
    vec3 coordinates;
    vec3 front;
    vec3 up;
    float pitch;      // degrees, positive looks up
    float yaw;        // degrees; -90 looks along -z
    int window_width; // the pointer is warped back to the window's centre
    int window_height;
    double sensitivity; // degrees of turn per pixel of pointer motion
    bool invert;        // moving the pointer up looks down
    float fov;          // the vertical field of view, degrees
};

camera_state camera = [] {
    camera_state c{};
    c.sensitivity = CAMERA_DEFAULT_SENSITIVITY;
    c.fov = CAMERA_DEFAULT_FOV;
    return c;
}();

float window_aspect() {
    return camera.window_width > 0 && camera.window_height > 0
               ? static_cast<float>(camera.window_width) / static_cast<float>(camera.window_height)
               : FIRST_ASPECT;
}

void build_projection() {
    camera.projection_matrix =
        mat4_projection(camera.fov, NEAR_PLANE, CAMERA_FAR_PLANE, window_aspect());
}

} // namespace

void camera_initialize() {
    camera.pitch = 0.0f;
    camera.yaw = -90.0f;
    camera.coordinates = vec3{0.0f, 0.0f, 0.0f};
    camera.front = vec3{0.0f, 0.0f, -1.0f};
    camera.up = vec3{0.0f, 1.0f, 0.0f};
    camera.view_matrix = mat4_identity();
    camera_update_view_matrix();
    build_projection();
}

void camera_update_view_matrix() {
    mat4_look_at(&camera.view_matrix, camera.coordinates,
                 vec3_add(camera.coordinates, camera.front), camera.up);
}

int camera_check_movement(int x, int y) {
    const int dx = x - camera.window_width / 2;
    const int dy = y - camera.window_height / 2;
    // The pointer warped back to the centre reports a motion there: it must not turn again.
    if (dx == 0 && dy == 0) {
        return 0;
    }
    camera_rotate(dx, dy);
    // Picking between frames sees the turned view.
    camera_update_view_matrix();
    return 1;
}

void camera_rotate(int dx, int dy) {
    camera.yaw = static_cast<float>(camera.yaw + dx * camera.sensitivity);
    // Moving the pointer down looks down, unless the player turned that round.
    const double up = camera.invert ? -1.0 : 1.0;
    camera.pitch = static_cast<float>(camera.pitch - up * dy * camera.sensitivity);
    if (camera.pitch > PITCH_LIMIT) {
        camera.pitch = PITCH_LIMIT;
    }
    if (camera.pitch < -PITCH_LIMIT) {
        camera.pitch = -PITCH_LIMIT;
    }
    // One correction each way per call; cos and sin below do not mind what is left over.
    if (camera.yaw < 0.0f) {
        camera.yaw += FULL_TURN;
    }
    if (camera.yaw > FULL_TURN) {
        camera.yaw -= FULL_TURN;
    }
    camera.front = rules_view_direction(camera.yaw, camera.pitch);
}

mat4* camera_get_projection_matrix_pointer() {
    return &camera.projection_matrix;
}

mat4* camera_get_view_matrix_pointer() {
    return &camera.view_matrix;
}

vec3 camera_get_front() {
    return camera.front;
}

vec3 camera_get_position() {
    return camera.coordinates;
}

void camera_set_position(vec3 position) {
    camera.coordinates = position;
}

void camera_set_window_size(int width, int height) {
    camera.window_width = width;
    camera.window_height = height;
    build_projection();
}

void camera_set_look(double degrees_per_pixel, bool invert) {
    camera.sensitivity = degrees_per_pixel;
    camera.invert = invert;
}

void camera_set_fov(float degrees) {
    camera.fov = degrees;
    build_projection();
}

float camera_get_yaw() {
    return camera.yaw;
}

float camera_get_pitch() {
    return camera.pitch;
}
