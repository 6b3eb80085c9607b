#include "feature/orb_extractor.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace vslam {
namespace feature {

namespace {

constexpr int kBorder = 19;
constexpr int kCell = 64;
constexpr int kOverlap = 6;
constexpr int kPatch = 31;
// Levels this small or smaller have no cell (and no inner area for the quadtree).
constexpr int kMinLevelSide = 2 * kBorder;

int RoundHalfAway(double v) {
    return static_cast<int>(std::round(v));
}

}  // namespace

orb_extractor::orb_extractor(const orb_params* params, unsigned int min_size,
                             const std::vector<std::vector<float>>& mask_rectangles)
    : orb_params_(params), mask_rectangles_(mask_rectangles), level_images_(params->num_levels_), min_size_(min_size) {}

void orb_extractor::extract(const cv::_InputArray& in_image, const cv::_InputArray& in_image_mask,
                            std::vector<cv::KeyPoint>& keypts, const cv::_OutputArray& out_descriptors) {
    if (in_image.empty())
        return;
    const cv::Mat image = in_image.getMat();
    if (image.type() != CV_8UC1)
        throw std::invalid_argument("orb_extractor: the image is not 8-bit single channel");
    if (!in_image_mask.empty() && (in_image_mask.type() != CV_8UC1 || in_image_mask.size() != image.size()))
        throw std::invalid_argument("orb_extractor: the mask is not 8-bit single channel of the image's size");
    compute_image_pyramid(image);
    // A later image of another size gets its own rectangle mask.
    if (!mask_rectangles_.empty() &&
        (!rectangle_mask_ready_ || rectangle_mask_.cols != image.cols || rectangle_mask_.rows != image.rows)) {
        rectangle_mask_.release();
        create_rectangle_mask(image.cols, image.rows);
        rectangle_mask_ready_ = true;
    }
    cv::Mat mask;
    if (!in_image_mask.empty()) {
        mask = in_image_mask.getMat();
    } else if (!rectangle_mask_.empty()) {
        mask = rectangle_mask_;
    }
    std::vector<std::vector<cv::KeyPoint>> all_keypts;
    compute_fast_keypoints(all_keypts, mask);

    size_t count = 0;
    for (const auto& level : all_keypts)
        count += level.size();
    if (count == 0) {
        out_descriptors.release();
    } else {
        out_descriptors.create(static_cast<int>(count), 32, CV_8U);
    }
    keypts.clear();
    keypts.reserve(count);
    cv::Mat descriptors = count == 0 ? cv::Mat() : out_descriptors.getMat();
    int offset = 0;
    for (unsigned int level = 0; level < orb_params_->num_levels_; ++level) {
        std::vector<cv::KeyPoint>& level_keypts = all_keypts.at(level);
        if (level_keypts.empty())
            continue;
        cv::Mat blurred = level_images_.at(level).clone();
        cv::GaussianBlur(blurred, blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
        cv::Mat rows = descriptors.rowRange(offset, offset + static_cast<int>(level_keypts.size()));
        compute_orb_descriptors(blurred, level_keypts, rows);
        offset += static_cast<int>(level_keypts.size());
        if (level != 0) {
            // cv::resize keeps pixel centres aligned: a level's pixel centre x lies at
            // (x + 0.5) * cols / level cols - 0.5 in the full image.
            const cv::Mat& full = level_images_.at(0);
            const cv::Mat& image = level_images_.at(level);
            const float sx = static_cast<float>(full.cols) / static_cast<float>(image.cols);
            const float sy = static_cast<float>(full.rows) / static_cast<float>(image.rows);
            for (cv::KeyPoint& kp : level_keypts)
                kp.pt = cv::Point2f((kp.pt.x + 0.5f) * sx - 0.5f, (kp.pt.y + 0.5f) * sy - 0.5f);
        }
        keypts.insert(keypts.end(), level_keypts.begin(), level_keypts.end());
    }
}

void orb_extractor::compute_image_pyramid(const cv::Mat& image) {
    level_images_.at(0) = image;
    for (unsigned int level = 1; level < orb_params_->num_levels_; ++level) {
        const double s = orb_params_->scale_factors_.at(level);
        const cv::Size size(RoundHalfAway(image.cols / s), RoundHalfAway(image.rows / s));
        // A level that rounds to no pixel (an image a few pixels across) stays empty, as do the ones above it.
        if (size.area() == 0) {
            level_images_.at(level).release();
            continue;
        }
        cv::resize(level_images_.at(level - 1), level_images_.at(level), size, 0, 0, cv::INTER_LINEAR);
    }
}

void orb_extractor::create_rectangle_mask(unsigned int cols, unsigned int rows) {
    if (rectangle_mask_.empty())
        rectangle_mask_ = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255));
    for (const auto& rect : mask_rectangles_) {
        const cv::Point2i p1(static_cast<int>(std::round(rect.at(0) * cols)),
                             static_cast<int>(std::round(rect.at(2) * rows)));
        const cv::Point2i p2(static_cast<int>(std::round(rect.at(1) * cols)),
                             static_cast<int>(std::round(rect.at(3) * rows)));
        cv::rectangle(rectangle_mask_, p1, p2, cv::Scalar(0), -1, cv::LINE_AA, 0);
    }
}

void orb_extractor::compute_fast_keypoints(std::vector<std::vector<cv::KeyPoint>>& all_keypts,
                                           const cv::Mat& mask) const {
    all_keypts.resize(orb_params_->num_levels_);
    for (unsigned int level = 0; level < orb_params_->num_levels_; ++level) {
        const float s = orb_params_->scale_factors_.at(level);
        const cv::Mat& image = level_images_.at(level);
        const int W = image.cols, H = image.rows;
        all_keypts.at(level).clear();
        // The unsigned cell counts below underflow on levels without room for the border.
        if (W <= kMinLevelSide || H <= kMinLevelSide)
            continue;
        const int max_x = W - kBorder, max_y = H - kBorder;
        const unsigned int cell_rows = static_cast<unsigned int>(H - 2 * kBorder) / kCell;
        const unsigned int cell_cols = static_cast<unsigned int>(W - 2 * kBorder) / kCell;
        std::vector<cv::KeyPoint> candidates;
        candidates.reserve(static_cast<size_t>(W) * H / 100);
        for (unsigned int j = 0; j <= cell_rows; ++j) {
            const int min_y = kBorder + kCell * static_cast<int>(j);
            if (!(min_y < H - 25))
                continue;
            const int max_y_cell = std::min(min_y + kCell + kOverlap, max_y);
            for (unsigned int i = 0; i <= cell_cols; ++i) {
                const int min_x = kBorder + kCell * static_cast<int>(i);
                if (!(min_x < W - 25))
                    continue;
                const int max_x_cell = std::min(min_x + kCell + kOverlap, max_x);
                if (!mask.empty()) {
                    bool masked = false;
                    for (int y : {min_y, max_y_cell}) {
                        for (int x : {min_x, max_x_cell}) {
                            masked |= mask.at<uchar>(static_cast<int>(y * s), static_cast<int>(x * s)) == 0;
                        }
                    }
                    if (masked)
                        continue;
                }
                const cv::Mat cell = image.rowRange(min_y, max_y_cell).colRange(min_x, max_x_cell);
                std::vector<cv::KeyPoint> cell_keypts;
                cv::FAST(cell, cell_keypts, static_cast<int>(orb_params_->ini_fast_threshold_), true);
                if (cell_keypts.empty())
                    cv::FAST(cell, cell_keypts, static_cast<int>(orb_params_->min_fast_threshold_), true);
                for (cv::KeyPoint& kp : cell_keypts) {
                    kp.pt.x += static_cast<float>(kCell * static_cast<int>(i));
                    kp.pt.y += static_cast<float>(kCell * static_cast<int>(j));
                    if (!mask.empty()) {
                        const int col = static_cast<int>(std::trunc(kp.pt.x + kBorder) * s);
                        const int row = static_cast<int>(std::trunc(kp.pt.y + kBorder) * s);
                        if (mask.at<uchar>(row, col) == 0)
                            continue;
                    }
                    candidates.push_back(kp);
                }
            }
        }
        std::vector<cv::KeyPoint>& level_keypts = all_keypts.at(level);
        level_keypts = distribute_keypoints_via_tree(candidates, kBorder, max_x, kBorder, max_y, s);
        const float size = std::trunc(static_cast<float>(kPatch) * s);
        for (cv::KeyPoint& kp : level_keypts) {
            kp.pt.x += kBorder;
            kp.pt.y += kBorder;
            kp.octave = static_cast<int>(level);
            kp.size = size;
        }
    }
    for (unsigned int level = 0; level < orb_params_->num_levels_; ++level) {
        for (cv::KeyPoint& kp : all_keypts.at(level))
            kp.angle = orb_impl_.ic_angle(level_images_.at(level), kp.pt);
    }
}

std::list<orb_extractor_node> orb_extractor::initialize_nodes(const std::vector<cv::KeyPoint>& keypts_to_distribute,
                                                              int min_x, int max_x, int min_y, int max_y) const {
    const double w = max_x - min_x, h = max_y - min_y, r = w / h;
    int nx = 1, ny = 1;
    double cell_w = w, cell_h = h;
    if (r > 1) {
        nx = static_cast<int>(std::round(r));
        cell_w = w / nx;
    } else {
        ny = static_cast<int>(std::round(1 / r));
        cell_h = h / ny;
    }
    std::vector<orb_extractor_node> grid(static_cast<size_t>(nx) * ny);
    for (int iy = 0; iy < ny; ++iy) {
        for (int ix = 0; ix < nx; ++ix) {
            orb_extractor_node& node = grid[iy * nx + ix];
            node.top_left_ = cv::Point2i(static_cast<int>(ix * cell_w), static_cast<int>(iy * cell_h));
            node.bottom_right_ = cv::Point2i(static_cast<int>((ix + 1) * cell_w), static_cast<int>((iy + 1) * cell_h));
            node.keypoints_.reserve(keypts_to_distribute.size());
        }
    }
    for (const cv::KeyPoint& kp : keypts_to_distribute) {
        // Corners on the far edge of the area fall in the last node.
        const int ix = std::min(nx - 1, static_cast<int>(kp.pt.x / cell_w));
        const int iy = std::min(ny - 1, static_cast<int>(kp.pt.y / cell_h));
        grid[iy * nx + ix].keypoints_.push_back(kp);
    }
    std::list<orb_extractor_node> nodes;
    for (orb_extractor_node& node : grid) {
        if (!node.keypoints_.empty())
            nodes.push_back(std::move(node));
    }
    return nodes;
}

void orb_extractor::assign_child_nodes(const std::array<orb_extractor_node, 4>& child_nodes,
                                       std::list<orb_extractor_node>& nodes) {
    for (const orb_extractor_node& child : child_nodes) {
        if (!child.keypoints_.empty())
            nodes.push_front(child);
    }
}

std::vector<cv::KeyPoint> orb_extractor::find_keypoints_with_max_response(std::list<orb_extractor_node>& nodes) {
    std::vector<cv::KeyPoint> result;
    result.reserve(nodes.size());
    for (const orb_extractor_node& node : nodes) {
        const cv::KeyPoint* best = &node.keypoints_.front();
        for (const cv::KeyPoint& kp : node.keypoints_) {
            if (kp.response > best->response)
                best = &kp;
        }
        result.push_back(*best);
    }
    return result;
}

std::vector<cv::KeyPoint> orb_extractor::distribute_keypoints_via_tree(
    const std::vector<cv::KeyPoint>& keypts_to_distribute, int min_x, int max_x, int min_y, int max_y,
    float scale_factor) const {
    std::list<orb_extractor_node> nodes = initialize_nodes(keypts_to_distribute, min_x, max_x, min_y, max_y);
    while (true) {
        const size_t before = nodes.size();
        auto it = nodes.begin();
        while (it != nodes.end()) {
            const int area = (it->bottom_right_.x - it->top_left_.x) * (it->bottom_right_.y - it->top_left_.y);
            const bool final_node =
                it->keypoints_.size() == 1 ||
                static_cast<float>(min_size_) >= static_cast<float>(area) * scale_factor * scale_factor;
            if (final_node) {
                ++it;
                continue;
            }
            assign_child_nodes(it->divide_node(), nodes);
            it = nodes.erase(it);
        }
        if (nodes.size() == before)
            break;
    }
    return find_keypoints_with_max_response(nodes);
}

void orb_extractor::compute_orb_descriptors(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypts,
                                            cv::Mat& descriptors) const {
    // The rows are the caller's block of the output matrix: written in place.
    if (descriptors.rows != static_cast<int>(keypts.size()) || descriptors.cols != 32 ||
        descriptors.type() != CV_8UC1) {
        descriptors.create(static_cast<int>(keypts.size()), 32, CV_8UC1);
    }
    descriptors.setTo(0);
    for (size_t i = 0; i < keypts.size(); ++i) {
        orb_impl_.compute_orb_descriptor(keypts[i], image, descriptors.ptr<uchar>(static_cast<int>(i)));
    }
}

}  // namespace feature
}  // namespace vslam
