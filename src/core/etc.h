#pragma once

constexpr double ETC_PI = 3.141592653589793;

// deg * pi / 180 in double precision, for the trigonometry that stays in double.
constexpr double etc_radians(double deg) {
    return deg * ETC_PI / 180.0;
}

// deg * pi / 180 in double precision, rounded to float.
float degrees_to_radians(float deg);
