#pragma once

// deg * pi / 180 in double precision, rounded to float.
float degrees_to_radians(float deg);
