#pragma once

#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace vslam {
namespace data {

// An integer of a stored record. A fractional number is cut towards zero, as the JSON
// library does; one outside the integer's range raises std::invalid_argument naming the
// value, where the plain conversion would be undefined.
template <typename T>
T json_integer(const nlohmann::json& value, const char* what) {
    if (value.is_number_float()) {
        const double v = value.get<double>();
        const double low = static_cast<double>(std::numeric_limits<T>::min()) - 1.0;
        const double high = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        if (!(v > low && v < high)) {
            throw std::invalid_argument(std::string(what) + " is out of range: " + value.dump());
        }
    }
    return value.get<T>();
}

} // namespace data
} // namespace vslam
