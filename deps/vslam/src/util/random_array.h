#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vslam {
namespace util {

// MT19937 seeded with the fixed seed (5489 unless set) when use_fixed_seed is set,
// otherwise from ten words of the system random device.
std::mt19937 create_random_engine(bool use_fixed_seed);

// The seed of the engines made with use_fixed_seed from now on, so that a run can be
// repeated with a chosen draw.
void set_fixed_seed(std::uint32_t seed);
std::uint32_t get_fixed_seed();

// `size` distinct values of [rand_min, rand_max] in random order. Raises
// std::invalid_argument when rand_min > rand_max or the range holds fewer than
// `size` values.
template <typename T>
std::vector<T> create_random_array(std::size_t size, T rand_min, T rand_max, std::mt19937& random_engine);

extern template std::vector<unsigned int> create_random_array(std::size_t, unsigned int, unsigned int,
                                                              std::mt19937&);

} // namespace util
} // namespace vslam
