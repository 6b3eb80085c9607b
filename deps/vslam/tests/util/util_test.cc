/*
 * Checks the vslam utilities against references that do not come from them: hand-worked numbers,
 * the plain formula, OpenCV's own conversions and standard engines. Inputs drawn by the tests are
 * compared with a reference computed from the same input, so no stored data is needed. The tests
 * stand alone except for the fixed random seed, which later engine creations share; the test that
 * changes it puts it back before it ends.
 */
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "util/angle.h"
#include "util/calling_thread.h"
#include "util/converter.h"
#include "util/fast_cos.h"
#include "util/image_converter.h"
#include "util/random_array.h"

using namespace vslam;

TEST(Utilities, AngleDiff) {
    struct Case {
        float a, b, expected;
    };
    // The difference a - b is brought into (-180, 180]. 10 - 350 = -340 becomes 20, 539 - 0
    // becomes 179, and 0 - 180 = -180 becomes +180, so opposite angles give 180 in either order.
    const Case cases[] = {{10, 350, 20}, {350, 10, -20}, {0, 180, 180}, {180, 0, 180}, {-170, 170, 20},
                          {90, 90, 0},   {539, 0, 179},  {0, 539, -179}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(util::angle::diff(c.a, c.b), c.expected) << c.a << " - " << c.b;
    }
}

// The same decisions as the arc cosine's formula: cosines a few hundred steps of a double around
// each threshold's own, at the band's edges and over [-1, 1], and the odd ones.
TEST(Utilities, AngleBelowThresholdDecidesAsTheArcCosine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = 3.141592653589793;
    // The reference decision. A cosine outside [-1, 1] makes acos return NaN, and a comparison
    // with NaN is false, so such input is never below a threshold.
    const auto formula = [pi](double threshold, double c) { return threshold > std::abs(std::acos(c) * 180.0 / pi); };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> any(-1.0, 1.0);
    // The angle from acos is never negative, so thresholds 0 and -1 accept nothing, while 120 also
    // accepts negative cosines down to -0.5.
    for (const double threshold : {1e-6, 0.25, 0.5, 1.0, 2.0, 5.0, 30.0, 89.9, 0.0, -1.0, 90.0, 120.0, nan}) {
        const util::angle::below_threshold below(threshold);
        std::vector<double> cosines = {0.0, -0.0, 1.0, -1.0, std::nextafter(1.0, 2.0), 1.5, nan};
        const double c = std::cos(threshold * pi / 180.0);
        double up = c;
        double down = c;
        // nextafter moves by one representable double, so this covers the cosines where rounding
        // could flip the decision. For tiny thresholds c lies at or next to 1, and the upward
        // steps run past 1 into the NaN case.
        for (int k = 0; k < 300; ++k) {
            cosines.push_back(up = std::nextafter(up, 2.0));
            cosines.push_back(down = std::nextafter(down, -2.0));
        }
        for (const double d : {0.5e-9, 1e-9, 1.5e-9, 2e-9, 1e-6}) {
            cosines.push_back(c + d);
            cosines.push_back(c - d);
        }
        for (int k = 0; k < 20000; ++k) {
            cosines.push_back(any(rng));
        }
        for (const double cos_value : cosines) {
            // An assertion rather than an expectation, so one mismatch ends the test instead of
            // printing thousands.
            ASSERT_EQ(below(cos_value), formula(threshold, cos_value)) << threshold << " " << cos_value;
        }
    }
}

TEST(Utilities, PoseConverters) {
    using namespace util::converter;
    // The skew matrix times a vector is the cross product: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) =
    // (-3, 6, -3). Small whole numbers are exact in doubles, so equality can be tested.
    EXPECT_EQ(to_skew_symmetric_mat(Eigen::Vector3d(1, 2, 3)) * Eigen::Vector3d(4, 5, 6), Eigen::Vector3d(-3, 6, -3));

    const Eigen::Matrix3d rot = Eigen::AngleAxisd(2.5, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
    const Eigen::Vector3d trans(0.3, -1.2, 4.0);
    const Eigen::Matrix4d pose = to_eigen_pose(rot, trans);
    EXPECT_TRUE((inverse_pose(pose) * pose).isIdentity(1e-12));
    EXPECT_TRUE(to_eigen_mat(to_g2o_SE3(pose)).isApprox(pose, 1e-12));
    EXPECT_EQ(pose.row(3), Eigen::RowVector4d(0, 0, 0, 1));

    // The scale goes into the rotation block only: the upper left is 2 * rot, while the
    // translation stays as given.
    const Eigen::Matrix4d sim = to_eigen_mat(graph::Sim3(rot, trans, 2.0));
    EXPECT_TRUE((sim.block<3, 3>(0, 0).isApprox(2.0 * rot, 1e-12)));
    EXPECT_TRUE((sim.block<3, 1>(0, 3).isApprox(trans, 1e-15)));
    EXPECT_EQ(sim.row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

TEST(Utilities, GrayscaleConversion) {
    cv::Mat bgr(4, 5, CV_8UC3);
    cv::randu(bgr, 0, 255);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    struct Case {
        const char* what;
        cv::Mat image;
        camera::color_order_t order;
        int code;  // -1: unchanged
    };
    // The order names the colour layout and the channel count decides whether there is an alpha
    // channel. An image already marked Gray, or one with one or two channels, must come back
    // untouched, whatever its order says.
    const Case cases[] = {
        {"RGB", bgr, camera::color_order_t::RGB, cv::COLOR_RGB2GRAY},
        {"BGR", bgr, camera::color_order_t::BGR, cv::COLOR_BGR2GRAY},
        {"RGBA", bgra, camera::color_order_t::RGB, cv::COLOR_RGBA2GRAY},
        {"BGRA", bgra, camera::color_order_t::BGR, cv::COLOR_BGRA2GRAY},
        {"three channels, Gray", bgr, camera::color_order_t::Gray, -1},
        {"one channel", cv::Mat(4, 5, CV_8UC1, cv::Scalar(7)), camera::color_order_t::RGB, -1},
        {"two channels", cv::Mat(4, 5, CV_8UC2, cv::Scalar(7, 9)), camera::color_order_t::BGR, -1},
    };
    for (const auto& c : cases) {
        // Copying a cv::Mat shares its pixels and several cases hold the same bgr or bgra, so each
        // conversion works on a clone.
        cv::Mat img = c.image.clone();
        util::convert_to_grayscale(img, c.order);
        cv::Mat expected = c.image.clone();
        if (c.code >= 0) {
            cv::cvtColor(c.image, expected, c.code);
        }
        // The types are asserted first because cv::norm throws when they differ.
        ASSERT_EQ(img.type(), expected.type()) << c.what;
        EXPECT_EQ(cv::norm(img, expected, cv::NORM_INF), 0.0) << c.what;
    }
}

TEST(Utilities, RandomEngines) {
    auto a = util::create_random_engine(true);
    auto b = util::create_random_engine(true);
    // 5489 is the default seed of std::mt19937. Engine equality compares the whole state, so this
    // must come before the draws below advance a.
    EXPECT_EQ(a, std::mt19937(5489u));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a(), b());
    }
    // Seeded from the random device: two engines differ.
    EXPECT_NE(util::create_random_engine(false)(), util::create_random_engine(false)());
    // A chosen fixed seed holds for the engines made after it, not for the random ones.
    util::set_fixed_seed(17u);
    EXPECT_EQ(util::create_random_engine(true), std::mt19937(17u));
    EXPECT_NE(util::create_random_engine(false), std::mt19937(17u));
    // The chosen seed outlives this test, so the default is put back for engines made later.
    util::set_fixed_seed(5489u);
    EXPECT_EQ(util::create_random_engine(true), std::mt19937(5489u));
}

TEST(Utilities, RandomArrays) {
    auto engine = util::create_random_engine(true);
    // Both ends of the range are included, so 5 to 5 has exactly one value to give.
    EXPECT_EQ(util::create_random_array<unsigned int>(1, 5, 5, engine), std::vector<unsigned int>{5});

    // Size 0 draws nothing.
    const auto before = engine;
    EXPECT_TRUE(util::create_random_array<unsigned int>(0, 0, 9, engine).empty());
    EXPECT_EQ(engine, before);

    // Ten distinct values out of ten possible ones must be the whole range, whatever order they
    // are drawn in.
    auto whole = util::create_random_array<unsigned int>(10, 0, 9, engine);
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(whole, (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Samples of eight are distinct, inside the range, and not always in order.
    int sorted_samples = 0;
    for (int i = 0; i < 200; ++i) {
        const auto sample = util::create_random_array<unsigned int>(8, 3, 40, engine);
        ASSERT_EQ(sample.size(), 8u);
        EXPECT_EQ(std::set<unsigned int>(sample.begin(), sample.end()).size(), 8u);
        for (const auto v : sample) {
            EXPECT_GE(v, 3u);
            EXPECT_LE(v, 40u);
        }
        sorted_samples += std::is_sorted(sample.begin(), sample.end()) ? 1 : 0;
    }
    // Eight distinct values in random order are sorted once in 8! = 40320 samples, so even one
    // among 200 is unlikely; a generator that returned sorted samples would count 200.
    EXPECT_LT(sorted_samples, 5);

    auto e1 = util::create_random_engine(true);
    auto e2 = util::create_random_engine(true);
    EXPECT_EQ(util::create_random_array<unsigned int>(8, 0, 99, e1), util::create_random_array<unsigned int>(8, 0, 99, e2));

    // Ranges that cannot give the values asked for.
    EXPECT_THROW(util::create_random_array<unsigned int>(1, 6, 5, engine), std::invalid_argument);
    EXPECT_THROW(util::create_random_array<unsigned int>(11, 0, 9, engine), std::invalid_argument);
    // The full range holds 2^32 values, a count that wraps to 0 in 32 bits. A size check done in
    // unsigned int would wrongly refuse it.
    EXPECT_NO_THROW(util::create_random_array<unsigned int>(2, 0, 4294967295u, engine));
}

TEST(Utilities, FastCos) {
    struct Case {
        float angle, expected;
    };
    // These pin the approximation itself, not the true cosine: angle 0 gives 0.99940306 instead of
    // 1, about 6e-4 low. The last two entries must match the one for 0.017453292, as the function
    // is even and repeats after 2 pi.
    const Case cases[] = {
        {0.0f, 0.99940306f},
        {0.017453292f, 0.99925208f},
        {static_cast<float>(2.0 * 0.017453292519943295), 0.99879926f},
        {-0.017453292f, 0.99925208f},
        {static_cast<float>(2.0 * M_PI) + 0.017453292f, 0.99925208f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(util::fast_cos(c.angle), c.expected, 2e-7f) << c.angle;
    }
    // From -7 to 7 the sweep passes a full turn, about 6.283, on both sides of zero.
    for (float a = -7.0f; a < 7.0f; a += 0.01f) {
        EXPECT_NEAR(util::fast_cos(a), std::cos(a), 1e-3f) << a;
    }
}

// OpenCV's loops run inside stay on the caller, with the bytes they give anywhere; what is thrown
// inside reaches the caller, and a later call works as before.
TEST(Utilities, OpenCvLoopsOnTheCallingThread) {
    cv::Mat image(480, 640, CV_8UC1);
    cv::randu(image, 0, 255);
    cv::Mat outside, inside;
    cv::GaussianBlur(image, outside, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    std::mutex m;
    std::set<std::thread::id> threads;
    // The second round runs after the first has thrown, so it shows that the exception left no
    // changed state behind.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        threads.clear();
        util::on_calling_thread([&] {
            cv::GaussianBlur(image, inside, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
            cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range&) {
                // The loop body may run on several threads if the call under test fails to hold it
                // on the caller, so the set needs the lock.
                std::lock_guard<std::mutex> lock(m);
                threads.insert(std::this_thread::get_id());
            });
        });
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(cv::norm(inside, outside, cv::NORM_INF), 0.0);
        EXPECT_THROW(util::on_calling_thread([] { throw std::runtime_error("inside"); }), std::runtime_error);
    }
}
