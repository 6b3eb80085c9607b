#pragma once

#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "camera/base.h"
#include "data/frame_observation.h"
#include "data/keypoint_cells.h"

namespace vslam {
namespace data {

// Sorts the undistorted keypoints into the camera's grid cells (column, then row).
void assign_keypoints_to_grid(const camera::base* camera, const std::vector<cv::KeyPoint>& undist_keypts,
                              keypoint_grid_t& keypt_indices_in_cells);

// Indices of the keypoints within the square of half-side margin around (ref_x, ref_y), cell by
// cell (column, then row) and in index order within a cell.
std::vector<unsigned int> get_keypoints_in_cell(const camera::base* camera,
                                                const keypoint_grid_t& keypt_indices_in_cells, float ref_x,
                                                float ref_y, float margin, int min_level = -1, int max_level = -1);

std::vector<unsigned int> get_keypoints_in_cell(const camera::base* camera, const frame_observation& frm_obs,
                                                float ref_x, float ref_y, float margin, int min_level = -1,
                                                int max_level = -1);

// The same indices into a vector the caller keeps across searches (its earlier contents are
// dropped), which spares a search the allocation of its own.
void get_keypoints_in_cell(const camera::base* camera, const frame_observation& frm_obs, float ref_x, float ref_y,
                           float margin, int min_level, int max_level, std::vector<unsigned int>& indices);

// World point of a keypoint with a measured depth; zero when it has none.
Eigen::Vector3d triangulate_stereo(const camera::base* camera, const Eigen::Matrix3d& rot_wc,
                                   const Eigen::Vector3d& trans_wc, const frame_observation& frm_obs,
                                   unsigned int idx);

} // namespace data
} // namespace vslam
