/*
 * Tests orb_impl's patch angles and binary descriptors against two kinds of reference. cv::ORB
 * serves for the table of point pairs, for whole descriptors at angle 0 and for the angles of
 * keypoints it detects itself. PointByPoint and ColumnByColumnAngle, slow rewrites that read one
 * sample at a time, cover other angles and views whose rows are shorter than the image's step.
 * Textures and positions come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "feature/orb_impl.h"
#include "feature/orb_point_pairs.h"
#include "util/fast_cos.h"

namespace vslam {
namespace {

using feature::orb_impl;

// The blur the descriptor runs on.
cv::Mat Blurred(const cv::Mat& image) {
    cv::Mat out;
    // DerivePairsFromOpenCv compares points of this image with bits cv::ORB took from its own
    // blur, so kernel, sigma and border have to match that blur.
    cv::GaussianBlur(image, out, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    return out;
}

// cv::ORB describes a blur that rounds like the float filter (OpenCV's 8-bit filter rounds some
// pixels one level apart); comparisons of the descriptor alone feed it the same image.
cv::Mat BlurredAsOpenCvOrb(const cv::Mat& image) {
    cv::Mat f, out;
    image.convertTo(f, CV_32F);
    // Filtering in float leaves a single rounding to 8 bits, in the last conversion.
    cv::GaussianBlur(f, f, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    f.convertTo(out, CV_8U);
    return out;
}

// One level keeps the descriptor at full resolution, and WTA_K 2 makes a bit one comparison of two
// points. The edge threshold of 31 makes compute() drop keypoints nearer to the border than that.
cv::Ptr<cv::ORB> OneLevelOrb() { return cv::ORB::create(500, 1.2f, 1, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20); }

// The point pairs of cv::ORB's descriptor, read off its answers to step images: each bit's answer as
// a step edge in x, in y and along both diagonals moves across the patch (a keypoint at angle 0).
std::vector<std::array<int, 4>> DerivePairsFromOpenCv() {
    // The centre has 40 pixels on every side, more than the edge threshold of 31, so the keypoint
    // is kept.
    const int n = 81, c = 40;
    struct Observation {
        cv::Mat blurred;
        std::array<bool, 256> bits;
    };
    auto orb = OneLevelOrb();
    std::vector<Observation> along_x, along_y, diagonal;
    auto observe = [&](const std::function<bool(int, int)>& bright, std::vector<Observation>& out) {
        cv::Mat img(n, n, CV_8U);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) img.at<uchar>(y, x) = bright(x - c, y - c) ? 255 : 0;
        }
        std::vector<cv::KeyPoint> kp{cv::KeyPoint(c, c, 31, 0, 0, 0)};
        cv::Mat d;
        orb->compute(img, kp, d);
        if (kp.size() != 1) return;
        Observation o{Blurred(img), {}};
        // Bits count from the lowest of each byte: b = 10 is bit 2 of byte 1.
        for (int b = 0; b < 256; ++b) o.bits[b] = (d.at<uchar>(0, b / 8) >> (b % 8)) & 1;
        out.push_back(o);
    };
    // Points lie between -13 and 12 and the blur reaches 3 pixels further, so the x and y edges
    // sweep past everything a point can see. Both polarities are needed because a tie gives 0:
    // with the bright side on the right a bit is set for x1 < x2, with it on the left for x1 > x2.
    for (int e = -20; e <= 20; ++e) {
        observe([e](int u, int) { return u >= e; }, along_x);
        observe([e](int u, int) { return u < e; }, along_x);
        observe([e](int, int v) { return v >= e; }, along_y);
        observe([e](int, int v) { return v < e; }, along_y);
        observe([e](int u, int v) { return u + v >= e; }, diagonal);
        observe([e](int u, int v) { return u + v < e; }, diagonal);
        observe([e](int u, int v) { return u - v >= e; }, diagonal);
        observe([e](int u, int v) { return u - v < e; }, diagonal);
    }
    auto B = [&](const Observation& o, int u, int v) { return o.blurred.at<uchar>(c + v, c + u); };
    std::vector<std::array<int, 4>> pairs;
    for (int b = 0; b < 256; ++b) {
        std::vector<std::array<int, 4>> found;
        for (int x1 = -13; x1 <= 12; ++x1) {
            for (int x2 = -13; x2 <= 12; ++x2) {
                bool fits = true;
                // The x images are constant along y, so row 0 stands for any row. Rejecting column
                // pairs here spares the nested y search for most of the 26 * 26 candidates.
                for (const auto& o : along_x) fits = fits && (B(o, x1, 0) < B(o, x2, 0)) == o.bits[b];
                if (!fits) continue;
                for (int y1 = -13; y1 <= 12; ++y1) {
                    for (int y2 = -13; y2 <= 12; ++y2) {
                        bool both = true;
                        for (const auto& o : along_y) both = both && (B(o, 0, y1) < B(o, 0, y2)) == o.bits[b];
                        if (!both) continue;
                        // A pair with x1 == x2 answers 0 in every x image, whatever its column,
                        // and equal rows do the same in y. The diagonal images depend on both
                        // coordinates and settle which column or row it is.
                        for (const auto& o : diagonal) both = both && (B(o, x1, y1) < B(o, x2, y2)) == o.bits[b];
                        if (both) found.push_back({x1, y1, x2, y2});
                    }
                }
            }
        }
        // 99 is outside the searched range, so a bit with no fit or several cannot pass for a
        // derived pair, and the index stays the bit number.
        pairs.push_back(found.size() == 1 ? found[0] : std::array<int, 4>{99, 99, 99, 99});
    }
    return pairs;
}

TEST(OrbImpl, RowWidthsAndSamplingPattern) {
    const orb_impl impl;
    // Columns the round patch reaches to either side, by distance from the middle row: 15 gives 31
    // pixels in the middle, 3 gives 7 pixels in row 15.
    const int widths[16] = {15, 15, 15, 15, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 6, 3};
    for (int v = 0; v < 16; ++v) EXPECT_EQ(impl.row_half_widths_[v], widths[v]) << v;

    const auto derived = DerivePairsFromOpenCv();
    ASSERT_EQ(derived.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(derived[i][k], feature::orb_point_pairs[i * 4 + k]) << "pair " << i;
    }
}

cv::Mat Texture(int cols, int rows, unsigned seed) {
    cv::Mat small(rows / 4, cols / 4, CV_8U), img;
    cv::RNG(seed).fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::resize(small, img, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
    return img;
}

TEST(OrbImpl, DescriptorsEqualOpenCvAtAngleZero) {
    const orb_impl impl;
    auto orb = OneLevelOrb();
    for (unsigned seed : {1u, 2u, 3u}) {
        const cv::Mat img = Texture(200, 160, seed);
        std::vector<cv::KeyPoint> kps;
        // Rows 40 to 118 and columns 40 to 159 stay more than 31 pixels inside the 200 x 160
        // image, so cv::ORB drops none and the size check holds.
        for (int y = 40; y < 120; y += 13) {
            for (int x = 40; x < 160; x += 17) kps.emplace_back(static_cast<float>(x), static_cast<float>(y), 31, 0, 0, 0);
        }
        std::vector<cv::KeyPoint> theirs = kps;
        cv::Mat d;
        orb->compute(img, theirs, d);
        ASSERT_EQ(theirs.size(), kps.size());
        const cv::Mat blurred = BlurredAsOpenCvOrb(img);
        // cv::ORB may hand its keypoints back in another order: describe the ones it returns.
        for (size_t i = 0; i < theirs.size(); ++i) {
            uchar ours[32];
            impl.compute_orb_descriptor(cv::KeyPoint(theirs[i].pt, 31, 0), blurred, ours);
            ASSERT_EQ(std::memcmp(ours, d.ptr<uchar>(static_cast<int>(i)), 32), 0) << "seed " << seed << " keypoint " << i;
        }
    }
}

// The descriptor read one point at a time: each turned point rounded by cvRound.
void PointByPoint(const cv::KeyPoint& kp, const cv::Mat& image, uchar* desc) {
    const float angle = static_cast<float>(kp.angle * M_PI / 180.0);
    // The sine is the cosine of pi / 2 minus the angle. Values from another routine could differ
    // in the last digits and let cvRound pick a neighbouring pixel.
    const float c = util::fast_cos(angle), s = util::fast_cos(1.5707964f - angle);
    const uchar* centre = image.ptr<uchar>(cvRound(kp.pt.y)) + cvRound(kp.pt.x);
    const int step = static_cast<int>(image.step);
    auto sample = [&](int n) {
        const float px = feature::orb_point_pairs[n * 2], py = feature::orb_point_pairs[n * 2 + 1];
        // Turns the point by the angle, y pointing down: at 90 degrees (8, -3) becomes (3, 8).
        return centre[cvRound(px * s + py * c) * step + cvRound(px * c - py * s)];
    };
    for (int i = 0; i < 32; ++i) {
        desc[i] = 0;
        // For i = 1 and j = 2 this is pair 10, made of points 20 and 21, table entries 40 to 43.
        for (int j = 0; j < 8; ++j)
            if (sample(2 * (8 * i + j)) < sample(2 * (8 * i + j) + 1)) desc[i] |= static_cast<uchar>(1 << j);
    }
}

// The intensity centroid's angle summed one column at a time.
float ColumnByColumnAngle(const orb_impl& impl, const cv::Mat& image, const cv::Point2f& point) {
    const uchar* centre = image.ptr<uchar>(cvRound(point.y)) + cvRound(point.x);
    const int step = static_cast<int>(image.step1());
    int m10 = 0, m01 = 0;
    for (int u = -15; u <= 15; ++u) m10 += u * centre[u];
    for (int v = 1; v <= 15; ++v) {
        const int d = impl.row_half_widths_[v];
        for (int u = -d; u <= d; ++u) {
            // Rows v and -v are taken together: u weighs their sum, v their difference. The middle
            // row has v = 0 and so adds nothing to m01.
            m10 += u * (centre[u + v * step] + centre[u - v * step]);
            m01 += v * (centre[u + v * step] - centre[u - v * step]);
        }
    }
    return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

// Anywhere in a view of a wider image, up to its edges, the column-by-column angle; and on
// patches of the extreme values.
TEST(OrbImpl, AnglesEqualTheColumnByColumnSums) {
    const orb_impl impl;
    const cv::Mat wide = Texture(400, 160, 7);
    const cv::Mat view = wide(cv::Rect(40, 20, 100, 120));
    cv::RNG rng(3);
    for (int i = 0; i < 3000; ++i) {
        // The patch reaches 15 pixels, so column 84 touches the view's last column, 99, and row
        // 104 its last row, 119.
        const cv::Point2f pt(rng.uniform(15.f, 84.f), rng.uniform(15.f, 104.f));
        ASSERT_EQ(impl.ic_angle(view, pt), ColumnByColumnAngle(impl, view, pt)) << pt;
    }
    cv::Mat extremes(31, 31, CV_8U);
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 31; ++x) extremes.at<uchar>(y, x) = (x * 7 + y * 3) % 5 < 2 ? 255 : 0;
    // In the all-white patch both moments cancel to 0, the case without a direction.
    for (const cv::Mat& m : {extremes, cv::Mat(255 - extremes), cv::Mat(31, 31, CV_8U, cv::Scalar(255))})
        EXPECT_EQ(impl.ic_angle(m, {15, 15}), ColumnByColumnAngle(impl, m, {15, 15}));
}

// At any angle and position, in an image whose rows are wider than its view, the same bits as
// the point-by-point reading.
TEST(OrbImpl, SteeredDescriptorsEqualThePointByPointReading) {
    const orb_impl impl;
    const cv::Mat wide = Blurred(Texture(400, 160, 5));
    const cv::Mat view = wide(cv::Rect(50, 10, 120, 140));
    cv::RNG rng(11);
    // Multiples of 45 degrees are where sine or cosine is 0 or both have the same size; 359.999 is
    // just short of a full turn.
    std::vector<float> angles = {0.f, 45.f, 90.f, 135.f, 180.f, 225.f, 270.f, 315.f, 359.999f};
    for (int i = 0; i < 3000; ++i) angles.push_back(rng.uniform(0.f, 360.f));
    for (size_t i = 0; i < angles.size(); ++i) {
        // A turned point lies at most about 18.4 pixels out, the length of (-13, -13), so a margin
        // of 25 keeps every sample inside the view.
        const cv::KeyPoint kp(rng.uniform(25.f, 95.f), rng.uniform(25.f, 115.f), 31, angles[i]);
        uchar ours[32], reference[32];
        impl.compute_orb_descriptor(kp, view, ours);
        PointByPoint(kp, view, reference);
        ASSERT_EQ(std::memcmp(ours, reference, 32), 0) << "angle " << kp.angle << " at " << kp.pt;
    }
}

TEST(OrbImpl, AnglesAndUniformPatches) {
    const orb_impl impl;
    cv::Mat ramp_x(61, 61, CV_8U), ramp_y(61, 61, CV_8U);
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 61; ++x) {
            ramp_x.at<uchar>(y, x) = static_cast<uchar>(x * 4);
            ramp_y.at<uchar>(y, x) = static_cast<uchar>(y * 4);
        }
    }
    // Rows above and below the centre are equal here, so m01 is 0 and the angle is 0 rather than
    // just under 360, which this check would reject.
    EXPECT_NEAR(impl.ic_angle(ramp_x, {30, 30}), 0.0, 0.5);
    EXPECT_NEAR(impl.ic_angle(ramp_y, {30, 30}), 90.0, 0.5);

    const cv::Mat flat(61, 61, CV_8U, cv::Scalar(77));
    uchar desc[32];
    for (float angle : {0.f, 33.f, 271.f}) {
        impl.compute_orb_descriptor(cv::KeyPoint(30, 30, 31, angle), flat, desc);
        // Equal samples never satisfy the strict comparison, so no bit is set at any angle.
        for (uchar b : desc) EXPECT_EQ(b, 0);
    }

    // cv::ORB's angles of its own level-0 keypoints.
    const cv::Mat img = Texture(320, 240, 9);
    std::vector<cv::KeyPoint> kps;
    cv::Mat unused;
    cv::ORB::create(300, 1.2f, 1)->detectAndCompute(img, cv::noArray(), kps, unused);
    ASSERT_GT(kps.size(), 50u);
    for (const cv::KeyPoint& kp : kps) {
        // The image goes in unblurred, because cv::ORB takes its angles before blurring.
        const float ours = impl.ic_angle(img, kp.pt);
        float diff = std::fabs(ours - kp.angle);
        // Angles wrap: 359.995 and 0.002 differ by 0.007, not 359.993.
        diff = std::min(diff, 360.f - diff);
        EXPECT_LE(diff, 0.01f) << kp.pt;
    }
}

}  // namespace
}  // namespace vslam
