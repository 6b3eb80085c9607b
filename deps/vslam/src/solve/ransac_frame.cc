/*
 * Gathers the point pairs of chosen matches and solves a homogeneous linear system for a 3x3
 * matrix by singular value decomposition, on request reduced to rank 2.
 */
#include "solve/ransac_frame.h"

#include "util/dynamic_svd.h"

namespace vslam {
namespace solve {

namespace internal {

Eigen::Matrix3d null_matrix(const Eigen::MatrixXd& a) {
    // With only eight rows a thin V would have eight columns and no column 8, hence the full V.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::VectorXd v = svd.matrixV().col(8);
    return Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(v.data());
}

Eigen::Matrix3d rank2_null_matrix(const Eigen::MatrixXd& a) {
    const Eigen::Matrix3d m0 = null_matrix(a);
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd0(m0, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector3d sigma = svd0.singularValues();
    // Eigen sorts singular values in decreasing order, so index 2 is the smallest.
    sigma(2) = 0.0;
    return svd0.matrixU() * sigma.asDiagonal() * svd0.matrixV().transpose();
}

void gather_points(const std::vector<unsigned int>& indices, const std::vector<std::pair<int, int>>& matches_12,
                   const std::vector<cv::Point2f>& pts_1, const std::vector<cv::Point2f>& pts_2,
                   std::vector<cv::Point2f>& set_1, std::vector<cv::Point2f>& set_2) {
    set_1.clear();
    set_2.clear();
    for (const auto idx : indices) {
        // An index outside the matches or the points throws std::out_of_range.
        const auto& match = matches_12.at(idx);
        set_1.push_back(pts_1.at(match.first));
        set_2.push_back(pts_2.at(match.second));
    }
}

} // namespace internal

} // namespace solve
} // namespace vslam
