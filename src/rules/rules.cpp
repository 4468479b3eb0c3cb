#include "rules/rules.h"

vec3 rules_eye(vec3 position) {
    return vec3_add(position, vec3{0.0f, RULES_EYE_HEIGHT, 0.0f});
}

vec3 rules_rocket_start(vec3 position) {
    return vec3_add(position, vec3{0.0f, RULES_ROCKET_HEIGHT, 0.0f});
}
