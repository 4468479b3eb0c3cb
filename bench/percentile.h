#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The p-th percentile (0 to 100) of the samples, the nearest one below; NaN with none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
    return v[at];
}
