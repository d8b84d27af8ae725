#pragma once
#include <limits>

// One definition for the whole test tree: a unity build puts several test files in one unit,
// where each file's own copy would be defined twice.
namespace heltor::testing {
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace heltor::testing
