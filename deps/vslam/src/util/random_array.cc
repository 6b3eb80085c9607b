/*
 * Supplies the random engines and the draws of distinct values made with them. The caller owns the
 * engine and passes it by reference, so successive arrays continue one sequence, and an engine
 * made from the fixed seed repeats its draws.
 */
#include "util/random_array.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

namespace vslam {
namespace util {

namespace {
// Atomic, so one thread may set the seed while another creates an engine; engines that already
// exist keep their state.
std::atomic<std::uint32_t> fixed_seed{5489u};
} // namespace

void set_fixed_seed(const std::uint32_t seed) {
    fixed_seed = seed;
}

std::uint32_t get_fixed_seed() {
    return fixed_seed;
}

std::mt19937 create_random_engine(bool use_fixed_seed) {
    if (use_fixed_seed) {
        return std::mt19937(fixed_seed.load());
    }
    std::random_device device("/dev/urandom");
    std::vector<std::uint32_t> words(10);
    for (auto& word : words) {
        word = device();
    }
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937(seeds);
}

template <typename T>
std::vector<T> create_random_array(std::size_t size, T rand_min, T rand_max, std::mt19937& random_engine) {
    if (size == 0) {
        return {};
    }
    // Drawing distinct values from a smaller range would never end.
    if (rand_min > rand_max
        || static_cast<double>(rand_max) - static_cast<double>(rand_min) + 1.0 < static_cast<double>(size)) {
        throw std::invalid_argument("create_random_array: " + std::to_string(size) + " distinct values asked of ["
                                    + std::to_string(rand_min) + ", " + std::to_string(rand_max) + "]");
    }
    // A fifth more than asked, so duplicates can go without another round: size 10 draws 12.
    const auto target = static_cast<std::size_t>(static_cast<double>(size) * 1.2);
    std::uniform_int_distribution<T> draw(rand_min, rand_max);
    std::vector<T> values;
    values.reserve(target);
    while (values.size() != size) {
        while (values.size() < target) {
            values.push_back(draw(random_engine));
        }
        // std::unique removes only neighbouring equals, hence the sort; a round left short of size
        // is topped up to target again.
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        if (values.size() > size) {
            values.resize(size);
        }
    }
    const std::size_t n = values.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The values are still sorted here, so a Fisher-Yates pass mixes them: with n = 4 and i =
        // 1 the offset is 0 to 2, a partner among indices 1 to 3.
        std::uniform_int_distribution<std::size_t> offset(0, n - 1 - i);
        const std::size_t j = offset(random_engine);
        if (j != 0) {
            std::swap(values[i], values[i + j]);
        }
    }
    return values;
}

// The body is visible only here, so another T needs its own line.
template std::vector<unsigned int> create_random_array(std::size_t, unsigned int, unsigned int, std::mt19937&);

} // namespace util
} // namespace vslam
