// Sub-vectors chosen by index lists and by flag lists.
#pragma once

#include <vector>

namespace vslam {
namespace util {

// elements[i] for every index, in the order of the indices; an index outside the
// elements throws std::out_of_range.
template <typename Container, typename Index>
Container pick_by_indices(const Container& elements, const std::vector<Index>& indices) {
    Container picked;
    picked.reserve(indices.size());
    for (const auto idx : indices) {
        picked.push_back(elements.at(idx));
    }
    return picked;
}

// elements[i] for every set flag, in order; the flags are read with bounds checking.
template <typename Container>
Container pick_by_mask(const Container& elements, const std::vector<bool>& mask) {
    Container picked;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (mask.at(i)) {
            picked.push_back(elements[i]);
        }
    }
    return picked;
}

} // namespace util
} // namespace vslam
