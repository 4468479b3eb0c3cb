#include "core/etc.h"

float degrees_to_radians(float deg) {
    return static_cast<float>(static_cast<double>(deg) * 3.141592653589793 / 180.0);
}
