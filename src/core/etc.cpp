/*
 * Converts degrees to radians in double, rounding to float once.
 */
#include "core/etc.h"

float degrees_to_radians(float deg) {
    return static_cast<float>(etc_radians(static_cast<double>(deg)));
}
