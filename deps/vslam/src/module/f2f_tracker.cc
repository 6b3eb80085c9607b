/*
 * Estimates how far the camera has turned between consecutive frames, treating the motion as a
 * pure rotation. Each frame is matched not with the frame before it but with a keyframe, held in
 * the prev_ members, so that small errors do not add up; the last frame's turn from that keyframe
 * is then taken off to get the step. An estimate passes through matching, sub-pixel refinement, a
 * static test, a RANSAC and a least-squares polish. Former keyframes and one lost keyframe are
 * kept so that a returning view can be tied to an older orientation. Frames must go through run()
 * in order, as each call builds on the state left by the last.
 */
#include "module/f2f_tracker.h"

#include <cmath>
#include <iostream>
#include <limits>

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

#include "match/area.h"
#include "util/angle.h"
#include "util/calling_thread.h"
#include "util/image_converter.h"
#include "util/small_ldlt.h"
#include "util/yaml_read.h"

namespace vslam {
namespace module {

namespace {

// Multiply-with-carry generator, restarted on every estimate so that samples repeat.
class mwc_generator {
public:
    // The low half of the state is multiplied and the high half, the carry, is added; the new low
    // half is the output. The result lies in [0, n), and n must not be 0.
    unsigned int next(unsigned int n) {
        state_ = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state_)) * 4164903690ULL + (state_ >> 32);
        return static_cast<std::uint32_t>(state_) % n;
    }

private:
    std::uint64_t state_ = 0xffffffffULL;
};

// The matrix form of the cross product: skew(v) * w equals v x w.
Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
    return m;
}

// Bilinear sample; (x, y) must lie in [0, cols - 1) x [0, rows - 1).
float sample(const cv::Mat& img, float x, float y) {
    // The cast cuts towards zero, which is the floor only for coordinates that are not negative.
    // At (2.25, 3) columns 2 and 3 of row 3 weigh 0.75 and 0.25. Row 4 is read too, with weight 0,
    // which is why the range ends before the last row.
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const std::uint8_t* r0 = img.ptr<std::uint8_t>(y0) + x0;
    const std::uint8_t* r1 = img.ptr<std::uint8_t>(y0 + 1) + x0;
    return (1.0f - fy) * ((1.0f - fx) * r0[0] + fx * r0[1]) + fy * ((1.0f - fx) * r1[0] + fx * r1[1]);
}

constexpr int patch_radius = 4;
constexpr int patch_side = 2 * patch_radius + 1;

// True when every position within margin of pt can be sampled. The further 1 on the upper side is
// for the neighbour the interpolation reads: with 640 columns and a margin of 5, x must lie in [5,
// 634).
bool patch_inside(const cv::Mat& img, const cv::Point2f& pt, int margin) {
    return pt.x >= static_cast<float>(margin) && pt.y >= static_cast<float>(margin) &&
           pt.x < static_cast<float>(img.cols - 1 - margin) && pt.y < static_cast<float>(img.rows - 1 - margin);
}

// Moves q, the whole-pixel match in curr of the keypoint at p in prev, to where the patch
// around p fits best (translation, inverse compositional Gauss-Newton on mean-free
// intensities). Keypoints sit on whole pixels, so a match alone loses the sub-pixel part
// of a slow motion. False when the patch leaves an image, has no texture in both
// directions, does not settle or moves more than a pixel from q.
bool refine_match(const cv::Mat& prev, const cv::Mat& curr, const cv::Point2f& p, cv::Point2f& q) {
    // The gradients in prev reach one pixel beyond the patch. In curr the margin is one wider than
    // the test in the loop asks for, so q can move by the full pixel allowed and still pass there.
    if (!patch_inside(prev, p, patch_radius + 1) || !patch_inside(curr, q, patch_radius + 2)) {
        return false;
    }
    float tmpl[patch_side * patch_side];
    float gx[patch_side * patch_side];
    float gy[patch_side * patch_side];
    float mean = 0.0f;
    for (int j = -patch_radius, k = 0; j <= patch_radius; ++j) {
        for (int i = -patch_radius; i <= patch_radius; ++i, ++k) {
            const float x = p.x + static_cast<float>(i);
            const float y = p.y + static_cast<float>(j);
            tmpl[k] = sample(prev, x, y);
            gx[k] = 0.5f * (sample(prev, x + 1.0f, y) - sample(prev, x - 1.0f, y));
            gy[k] = 0.5f * (sample(prev, x, y + 1.0f) - sample(prev, x, y - 1.0f));
            mean += tmpl[k];
        }
    }
    constexpr float num = static_cast<float>(patch_side * patch_side);
    mean /= num;
    double hxx = 0.0, hxy = 0.0, hyy = 0.0, sgx = 0.0, sgy = 0.0;
    for (int k = 0; k < patch_side * patch_side; ++k) {
        tmpl[k] -= mean;
        sgx += gx[k];
        sgy += gy[k];
    }
    // Gradients of the mean-free template.
    for (int k = 0; k < patch_side * patch_side; ++k) {
        gx[k] -= static_cast<float>(sgx / num);
        gy[k] -= static_cast<float>(sgy / num);
        hxx += static_cast<double>(gx[k]) * gx[k];
        hxy += static_cast<double>(gx[k]) * gy[k];
        hyy += static_cast<double>(gy[k]) * gy[k];
    }
    const double det = hxx * hyy - hxy * hxy;
    const double trace = hxx + hyy;
    // The smaller eigenvalue of the structure tensor, per pixel, in squared grey levels.
    const double min_eig = 0.5 * (trace - std::sqrt(std::max(0.0, trace * trace - 4.0 * det)));
    // With 81 samples the bound is 324. Both eigenvalues are then above it, so det, their product,
    // cannot be zero in the divisions below. Written as a negation, the test also turns away NaN.
    if (!(min_eig > 4.0 * num)) {
        return false;
    }
    const cv::Point2f start = q;
    float warped[patch_side * patch_side];
    for (int it = 0; it < 10; ++it) {
        if (!patch_inside(curr, q, patch_radius + 1)) {
            return false;
        }
        float wmean = 0.0f;
        for (int j = -patch_radius, k = 0; j <= patch_radius; ++j) {
            for (int i = -patch_radius; i <= patch_radius; ++i, ++k) {
                warped[k] = sample(curr, q.x + static_cast<float>(i), q.y + static_cast<float>(j));
                wmean += warped[k];
            }
        }
        wmean /= num;
        double bx = 0.0, by = 0.0;
        for (int k = 0; k < patch_side * patch_side; ++k) {
            const double e = warped[k] - wmean - tmpl[k];
            bx += gx[k] * e;
            by += gy[k] * e;
        }
        // Closed-form solution of the 2x2 normal equations. Their matrix comes from the template's
        // gradients and stays the same in every round, so only bx and by are rebuilt. The step is
        // that of the template towards the current patch, hence it is subtracted from q.
        const double dx = (hyy * bx - hxy * by) / det;
        const double dy = (hxx * by - hxy * bx) / det;
        q.x -= static_cast<float>(dx);
        q.y -= static_cast<float>(dy);
        if (std::abs(q.x - start.x) > 1.0f || std::abs(q.y - start.y) > 1.0f) {
            return false;
        }
        // A step shorter than 0.01 pixel counts as settled. The test follows the update, so q
        // already includes that last step.
        if (dx * dx + dy * dy < 1e-4) {
            return true;
        }
    }
    return false;
}

// A keyframe serves until the view has turned this far from it (radians).
constexpr double keyframe_angle = 1.0 * 3.141592653589793 / 180.0;
// Former keyframes kept for a view that comes back to them (a shaking hand), and how near
// (radians) it must come: half the keyframe angle leaves a steady turn to its own keyframes.
constexpr std::size_t num_stored_keyframes = 16;
constexpr double stored_keyframe_angle = 0.5 * keyframe_angle;

// The angle the view has turned from a keyframe's orientation (radians).
double turn_between(const Eigen::Matrix3d& rot_cw, const Eigen::Matrix3d& rot_kw) {
    // The product takes keyframe coordinates to current ones, and its angle has no sign:
    // orientations at 10 and 10.4 degrees about one axis are 0.4 degrees apart in either
    // direction.
    return Eigen::AngleAxisd(rot_cw * rot_kw.transpose()).angle();
}

} // namespace

f2f_tracker::f2f_tracker(const YAML::Node& yaml_node)
    : f2f_tracker(util::yaml_read<unsigned int>(yaml_node, "num_ransac_iterations", 100),
                  util::yaml_read<unsigned int>(yaml_node, "min_num_valid_pts", 50),
                  util::yaml_read<float>(yaml_node, "angle_threshold", 0.5f),
                  util::yaml_read<float>(yaml_node, "static_threshold", 0.1f)) {}

f2f_tracker::f2f_tracker(unsigned int num_ransac_iterations, unsigned int min_num_valid_pts, float angle_threshold,
                         float static_threshold)
    : num_ransac_iterations_(num_ransac_iterations), min_num_valid_pts_(min_num_valid_pts),
      angle_threshold_(angle_threshold), static_threshold_(static_threshold) {
    spdlog::debug("CONSTRUCT: module::f2f_tracker");
}

f2f_tracker::~f2f_tracker() {
    spdlog::debug("DESTRUCT: module::f2f_tracker");
}

void f2f_tracker::run(data::frame& curr_frm, const cv::Mat& img, const std::vector<cv::KeyPoint>& keypts,
                      const bool& on) {
    // The refinement needs the image and the raw keypoints the frame was built from.
    curr_image_.release();
    // Emptied together with the image, so a frame that cannot be refined never sees the data of an
    // earlier one.
    curr_raw_pts_.clear();
    if (!img.empty() && keypts.size() == curr_frm.observation_.undistorted_keypoints_.size() && curr_frm.camera_) {
        util::on_calling_thread([&] {
            cv::Mat grey = img;
            util::convert_to_grayscale(grey, curr_frm.camera_->color_order_);
            // A light blur keeps the bilinear fit from leaning towards whole pixels (and copies
            // the caller's buffer, which it may reuse).
            if (grey.type() == CV_8UC1)
                cv::GaussianBlur(grey, curr_image_, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101);
        });
        // The image is still empty if the converted one is not 8-bit with a single channel. The
        // raw points then stay empty as well, and the estimate falls back on whole-pixel bearings.
        if (!curr_image_.empty()) {
            curr_raw_pts_.resize(keypts.size());
            for (std::size_t i = 0; i < keypts.size(); ++i) {
                curr_raw_pts_[i] = keypts[i].pt;
            }
        }
    }
    if (is_first_frame_) {
        initialize_first_frame(curr_frm);
    }
    else {
        track_prev_frame(curr_frm, on);
    }
}

// The turn from the previous frame to the current one. It is the identity for the first frame,
// after a failed estimate and while tracking is off, as well as for a frame that has not moved, so
// the value alone does not tell these cases apart.
Eigen::Matrix3d f2f_tracker::get_rot_c_p() const {
    return rot_c_p_;
}

// The first frame sets the reference: its orientation is the identity, and later ones are
// expressed relative to it. Stored and lost keyframes go, since their orientations belong to the
// earlier reference.
void f2f_tracker::initialize_first_frame(data::frame& curr_frm) {
    take_as_previous(curr_frm);
    for (auto& idx : matched_indices_) {
        idx = -1;
    }
    rot_c_p_ = Eigen::Matrix3d::Identity();
    rot_p_k_ = Eigen::Matrix3d::Identity();
    rot_kw_ = Eigen::Matrix3d::Identity();
    stored_.clear();
    lost_.reset();
    keyframe_followed_ = false;
    is_first_frame_ = false;
    estimated_ = false;
}

// Makes the given frame the keyframe that later frames are matched with, for as long as the view
// stays near it. The image and raw points come from the curr_ members, so it must be called with
// the frame run() is working on.
void f2f_tracker::take_as_previous(const data::frame& curr_frm) {
    prev_frm_ = std::make_unique<data::frame>(curr_frm);
    prev_bearings_ = curr_frm.observation_.bearings_;
    const auto& keypts = curr_frm.observation_.undistorted_keypoints_;
    prev_pts_.resize(keypts.size());
    for (std::size_t i = 0; i < keypts.size(); ++i) {
        prev_pts_[i] = keypts[i].pt;
    }
    // Shares the pixels instead of copying them. The keyframe's image survives because run()
    // releases curr_image_ before blurring the next frame into it; otherwise the blur would write
    // into this same buffer.
    prev_image_ = curr_image_;
    prev_raw_pts_ = curr_raw_pts_;
}

// Returns early, with no new keyframe made from this frame, if the view is still close to the
// keyframe, has come near a stored one or was tied to the lost one. Otherwise this frame becomes
// the keyframe: after an estimate the former one is stored, and after a failure or with tracking
// off the store is emptied.
void f2f_tracker::track_prev_frame(data::frame& curr_frm, bool on) {
    estimated_ = false;
    // The previous frame's orientation. It also serves as this frame's orientation if no estimate
    // succeeds, in line with the identity reported as the step.
    Eigen::Matrix3d rot_cw = rot_p_k_ * rot_kw_;
    bool tracked = false;
    if (!on) {
        rot_c_p_ = Eigen::Matrix3d::Identity();
        std::cout << "Run dorrim tracking." << std::endl;
        // The identities given meanwhile do not follow the camera: no later frame joins an
        // earlier keyframe.
        lost_.reset();
    }
    else {
        if (match_and_estimate(curr_frm)) {
            estimated_ = true;
            keyframe_followed_ = true;
            if (lost_) {
                ++num_lost_turns_;
            }
            lost_.reset();
            const Eigen::Matrix3d rot_c_k = rot_c_p_;
            // The estimate leaves the rotation from the keyframe in rot_c_p_; taking off the
            // previous frame's share gives the step. With 0.6 degrees now and 0.4 before, about
            // the same axis, the step is 0.2. rot_p_k_ must be read here before the next line
            // replaces it.
            rot_c_p_ = rot_c_k * rot_p_k_.transpose();
            rot_p_k_ = rot_c_k;
            // The keyframe is kept while the view has turned little from it.
            if (Eigen::AngleAxisd(rot_c_k).angle() < keyframe_angle) {
                return;
            }
            // A view back near a former keyframe: the next ones are estimated against that one. Under
            // a shake the steps between keyframes would otherwise add up their errors.
            rot_cw = rot_c_k * rot_kw_;
            const std::size_t near = near_stored_keyframe(rot_cw);
            if (near < stored_.size()) {
                // The current keyframe goes into the store in exchange, so the store keeps its
                // size. rot_kw_ changes with the swap, and rot_p_k_ has to be worked out again so
                // that rot_p_k_ * rot_kw_ still gives this frame's orientation.
                swap_keyframe(near);
                rot_p_k_ = rot_cw * rot_kw_.transpose();
                return;
            }
            tracked = true;
        }
        else if (estimate_against_lost(curr_frm, rot_cw)) {
            return;
        }
        else {
            rot_c_p_ = Eigen::Matrix3d::Identity();
        }
    }
    // This frame becomes the keyframe; the former one is stored while the estimates go on.
    if (!tracked) {
        // The last keyframe an estimate was made against waits for the view to come back to it
        // (after dark or blank frames, whose keypoints match nothing).
        if (on && !lost_ && keyframe_followed_ && prev_frm_) {
            // Only the first failure after a successful estimate gets here. Later unmatched frames
            // find lost_ set and leave it alone, so a keyframe made from a dark frame does not
            // push out the useful one.
            lost_ = std::make_unique<stored_keyframe>(stored_keyframe{std::move(prev_frm_), std::move(prev_pts_),
                                                                      prev_image_, std::move(prev_raw_pts_),
                                                                      std::move(prev_bearings_), rot_kw_});
        }
        // The turn made during the gap is unknown, so the stored orientations can no longer be
        // compared with those of the frames to come.
        stored_.clear();
        keyframe_followed_ = false;
    }
    else if (prev_frm_) {
        if (stored_.size() >= num_stored_keyframes) {
            // The one farthest from the view gives way.
            std::size_t far = 0;
            double far_angle = -1.0;
            for (std::size_t i = 0; i < stored_.size(); ++i) {
                const double a = turn_between(rot_cw, stored_[i].rot_kw);
                if (a > far_angle) {
                    far_angle = a;
                    far = i;
                }
            }
            stored_.erase(stored_.begin() + static_cast<std::ptrdiff_t>(far));
        }
        // The moves leave prev_frm_ null and the point lists without usable content until
        // take_as_previous fills them again just below.
        stored_.push_back({std::move(prev_frm_), std::move(prev_pts_), prev_image_, std::move(prev_raw_pts_),
                           std::move(prev_bearings_), rot_kw_});
    }
    take_as_previous(curr_frm);
    // This frame is now both the keyframe and the previous frame, so the rotation between the two
    // is the identity.
    rot_p_k_ = Eigen::Matrix3d::Identity();
    rot_kw_ = rot_cw;
}

// Leaves the rotation from the keyframe to the current frame in rot_c_p_ on success. The search
// starts from the keyframe's own point positions, given as a copy so that prev_pts_ stays intact
// for later frames. With too few matches the estimate is not tried at all.
bool f2f_tracker::match_and_estimate(data::frame& curr_frm) {
    std::vector<cv::Point2f> predicted = prev_pts_;
    const match::area matcher(0.8f, true);
    const unsigned int num_matches
        = matcher.match_in_consistent_area(*prev_frm_, curr_frm, predicted, matched_indices_, 100);
    return num_matches >= min_num_valid_pts_ && estimate_rotation(curr_frm, matched_indices_);
}

// Swaps the lost keyframe in and runs the usual estimate against it. On failure a second swap puts
// the current keyframe back, so the caller goes on as if nothing had been tried.
bool f2f_tracker::estimate_against_lost(data::frame& curr_frm, const Eigen::Matrix3d& rot_pw) {
    if (!lost_) {
        return false;
    }
    swap_with(*lost_);
    if (!match_and_estimate(curr_frm)) {
        swap_with(*lost_);
        return false;
    }
    // The frames between gave the identity: the previous one's orientation is rot_pw.
    estimated_ = true;
    keyframe_followed_ = true;
    // After the swap lost_ holds the keyframe that was replaced, which came from a frame without
    // an estimate, so it can be dropped.
    lost_.reset();
    stored_.clear();
    const Eigen::Matrix3d rot_c_k = rot_c_p_;
    // rot_kw_ is now the recalled keyframe's orientation, so the first product is the current
    // orientation. The whole turn made while lost arrives in one step: a view found 3 degrees from
    // the last known orientation gives a step of 3 degrees.
    rot_c_p_ = rot_c_k * rot_kw_ * rot_pw.transpose();
    rot_p_k_ = rot_c_k;
    return true;
}

// Returns the index of the closest stored keyframe less than half a degree away, or the size of
// the store when there is none, which the caller must check before using it as an index.
std::size_t f2f_tracker::near_stored_keyframe(const Eigen::Matrix3d& rot_cw) const {
    std::size_t near = stored_.size();
    double near_angle = stored_keyframe_angle;
    for (std::size_t i = 0; i < stored_.size(); ++i) {
        const double a = turn_between(rot_cw, stored_[i].rot_kw);
        if (a < near_angle) {
            near_angle = a;
            near = i;
        }
    }
    return near;
}

void f2f_tracker::swap_keyframe(std::size_t index) {
    swap_with(stored_.at(index));
}

// Exchanges the complete keyframe, so that image, points, bearings and orientation stay together;
// a part left out here would mix two keyframes. rot_p_k_ is not included, as it relates to the
// view: after a lasting swap the caller has to set it anew.
void f2f_tracker::swap_with(stored_keyframe& k) {
    std::swap(prev_frm_, k.frm);
    std::swap(prev_pts_, k.pts);
    std::swap(prev_image_, k.image);
    std::swap(prev_raw_pts_, k.raw_pts);
    std::swap(prev_bearings_, k.bearings);
    std::swap(rot_kw_, k.rot_kw);
}

bool f2f_tracker::estimate_rotation(data::frame& curr_frm, const std::vector<int>& matched_indices) {
    curr_bearings_ = curr_frm.observation_.bearings_;
    // The input is indexed by the keyframe's keypoints and holds the current frame's keypoint or a
    // negative value. The pairs are therefore (keyframe index, current index), an order the
    // methods below rely on.
    matches_.clear();
    for (std::size_t i = 0; i < matched_indices.size(); ++i) {
        if (matched_indices[i] >= 0) {
            matches_.emplace_back(static_cast<int>(i), matched_indices[i]);
        }
    }
    if (matches_.size() < 20) {
        return false;
    }
    // The static test reads the sub-pixel positions: whole pixels hide a slow motion, most at
    // the tracking copy's coarsest pixels.
    refine_current_bearings(curr_frm);
    if (check_camera_static(curr_frm)) {
        rot_c_p_ = Eigen::Matrix3d::Identity();
        return true;
    }
    std::vector<std::uint8_t> inlier_mask;
    if (!rotation_ransac(inlier_mask)) {
        return false;
    }
    Eigen::Matrix3d rot = rot_c_p_;
    optimize_rot_lm(inlier_mask, rot);
    // A result that is not finite is replaced by the identity and still counts as an estimate.
    rot_c_p_ = rot.allFinite() ? rot : Eigen::Matrix3d::Identity();
    return true;
}

void f2f_tracker::refine_current_bearings(const data::frame& curr_frm) {
    // Emptied before any return, because check_camera_static takes an empty list to mean that
    // whole-pixel positions are in use.
    refined_pts_.clear();
    if (prev_image_.empty() || curr_image_.empty() || prev_image_.size() != curr_image_.size() ||
        prev_raw_pts_.size() != prev_bearings_.size() || curr_raw_pts_.size() != curr_bearings_.size()) {
        return;
    }
    // A match whose patch does not settle keeps its whole-pixel error, which leans towards
    // no motion; it is left out unless too few matches would remain.
    std::vector<std::pair<int, int>> refined;
    std::vector<std::pair<int, cv::Point2f>> points;
    for (const auto& m : matches_) {
        cv::Point2f q = curr_raw_pts_.at(m.second);
        if (refine_match(prev_image_, curr_image_, prev_raw_pts_.at(m.first), q)) {
            refined.push_back(m);
            // The patch fit works on the raw image, whereas bearings and the static test need
            // undistorted positions.
            points.emplace_back(m.second, curr_frm.camera_->undistort_point(q));
        }
    }
    // All or nothing: with 19 settled matches the full list stays in use with its whole-pixel
    // bearings, and with 20 only the settled ones go on.
    if (refined.size() < 20) {
        return;
    }
    matches_ = std::move(refined);
    // NaN in x marks a keypoint without a refined position; check_camera_static looks for it
    // before reading the point.
    refined_pts_.assign(curr_bearings_.size(), cv::Point2f(std::numeric_limits<float>::quiet_NaN(), 0.0f));
    for (const auto& p : points) {
        curr_bearings_.at(p.first) = curr_frm.camera_->convert_point_to_bearing(p.second);
        refined_pts_.at(p.first) = p.second;
    }
}

// Measures the shift since the keyframe, not since the last frame, so a slow drift adds up until
// it passes the threshold and is not called static for good.
bool f2f_tracker::check_camera_static(const data::frame& curr_frm) const {
    const auto& keypts = curr_frm.observation_.undistorted_keypoints_;
    unsigned int num_still = 0;
    unsigned int num_near = 0;
    cv::Point2f sum(0.0f, 0.0f);
    for (const auto& m : matches_) {
        const bool refined = m.second < static_cast<int>(refined_pts_.size()) && !std::isnan(refined_pts_[m.second].x);
        const cv::Point2f d = (refined ? refined_pts_[m.second] : keypts.at(m.second).pt) - prev_pts_.at(m.first);
        const float len = static_cast<float>(std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y));
        if (static_threshold_ > len) {
            ++num_still;
        }
        if (2.0f * static_threshold_ > len) {
            ++num_near;
            sum += d;
        }
    }
    const double m = static_cast<double>(matches_.size());
    // Four matches in five must be still: of 50, 40 are enough and 39 are not.
    if (num_still >= 0.8 * m) {
        return true;
    }
    // Near matches without a common drift are whole-pixel jitter; sub-pixel positions have
    // none, and there the same picture is a slow roll about the view axis.
    if (!refined_pts_.empty()) {
        return false;
    }
    // Looks at the common drift of the near matches. With a threshold of 0.1 and 40 matches, 20
    // shifts of +0.15 and 20 of -0.15 in x average to 0 and count as static, while 40 shifts of
    // +0.15 average to about 0.15 and do not.
    if (num_near >= 0.8 * m) {
        const cv::Point2f mean = sum / (static_cast<float>(num_near) + 0.1f);
        return std::sqrt(static_cast<double>(mean.x) * mean.x + static_cast<double>(mean.y) * mean.y)
               < static_cast<double>(0.05f);
    }
    return false;
}

// Fits a general 3x3 matrix that takes prev to curr by linear least squares, then turns it into a
// rotation. Its last element is fixed at 1, which suits small turns: for a turn of 1 degree the
// true value is at least 0.99985. Eight unknowns remain and a match gives three equations, so
// three matches are the fewest that can determine them. rot is written only on success.
bool f2f_tracker::fit_rotation(const camera::bearings_t& prev, const camera::bearings_t& curr,
                               const std::vector<std::pair<int, int>>& matches,
                               const std::vector<std::uint8_t>* mask, Eigen::Matrix3d& rot) {
    Eigen::Matrix<double, 8, 8> ata = Eigen::Matrix<double, 8, 8>::Zero();
    Eigen::Matrix<double, 8, 1> atb = Eigen::Matrix<double, 8, 1>::Zero();
    for (std::size_t k = 0; k < matches.size(); ++k) {
        if (mask && !(*mask)[k]) {
            continue;
        }
        const Eigen::Vector3d& p = prev.at(matches[k].first);
        const Eigen::Vector3d& c = curr.at(matches[k].second);
        Eigen::Matrix<double, 3, 8> a = Eigen::Matrix<double, 3, 8>::Zero();
        a.block<1, 3>(0, 0) = p.transpose();
        a.block<1, 3>(1, 3) = p.transpose();
        a(2, 6) = p.x();
        a(2, 7) = p.y();
        // With the last element fixed at 1, its term p.z is known and moves to the right-hand
        // side.
        const Eigen::Vector3d b(c.x(), c.y(), c.z() - p.z());
        ata.noalias() += a.transpose() * a;
        atb.noalias() += a.transpose() * b;
    }
    // Pivots at or below the smallest normal double contribute 0.
    const Eigen::Matrix<double, 8, 1> x = util::small_ldlt_solve(ata, atb);
    Eigen::Matrix3d m;
    m << x(0), x(1), x(2), x(3), x(4), x(5), x(6), x(7), 1.0;
    if (!m.allFinite()) {
        return false;
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // Dropping the singular values leaves the orthogonal matrix closest to m. If that is a
    // reflection, negating it flips the sign of the 3x3 determinant and makes it a rotation. NaN
    // also takes the negated branch and is caught by the finiteness test after it.
    Eigen::Matrix3d r = svd.matrixU() * svd.matrixV().transpose();
    if (!(r.determinant() > 0.0)) {
        r = -r;
    }
    if (!r.allFinite()) {
        return false;
    }
    rot = r;
    return true;
}

// Fits a rotation to three random matches per round, keeps the largest set of inliers and fits
// once more to that whole set. rot_c_p_ is written only at the end, so a failure leaves it as it
// was.
bool f2f_tracker::rotation_ransac(std::vector<std::uint8_t>& inlier_mask) {
    const std::size_t n = matches_.size();
    inlier_mask.assign(n, 0);
    sample_inlier_mask_.assign(n, 0);
    // With fewer than three matches the loops that redraw until the indices differ would never
    // end.
    if (num_ransac_iterations_ == 0 || n < 3) {
        return false;
    }
    mwc_generator rng;
    const auto num = static_cast<unsigned int>(n);
    unsigned int best_count = 0;
    std::vector<std::pair<int, int>> sample(3);
    const util::angle::below_threshold within_threshold(angle_threshold_);
    for (unsigned int it = 0; it < num_ransac_iterations_; ++it) {
        const unsigned int i1 = rng.next(num);
        unsigned int i2 = rng.next(num);
        while (i2 == i1) {
            i2 = rng.next(num);
        }
        unsigned int i3 = rng.next(num);
        while (i3 == i1 || i3 == i2) {
            i3 = rng.next(num);
        }
        sample[0] = matches_[i1];
        sample[1] = matches_[i2];
        sample[2] = matches_[i3];
        Eigen::Matrix3d rot;
        if (!fit_rotation(prev_bearings_, curr_bearings_, sample, nullptr, rot)) {
            continue;
        }
        unsigned int count = 0;
        for (std::size_t k = 0; k < n; ++k) {
            Eigen::Vector3d v = rot * prev_bearings_.at(matches_[k].first);
            const double sq = v.squaredNorm();
            if (sq > 0.0) {
                v /= std::sqrt(sq);
            }
            // A dot product rounded above 1 is an exact match.
            const double dot = std::min(v.dot(curr_bearings_.at(matches_[k].second)), 1.0);
            const bool inlier = dot >= 0.0 && within_threshold(dot);
            sample_inlier_mask_[k] = inlier ? 1 : 0;
            count += inlier ? 1 : 0;
        }
        // The strict comparison keeps the earliest of equally good rounds, and a round without
        // inliers is not recorded.
        if (count > best_count) {
            best_count = count;
            inlier_mask = sample_inlier_mask_;
        }
    }
    // Needs at least 10 inliers and a fifth of the matches: 10 are enough for 30 matches, while
    // 100 matches need 20.
    if (best_count < 10 || 0.2 * static_cast<double>(n) > best_count) {
        return false;
    }
    Eigen::Matrix3d rot;
    if (!fit_rotation(prev_bearings_, curr_bearings_, matches_, &inlier_mask, rot)) {
        return false;
    }
    rot_c_p_ = rot;
    return true;
}

// Levenberg-Marquardt over the inlier pairs, with the summed squared difference between turned and
// observed bearings as the cost. rot is replaced only by a step that lowers this cost.
void f2f_tracker::optimize_rot_lm(const std::vector<std::uint8_t>& inlier_mask, Eigen::Matrix3d& rot) const {
    std::vector<std::pair<Eigen::Vector3d, Eigen::Vector3d>> pairs;
    for (std::size_t k = 0; k < matches_.size() && k < inlier_mask.size(); ++k) {
        if (inlier_mask[k]) {
            pairs.emplace_back(prev_bearings_.at(matches_[k].first), curr_bearings_.at(matches_[k].second));
        }
    }
    const auto cost_of = [&pairs](const Eigen::Matrix3d& r) {
        double cost = 0.0;
        for (const auto& pc : pairs) {
            cost += (r * pc.first - pc.second).squaredNorm();
        }
        return cost;
    };
    Eigen::Matrix3d h;
    Eigen::Vector3d g;
    const auto linearise = [&pairs, &h, &g](const Eigen::Matrix3d& r) {
        h.setZero();
        g.setZero();
        for (const auto& pc : pairs) {
            // The derivative for a small turn applied on the right of r, which is why the update
            // below multiplies rot from the right as well. Changing one side alone would send the
            // steps the wrong way.
            const Eigen::Matrix3d j = -r * skew(pc.first);
            const Eigen::Vector3d res = r * pc.first - pc.second;
            h.noalias() += j.transpose() * j;
            g.noalias() -= j.transpose() * res;
        }
        // The common factor cancels in the solved step for a given damping, but it does enter the
        // starting damping and the predicted gain.
        h *= 1000.0;
        g *= 1000.0;
    };

    double cost = cost_of(rot);
    linearise(rot);
    double damping = 1e-5 * std::max({std::abs(h(0, 0)), std::abs(h(1, 1)), std::abs(h(2, 2))});
    int damping_growth = 2;
    const double stop_level = 1e-6 * cost;
    // Also leaves rot untouched when the cost is zero, as with no pairs, or NaN.
    if (!(cost > stop_level)) {
        return;
    }
    // Large enough that the step-length test cannot end the loop before a step has been accepted.
    double step_length = 10000.0;
    int rejected = 0;
    for (int it = 0; it < 20; ++it) {
        Eigen::Matrix3d hd = h;
        for (int i = 0; i < 3; ++i) {
            hd(i, i) += std::abs(h(i, i)) * damping;
        }
        // The SVD fit_rotation instantiates serves the damped 3x3 system too.
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(hd, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const Eigen::Vector3d delta = svd.solve(g);
        // The floor avoids a division by zero for an empty step; the axis is then shorter than
        // one, and the update is close to the identity.
        const double theta = std::max(delta.norm(), 1e-6);
        const Eigen::Vector3d a = delta / theta;
        const Eigen::Matrix3d r_new
            = rot * (std::cos(theta) * Eigen::Matrix3d::Identity() + (1.0 - std::cos(theta)) * a * a.transpose()
                     + std::sin(theta) * skew(a));
        const double new_cost = cost_of(r_new);
        double predicted = 0.0;
        for (int i = 0; i < 3; ++i) {
            predicted += delta(i) * (damping * h(i, i) * delta(i) + g(i));
        }
        // Compares the actual gain with the predicted one; the small addend keeps the divisor away
        // from zero near the minimum.
        const double rho = (cost - new_cost) / (predicted + 1e-5);
        if (rho > 0.0 && std::isfinite(new_cost)) {
            // The factor stays between 1/3 and 2/3, so an accepted step lowers the damping: a
            // ratio of 1 gives 1/3 and a ratio of 0.5 gives 2/3.
            damping *= std::max(1.0 / 3.0, std::min(2.0 / 3.0, 1.0 - std::pow(2.0 * rho - 1.0, 3)));
            damping_growth = 2;
            rot = r_new;
            cost = new_cost;
            linearise(rot);
            step_length = delta.norm();
            rejected = 0;
        }
        else {
            // Rejections in a row multiply the damping by 2, 4, 8 and so on, 64 times after three.
            // h and g remain valid, as rot has not moved.
            damping *= damping_growth;
            damping_growth *= 2;
            ++rejected;
        }
        // Ends once the cost is down to a millionth of its start, the last accepted step was at
        // most 1e-6 rad, or ten steps in a row were rejected. The negated comparisons also end the
        // loop on NaN.
        if (!(cost > stop_level) || !(step_length > 1e-6) || rejected >= 10) {
            break;
        }
    }
}

} // namespace module
} // namespace vslam
