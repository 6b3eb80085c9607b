#include "data/keypoint_grid.h"

#include <cmath>
#include <stdexcept>

#include "camera/fisheye.h"
#include "camera/rectilinear.h"
#include "camera/radial_division.h"

namespace vslam {
namespace data {

namespace {

// Cell index of a scaled offset; NaN and infinities give none.
bool cell_of(double scaled, unsigned int num_cells, int& cell) {
    const double f = std::floor(scaled);
    if (!(f >= 0.0 && f < static_cast<double>(num_cells))) {
        return false;
    }
    cell = static_cast<int>(f);
    return true;
}

// Clamped cell range touched by [d - margin, d + margin]; false when it leaves the grid.
bool cell_range(float d, float margin, double scale, unsigned int num_cells, int& low, int& high) {
    const double lo = std::floor(static_cast<float>(d - margin) * scale);
    const double hi = std::ceil(static_cast<float>(d + margin) * scale);
    if (!(lo < static_cast<double>(num_cells)) || !(hi >= 0.0)) {
        return false;
    }
    low = lo < 0.0 ? 0 : static_cast<int>(lo);
    high = hi > static_cast<double>(num_cells - 1) ? static_cast<int>(num_cells) - 1 : static_cast<int>(hi);
    return low <= high;
}

} // namespace

void assign_keypoints_to_grid(const camera::base* camera, const std::vector<cv::KeyPoint>& undist_keypts,
                              keypoint_grid_t& keypt_indices_in_cells) {
    const auto num_cols = camera->num_grid_cols_;
    const auto num_rows = camera->num_grid_rows_;
    const auto reserve = static_cast<unsigned int>(0.5 * undist_keypts.size() / (num_cols * num_rows));
    keypt_indices_in_cells.resize(num_cols);
    for (auto& column : keypt_indices_in_cells) {
        column.resize(num_rows);
        for (auto& cell : column) {
            cell.reserve(reserve);
        }
    }
    for (unsigned int idx = 0; idx < undist_keypts.size(); ++idx) {
        const auto& pt = undist_keypts.at(idx).pt;
        const float dx = pt.x - camera->image_bounds_.min_x;
        const float dy = pt.y - camera->image_bounds_.min_y;
        int col = 0;
        int row = 0;
        if (cell_of(dx * camera->cell_scale_x_, num_cols, col) && cell_of(dy * camera->cell_scale_y_, num_rows, row)) {
            keypt_indices_in_cells.at(col).at(row).push_back(idx);
        }
    }
}

std::vector<unsigned int> get_keypoints_in_cell(const camera::base* camera,
                                                const std::vector<cv::KeyPoint>& undist_keypts,
                                                const keypoint_grid_t& keypt_indices_in_cells, float ref_x,
                                                float ref_y, float margin, int min_level, int max_level) {
    std::vector<unsigned int> indices;
    indices.reserve(undist_keypts.size());

    int min_col = 0;
    int max_col = 0;
    int min_row = 0;
    int max_row = 0;
    if (!cell_range(ref_x - camera->image_bounds_.min_x, margin, camera->cell_scale_x_, camera->num_grid_cols_, min_col,
                    max_col)
        || !cell_range(ref_y - camera->image_bounds_.min_y, margin, camera->cell_scale_y_, camera->num_grid_rows_,
                       min_row, max_row)) {
        return indices;
    }

    const bool check_level = (0 < min_level) || (0 <= max_level);
    for (int col = min_col; col <= max_col; ++col) {
        for (int row = min_row; row <= max_row; ++row) {
            for (const auto idx : keypt_indices_in_cells.at(col).at(row)) {
                const auto& keypt = undist_keypts.at(idx);
                if (check_level) {
                    if (keypt.octave < min_level || (0 <= max_level && max_level < keypt.octave)) {
                        continue;
                    }
                }
                if (std::abs(keypt.pt.x - ref_x) < margin && std::abs(keypt.pt.y - ref_y) < margin) {
                    indices.push_back(idx);
                }
            }
        }
    }
    return indices;
}

std::vector<unsigned int> get_keypoints_in_cell(const camera::base* camera, const frame_observation& frm_obs,
                                                float ref_x, float ref_y, float margin, int min_level,
                                                int max_level) {
    return get_keypoints_in_cell(camera, frm_obs.undistorted_keypoints_, frm_obs.cell_keypoint_indices_, ref_x, ref_y,
                                 margin, min_level, max_level);
}

namespace {

template <typename Camera>
Eigen::Vector3d triangulate(const Camera* camera, const Eigen::Matrix3d& rot_wc, const Eigen::Vector3d& trans_wc,
                            const frame_observation& frm_obs, unsigned int idx) {
    if (frm_obs.depths_.empty()) {
        return Eigen::Vector3d::Zero();
    }
    const float depth = frm_obs.depths_.at(idx);
    if (!(depth > 0.0f)) {
        return Eigen::Vector3d::Zero();
    }
    const auto& pt = frm_obs.undistorted_keypoints_.at(idx).pt;
    const auto unproj_x = static_cast<float>((pt.x - camera->cx_) * depth * camera->inv_fx_);
    const auto unproj_y = static_cast<float>((pt.y - camera->cy_) * depth * camera->inv_fy_);
    const Eigen::Vector3d pos_c(unproj_x, unproj_y, depth);
    return rot_wc * pos_c + trans_wc;
}

} // namespace

Eigen::Vector3d triangulate_stereo(const camera::base* camera, const Eigen::Matrix3d& rot_wc,
                                   const Eigen::Vector3d& trans_wc, const frame_observation& frm_obs,
                                   unsigned int idx) {
    switch (camera->model_type_) {
        case camera::model_type_t::Perspective:
            return triangulate(static_cast<const camera::perspective*>(camera), rot_wc, trans_wc, frm_obs, idx);
        case camera::model_type_t::Fisheye:
            return triangulate(static_cast<const camera::fisheye*>(camera), rot_wc, trans_wc, frm_obs, idx);
        case camera::model_type_t::RadialDivision:
            return triangulate(static_cast<const camera::radial_division*>(camera), rot_wc, trans_wc, frm_obs, idx);
        case camera::model_type_t::Equirectangular:
            throw std::runtime_error("Not implemented: Stereo or RGBD of equirectangular camera model");
    }
    return Eigen::Vector3d::Zero();
}

} // namespace data
} // namespace vslam
