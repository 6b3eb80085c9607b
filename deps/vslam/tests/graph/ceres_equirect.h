/*
 * Projects a world point through a camera pose onto a full panorama and returns the observed minus
 * the predicted pixel. The operator is templated so Ceres can run it on doubles or on its dual
 * numbers.
 */
#pragma once

#include <cmath>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

namespace vslam_test {

// Equirectangular residual for Ceres: camera block (angle-axis, translation), point block.
struct equirect_residual {
    equirect_residual(double u, double v, double cols, double rows) : u_(u), v_(v), cols_(cols), rows_(rows) {}
    template <typename T>
    bool operator()(const T* camera, const T* point, T* residual) const {
        T p[3];
        ceres::AngleAxisRotatePoint(camera, point, p);
        p[0] += camera[3];
        p[1] += camera[4];
        p[2] += camera[5];
        const T norm = ceres::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // A point straight ahead, p = (0, 0, 5), lands in the image centre.
        residual[0] = T(u_) - T(cols_) * (ceres::atan2(p[0], p[2]) / T(2.0 * M_PI) + T(0.5));
        residual[1] = T(v_) - T(rows_) * (ceres::asin(p[1] / norm) / T(M_PI) + T(0.5));
        return true;
    }
    double u_, v_, cols_, rows_;
};

} // namespace vslam_test
