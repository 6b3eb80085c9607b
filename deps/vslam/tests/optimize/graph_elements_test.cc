/*
 * Exercises the vertices and edges of the optimisation graph one by one, without running an
 * optimiser. Each test places estimates in vertices, attaches them to an edge, calls computeError
 * or linearizeOplus, and compares the stored result with a value worked out by hand or
 * numerically. The edges keep the last error and Jacobian they computed, so these calls have to be
 * repeated after an estimate changes. Updates, text forms and the choice of edge type for a camera
 * are checked in the same isolated way.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/radial_division.h"
#include "camera/rectilinear.h"
#include "graph/sparse_optimizer.h"
#include "optimize/internal/landmark_vertex.h"
#include "optimize/internal/se3/pose_opt_edge_wrapper.h"
#include "optimize/internal/se3/pose_opt_edges.h"
#include "optimize/internal/se3/reproj_edges.h"
#include "optimize/internal/se3/shot_vertex.h"
#include "optimize/internal/sim3/graph_opt_edge.h"
#include "optimize/internal/sim3/shot_vertex.h"
#include "optimize/internal/sim3/transfer_edges.h"
#include "optimize/internal/sim3/transform_vertex.h"

using namespace vslam;
using namespace vslam::optimize::internal;
using vslam::graph::SE3Quat;
using vslam::graph::Sim3;
using vslam::graph::Vector6d;
using vslam::graph::Vector7d;

namespace {

// Draws six tangent coordinates, the first three within 0.8 and the last three within 1, and maps
// them through exp, so whatever is drawn gives a valid rigid transform.
SE3Quat random_pose(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Vector6d t;
    t << 0.8 * unit(rng), 0.8 * unit(rng), 0.8 * unit(rng), unit(rng), unit(rng), unit(rng);
    return SE3Quat::exp(t);
}

// Central differences of the error under each vertex's own update.
template <typename Edge, typename V>
Eigen::MatrixXd numeric_jacobian(Edge& edge, V* v) {
    // The truncation error of a central difference shrinks with h squared while rounding grows
    // with 1 / h; 1e-6 keeps both below the tolerance in expect_close.
    constexpr double h = 1e-6;
    Eigen::MatrixXd j(Edge::Dimension, V::Dimension);
    for (int k = 0; k < V::Dimension; ++k) {
        double step[V::Dimension] = {};
        Eigen::VectorXd plus;
        // The positive step has to come first, since the negative pass subtracts from the stored
        // plus.
        for (const double sign : {1.0, -1.0}) {
            step[k] = sign * h;
            // push and pop enclose the update, so both steps start from the same estimate. The
            // error computed in between stays in the edge after the pop and can still be read.
            v->push();
            v->oplus(step);
            edge.computeError();
            v->pop();
            if (sign > 0) {
                plus = edge.error();
            } else {
                j.col(k) = (plus - edge.error()) / (2.0 * h);
            }
        }
        // Without this reset the next column would be taken with coordinate k still displaced by
        // -h.
        step[k] = 0.0;
    }
    // The edge still holds the error of the last negative step; this brings it back in line with
    // the restored estimate.
    edge.computeError();
    return j;
}

void expect_close(const Eigen::MatrixXd& analytic, const Eigen::MatrixXd& numeric, const std::string& what) {
    // The tolerance follows the largest entry by magnitude, with a floor of 1: a Jacobian peaking
    // at 250 may differ by 2.5e-4, one peaking at 0.1 by 1e-6.
    const double scale = std::max(1.0, analytic.lpNorm<Eigen::Infinity>());
    EXPECT_LT((analytic - numeric).lpNorm<Eigen::Infinity>(), 1e-6 * scale) << what << "\n"
                                                                              << analytic << "\n\n"
                                                                              << numeric;
}

// Camera-frame points: in front for the pinhole edges; all around, behind included, for
// the equirectangular ones.
std::vector<Eigen::Vector3d> camera_points(bool all_around) {
    // All three depths are positive, as the pinhole projection divides by z.
    std::vector<Eigen::Vector3d> pts = {{0.3, -0.2, 2.0}, {-1.0, 0.5, 4.0}, {0.1, 0.9, 1.5}};
    if (all_around) {
        pts.push_back({0.4, 0.3, -2.0});
        pts.push_back({-2.0, -0.5, -0.3});
        // Close to the pole, where the column changes quickly with x and z, but not on it, where
        // longitude has no derivative.
        pts.push_back({0.01, -1.5, 0.2});
    }
    return pts;
}

} // namespace

// Every edge type is linearised at four random poses. The measurement is a constant in the error
// and drops out of the derivative, so none is set here.
TEST(GraphElements, AnalyticJacobiansMatchCentralDifferences) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 4; ++trial) {
        se3::shot_vertex shot;
        shot.setEstimate(random_pose(rng));
        for (const bool equirect : {false, true}) {
            for (const Eigen::Vector3d& pc : camera_points(equirect)) {
                // The world point is computed back from the chosen camera-frame point, so the
                // depth and direction under test stay the same whatever pose was drawn.
                const Eigen::Vector3d pw = shot.estimate().inverse().map(pc);
                const std::string where = "point " + std::to_string(pc(0)) + " " + std::to_string(pc(2));
                landmark_vertex point;
                point.setEstimate(pw);
                if (equirect) {
                    se3::equirectangular_pose_opt_edge pose_edge;
                    pose_edge.cols_ = 640.0;
                    pose_edge.rows_ = 320.0;
                    pose_edge.pos_w_ = pw;
                    pose_edge.setVertex(0, &shot);
                    pose_edge.linearizeOplus();
                    expect_close(pose_edge.jacobianOplusXi(), numeric_jacobian(pose_edge, &shot), "equirect pose " + where);

                    se3::equirectangular_reproj_edge edge;
                    edge.cols = 640.0;
                    edge.rows = 320.0;
                    // Vertex 0 is the point and vertex 1 the shot, so jacobianOplusXi belongs to
                    // the point and jacobianOplusXj to the shot. The pose-only edges have the shot
                    // as vertex 0 and carry the point as a plain constant.
                    edge.setVertex(0, &point);
                    edge.setVertex(1, &shot);
                    edge.linearizeOplus();
                    expect_close(edge.jacobianOplusXi(), numeric_jacobian(edge, &point), "equirect point " + where);
                    expect_close(edge.jacobianOplusXj(), numeric_jacobian(edge, &shot), "equirect shot " + where);
                } else {
                    se3::mono_perspective_pose_opt_edge mono;
                    se3::stereo_perspective_pose_opt_edge stereo;
                    // fx and fy differ, as do cx and cy, so a Jacobian that mixed up the two focal
                    // lengths would not match.
                    mono.fx_ = stereo.fx_ = 500.0;
                    mono.fy_ = stereo.fy_ = 480.0;
                    mono.cx_ = stereo.cx_ = 320.0;
                    mono.cy_ = stereo.cy_ = 240.0;
                    stereo.focal_x_baseline_ = 40.0;
                    mono.pos_w_ = stereo.pos_w_ = pw;
                    mono.setVertex(0, &shot);
                    stereo.setVertex(0, &shot);
                    mono.linearizeOplus();
                    stereo.linearizeOplus();
                    expect_close(mono.jacobianOplusXi(), numeric_jacobian(mono, &shot), "mono pose " + where);
                    expect_close(stereo.jacobianOplusXi(), numeric_jacobian(stereo, &shot), "stereo pose " + where);

                    se3::mono_perspective_reproj_edge mono_ba;
                    se3::stereo_perspective_reproj_edge stereo_ba;
                    mono_ba.fx = stereo_ba.fx = 500.0;
                    mono_ba.fy = stereo_ba.fy = 480.0;
                    mono_ba.cx = stereo_ba.cx = 320.0;
                    mono_ba.cy = stereo_ba.cy = 240.0;
                    stereo_ba.focal_x_baseline = 40.0;
                    // The edges have different error dimensions, two and three, but share the base
                    // class that takes vertices and linearises.
                    for (graph::Edge* e : {static_cast<graph::Edge*>(&mono_ba), static_cast<graph::Edge*>(&stereo_ba)}) {
                        e->setVertex(0, &point);
                        e->setVertex(1, &shot);
                        e->linearizeOplus();
                    }
                    expect_close(mono_ba.jacobianOplusXi(), numeric_jacobian(mono_ba, &point), "mono point " + where);
                    expect_close(mono_ba.jacobianOplusXj(), numeric_jacobian(mono_ba, &shot), "mono shot " + where);
                    expect_close(stereo_ba.jacobianOplusXi(), numeric_jacobian(stereo_ba, &point), "stereo point " + where);
                    expect_close(stereo_ba.jacobianOplusXj(), numeric_jacobian(stereo_ba, &shot), "stereo shot " + where);
                }
            }
        }
    }
}

// The shot stays at the identity throughout, so world and camera coordinates coincide and each
// prediction can be worked out by hand.
TEST(GraphElements, PredictionsAtKnownPoints) {
    se3::shot_vertex identity;
    // Pinhole: straight ahead is the principal point; the stereo third component.
    se3::mono_perspective_pose_opt_edge mono;
    mono.fx_ = mono.fy_ = 500.0;
    mono.cx_ = 320.0;
    mono.cy_ = 240.0;
    mono.pos_w_ = Eigen::Vector3d(0.0, 0.0, 1.0);
    // The error is measurement minus prediction: the point projects to (320, 240), giving 330 -
    // 320 = 10 and 235 - 240 = -5.
    mono.setMeasurement(Eigen::Vector2d(330.0, 235.0));
    mono.setVertex(0, &identity);
    mono.computeError();
    EXPECT_EQ(mono.error(), Eigen::Vector2d(10.0, -5.0));

    se3::stereo_perspective_pose_opt_edge stereo;
    stereo.fx_ = stereo.fy_ = 500.0;
    stereo.cx_ = 320.0;
    stereo.cy_ = 240.0;
    stereo.focal_x_baseline_ = 40.0;
    stereo.pos_w_ = Eigen::Vector3d(0.0, 0.0, 2.0);
    // With a zero measurement the error is the negated prediction, which the check below reads
    // directly.
    stereo.setMeasurement(Eigen::Vector3d::Zero());
    stereo.setVertex(0, &identity);
    stereo.computeError();
    // The third component is the column less focal_x_baseline over depth: 320 - 40 / 2 = 300.
    EXPECT_EQ(stereo.error(), -Eigen::Vector3d(320.0, 240.0, 300.0));

    landmark_vertex point;
    point.setEstimate(Eigen::Vector3d(0.0, 0.0, 4.0));
    se3::stereo_perspective_reproj_edge stereo_ba;
    stereo_ba.fx = stereo_ba.fy = 500.0;
    stereo_ba.cx = 320.0;
    stereo_ba.cy = 240.0;
    stereo_ba.focal_x_baseline = 40.0;
    stereo_ba.setMeasurement(Eigen::Vector3d::Zero());
    stereo_ba.setVertex(0, &point);
    stereo_ba.setVertex(1, &identity);
    stereo_ba.computeError();
    // The same rule at depth 4: 320 - 40 / 4 = 310.
    EXPECT_EQ(stereo_ba.error(), -Eigen::Vector3d(320.0, 240.0, 310.0));

    // Equirectangular, pixel indices at pixel centres: centre, poles, straight behind
    // (atan2(+0, -1) = pi gives u = cols - 0.5).
    struct {
        Eigen::Vector3d p;
        Eigen::Vector2d uv;
    } const cases[] = {
        {{0.0, 0.0, 1.0}, {319.5, 159.5}},
        {{0.0, -1.0, 0.0}, {319.5, -0.5}},
        {{0.0, 1.0, 0.0}, {319.5, 319.5}},
        {{0.0, 0.0, -1.0}, {639.5, 159.5}},
        {{1.0, 0.0, 0.0}, {479.5, 159.5}},
    };
    // The column is 640 (lon / 2 pi + 0.5) - 0.5 and the row 320 (lat / pi + 0.5) - 0.5. The x
    // axis has longitude pi / 2, hence 640 * 0.75 - 0.5 = 479.5; the upper pole has latitude -pi /
    // 2, hence row -0.5. At both poles the longitude counts as 0, which gives the centre column.
    for (const auto& c : cases) {
        se3::equirectangular_pose_opt_edge pose_edge;
        pose_edge.cols_ = 640.0;
        pose_edge.rows_ = 320.0;
        pose_edge.pos_w_ = c.p;
        // Measured a little off the prediction, so the seam does not enter.
        const Eigen::Vector2d off(0.25, -0.25);
        pose_edge.setMeasurement(c.uv + off);
        pose_edge.setVertex(0, &identity);
        pose_edge.computeError();
        EXPECT_LT((pose_edge.error() - off).norm(), 1e-12) << c.p.transpose();

        se3::equirectangular_reproj_edge edge;
        edge.cols = 640.0;
        edge.rows = 320.0;
        // The vertex is shared by all cases, so its estimate must be replaced before computeError.
        point.setEstimate(c.p);
        edge.setMeasurement(c.uv + off);
        edge.setVertex(0, &point);
        edge.setVertex(1, &identity);
        edge.computeError();
        EXPECT_LT((edge.error() - off).norm(), 1e-12) << c.p.transpose();
    }
}

// A column difference larger than half the width is taken the short way round. The rule is checked
// on all four equirectangular edges: pose only, pose with point, and the two transfer directions.
TEST(GraphElements, EquirectangularErrorsWrapAtTheSeam) {
    // A 640 x 320 panorama: column u lies at longitude 2 pi ((u + 0.5) / 640 - 0.5).
    const auto at_column = [](double u) {
        // The inverse of the column formula: u = 319.5 gives longitude 0, and u = 639 gives 0.4992
        // of a full turn, just before the seam.
        const double lon = 6.283185307179586 * ((u + 0.5) / 640.0 - 0.5);
        return Eigen::Vector3d(std::sin(lon), 0.1, std::cos(lon));
    };
    // From 639 to 0.5 the plain difference is -638.5, and adding the width of 640 gives 1.5. The
    // last two rows lie either side of half the width: 319 stays as it is, 321 becomes 321 - 640 =
    // -319.
    struct {
        double projected;
        double measured;
        double error;
    } const cases[] = {
        {639.0, 0.5, 1.5},    // keypoint just past the seam
        {0.5, 639.0, -1.5},   // the other way
        {320.0, 321.5, 1.5},  // away from the seam nothing changes
        {100.0, 419.0, 319.0},
        {100.0, 421.0, -319.0},
    };
    se3::shot_vertex identity;
    // Both poses are the identity and the transform keeps its starting estimate, so the transfer
    // edges see p unchanged and must agree with the other two.
    sim3::transform_vertex same;
    same.rot_cw_1_ = same.rot_cw_2_ = Eigen::Matrix3d::Identity();
    same.trans_cw_1_ = same.trans_cw_2_ = Eigen::Vector3d::Zero();
    for (const auto& c : cases) {
        const Eigen::Vector3d p = at_column(c.projected);
        // p is not of unit length, so y is divided by the norm before asin. The norm is sqrt(1.01)
        // at every longitude, which puts each case on row 169.65 or so.
        const double row = 320.0 * (std::asin(p(1) / p.norm()) / 3.141592653589793 + 0.5) - 0.5;
        // The half-pixel row offset must come through unchanged, showing that only the column
        // wraps.
        const Eigen::Vector2d m(c.measured, row + 0.5);
        const Eigen::Vector2d expected(c.error, 0.5);

        se3::equirectangular_pose_opt_edge pose_edge;
        pose_edge.cols_ = 640.0;
        pose_edge.rows_ = 320.0;
        pose_edge.pos_w_ = p;
        pose_edge.setMeasurement(m);
        pose_edge.setVertex(0, &identity);

        landmark_vertex point;
        point.setEstimate(p);
        se3::equirectangular_reproj_edge edge;
        edge.cols = 640.0;
        edge.rows = 320.0;
        edge.setMeasurement(m);
        edge.setVertex(0, &point);
        edge.setVertex(1, &identity);

        sim3::equirectangular_forward_reproj_edge forward;
        sim3::equirectangular_backward_reproj_edge backward;
        forward.cols_ = backward.cols_ = 640.0;
        forward.rows_ = backward.rows_ = 320.0;
        forward.pos_w_ = backward.pos_w_ = p;
        forward.setMeasurement(m);
        backward.setMeasurement(m);
        forward.setVertex(0, &same);
        backward.setVertex(0, &same);

        // computeError is called through the base class, as the four edges have no closer type in
        // common here.
        for (graph::Edge* e : std::initializer_list<graph::Edge*>{&pose_edge, &edge, &forward, &backward}) {
            e->computeError();
        }
        EXPECT_LT((pose_edge.error() - expected).norm(), 1e-9) << c.projected << " " << pose_edge.error().transpose();
        EXPECT_LT((edge.error() - expected).norm(), 1e-9) << c.projected << " " << edge.error().transpose();
        EXPECT_LT((forward.error() - expected).norm(), 1e-9) << c.projected << " " << forward.error().transpose();
        EXPECT_LT((backward.error() - expected).norm(), 1e-9) << c.projected << " " << backward.error().transpose();
    }
}

TEST(GraphElements, ShotVertexUpdateAndTextForm) {
    se3::shot_vertex v;
    EXPECT_EQ(v.estimate().to_homogeneous_matrix(), Eigen::Matrix4d::Identity());
    std::mt19937 rng(9);
    const SE3Quat start = random_pose(rng);
    v.setEstimate(start);
    Vector6d zero = Vector6d::Zero();
    // exp of zero is the identity, so the estimate may differ from start by rounding alone. That
    // is why start can still serve as the reference after the second update.
    v.oplus(zero.data());
    EXPECT_TRUE(v.estimate().to_homogeneous_matrix().isApprox(start.to_homogeneous_matrix(), 1e-15));
    Vector6d delta;
    delta << 0.1, -0.2, 0.05, 0.3, 0.0, -0.1;
    v.oplus(delta.data());
    // The update multiplies from the left, exp(delta) * estimate; the other order would give a
    // different pose.
    EXPECT_TRUE(v.estimate().to_homogeneous_matrix().isApprox((SE3Quat::exp(delta) * start).to_homogeneous_matrix()));
    // q and -q describe the same rotation; the estimate keeps the one with w not negative.
    EXPECT_GE(v.estimate().rotation().w(), 0.0);

    // World-from-camera text, estimate its inverse.
    std::istringstream in("1 2 3 0 0 0.6 0.8");
    // The text holds the translation and then the quaternion as x, y, z, w. (0, 0, 0.6, 0.8)
    // already has unit length, 0.36 + 0.64 = 1, so the values can return unchanged.
    ASSERT_TRUE(v.read(in));
    const SE3Quat wc = v.estimate().inverse();
    EXPECT_TRUE(wc.translation().isApprox(Eigen::Vector3d(1, 2, 3)));
    EXPECT_NEAR(wc.rotation().z(), 0.6, 1e-15);
    std::ostringstream out;
    ASSERT_TRUE(v.write(out));
    std::istringstream back(out.str());
    double values[7];
    // Compared as numbers, since inverting twice leaves rounding, and with 1e-6 because a stream
    // prints six significant digits by default.
    for (double& x : values) {
        back >> x;
    }
    const double expected[7] = {1, 2, 3, 0, 0, 0.6, 0.8};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(values[i], expected[i], 1e-6) << i;
    }
    // Four of the seven numbers: a read that runs out of input must report failure.
    std::istringstream cut("1 2 3 0");
    EXPECT_FALSE(v.read(cut));
}

TEST(GraphElements, EdgeTextForms) {
    se3::stereo_perspective_pose_opt_edge e;
    e.setMeasurement(Eigen::Vector3d(1.5, 2.5, 3.5));
    Eigen::Matrix3d info;
    // The six entries of the upper triangle all differ, so a wrong order in the text would show.
    // They are written row by row: 4 1 2, then 5 3, then 6.
    info << 4, 1, 2, 1, 5, 3, 2, 3, 6;
    e.setInformation(info);
    std::ostringstream out;
    ASSERT_TRUE(e.write(out));
    EXPECT_EQ(out.str(), "1.5 2.5 3.5  4 1 2 5 3 6");
    // A different edge type reads the text back, so the two share one format. Comparing the full
    // matrix also shows that the lower triangle is filled in from the upper.
    se3::stereo_perspective_reproj_edge r;
    std::istringstream in(out.str());
    ASSERT_TRUE(r.read(in));
    EXPECT_EQ(r.measurement(), e.measurement());
    EXPECT_EQ(r.information(), info);

    sim3::graph_opt_edge g;
    Vector7d v;
    v << 0.1, -0.2, 0.3, 1.0, 2.0, -1.0, 0.2;
    g.setMeasurement(Sim3::exp(v));
    Eigen::Matrix<double, 7, 7> gi = Eigen::Matrix<double, 7, 7>::Identity();
    // Set on both sides of the diagonal, because only one triangle is written and the matrix must
    // be symmetric to be restored.
    gi(1, 5) = gi(5, 1) = 0.25;
    g.setInformation(gi);
    std::ostringstream gout;
    // 17 significant digits are enough to restore a double exactly; the default six could not meet
    // the 1e-12 bound below.
    gout.precision(17);
    ASSERT_TRUE(g.write(gout));
    sim3::graph_opt_edge g2;
    std::istringstream gin(gout.str());
    ASSERT_TRUE(g2.read(gin));
    EXPECT_LT((g2.measurement().log() - v).norm(), 1e-12);
    EXPECT_EQ(g2.information(), gi);

    landmark_vertex lv;
    std::istringstream lin("1.25 -2 3");
    ASSERT_TRUE(lv.read(lin));
    std::ostringstream lout;
    lv.write(lout);
    // The vertex ends its text with a space, unlike the stereo edge above.
    EXPECT_EQ(lout.str(), "1.25 -2 3 ");
}

TEST(GraphElements, Sim3VerticesHoldTheScale) {
    // A held scale zeroes the caller's seventh component and leaves the estimate.
    sim3::transform_vertex t;
    t.fix_scale_ = true;
    // The array is passed as a mutable pointer, and the vertex writes the zero back into it.
    double update[7] = {0, 0, 0, 0, 0, 0, 0.5};
    t.oplus(update);
    EXPECT_EQ(update[6], 0.0);
    EXPECT_EQ(t.estimate().scale(), 1.0);
    EXPECT_TRUE(t.estimate().rotation().isApprox(Eigen::Quaterniond::Identity()));

    sim3::shot_vertex s;
    s.fix_scale = true;
    s.setEstimate(Sim3(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 1.7));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The random seventh components would multiply the scale by their exponentials if they were
    // applied. With the scale held, just the rounding of fifty multiplications remains.
    for (int i = 0; i < 50; ++i) {
        double u[7];
        for (double& x : u) {
            x = 0.3 * unit(rng);
        }
        s.oplus(u);
    }
    EXPECT_NEAR(s.estimate().scale(), 1.7, 1e-12);

    // Free scale: exp(u) on the left.
    sim3::transform_vertex free;
    // The seventh component is the logarithm of the scale, so log(2) takes a scale of 1 to 2.
    double grow[7] = {0, 0, 0, 0, 0, 0, std::log(2.0)};
    free.oplus(grow);
    EXPECT_NEAR(free.estimate().scale(), 2.0, 1e-15);

    // Text form: seven zeros are the identity and back.
    std::istringstream zeros("0 0 0 0 0 0 0");
    ASSERT_TRUE(t.read(zeros));
    EXPECT_EQ(t.estimate().scale(), 1.0);
    EXPECT_EQ(t.estimate().translation(), Eigen::Vector3d::Zero());
    std::ostringstream out;
    t.write(out);
    // Compared as text, so a negative zero, which prints as -0, would fail.
    EXPECT_EQ(out.str(), "0 0 0 0 0 0 0 ");
    Vector7d v;
    v << 0.4, -1.1, 0.7, 2.0, -3.0, 0.5, -0.3;
    std::ostringstream text;
    text.precision(17);
    for (int i = 0; i < 7; ++i) {
        text << v(i) << " ";
    }
    std::istringstream in(text.str());
    ASSERT_TRUE(s.read(in));
    // The text describes the inverse of the estimate, so the estimate has to be inverted before
    // its logarithm can match v. s still has its scale held, yet read replaces the scale, here
    // with exp(0.3).
    EXPECT_TRUE(s.estimate().inverse().log().isApprox(v, 1e-12));
}

TEST(GraphElements, TransferEdgesCarryPointsBetweenKeyframes) {
    // A stand-in projection that shows the camera-frame point itself (x, z).
    struct forward final : sim3::base_forward_reproj_edge {
        // This projection is linear in the point, so a scale factor shows up in the result. A
        // pinhole or equirectangular projection would cancel it, as both depend on the direction
        // of the point alone.
        Eigen::Vector2d project_point(const Eigen::Vector3d& p) const override { return {p(0), p(2)}; }
    };
    struct backward final : sim3::base_backward_reproj_edge {
        Eigen::Vector2d project_point(const Eigen::Vector3d& p) const override { return {p(0), p(2)}; }
    };
    std::mt19937 rng(4);
    const SE3Quat pose = random_pose(rng);
    const Eigen::Vector3d pw(0.5, -0.3, 2.0);
    const Eigen::Vector3d pc = pose.map(pw);

    sim3::transform_vertex v;
    // Both keyframes get the same pose, so pw has the same camera coordinates pc in each and any
    // difference in a prediction comes from the transform.
    v.rot_cw_1_ = v.rot_cw_2_ = pose.rotation().toRotationMatrix();
    v.trans_cw_1_ = v.trans_cw_2_ = pose.translation();
    // Identity S12, same poses: both directions predict the projection in that pose.
    sim3::perspective_forward_reproj_edge pf;
    sim3::perspective_backward_reproj_edge pb;
    pf.fx_ = pb.fx_ = 400.0;
    pf.fy_ = pb.fy_ = 400.0;
    pf.cx_ = pb.cx_ = 300.0;
    pf.cy_ = pb.cy_ = 200.0;
    sim3::equirectangular_forward_reproj_edge ef;
    sim3::equirectangular_backward_reproj_edge eb;
    ef.cols_ = eb.cols_ = 640.0;
    ef.rows_ = eb.rows_ = 320.0;
    // Each edge holds its point in world coordinates; the poses in the vertex bring it into a
    // camera frame before the transform is applied.
    pf.pos_w_ = pb.pos_w_ = ef.pos_w_ = eb.pos_w_ = pw;
    pf.setMeasurement(Eigen::Vector2d::Zero());
    pb.setMeasurement(Eigen::Vector2d::Zero());
    ef.setMeasurement(Eigen::Vector2d::Zero());
    eb.setMeasurement(Eigen::Vector2d::Zero());
    for (graph::Edge* e : std::initializer_list<graph::Edge*>{&pf, &pb, &ef, &eb}) {
        e->setVertex(0, &v);
        e->computeError();
    }
    const Eigen::Vector2d pinhole(400.0 * pc(0) / pc(2) + 300.0, 400.0 * pc(1) / pc(2) + 200.0);
    EXPECT_LT((-pf.error() - pinhole).norm(), 1e-9);
    EXPECT_LT((-pb.error() - pinhole).norm(), 1e-9);
    // The two directions are compared with each other, since against a zero measurement a column
    // beyond 320 wraps and the negated error is no longer the pixel itself.
    EXPECT_LT((ef.error() - eb.error()).norm(), 1e-9);

    // S12 with scale 2: forward carries 2 p2, backward p1 / 2.
    v.setEstimate(Sim3(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 2.0));
    forward f;
    backward b;
    f.pos_w_ = b.pos_w_ = pw;
    f.setMeasurement(Eigen::Vector2d::Zero());
    b.setMeasurement(Eigen::Vector2d::Zero());
    f.setVertex(0, &v);
    b.setVertex(0, &v);
    f.computeError();
    b.computeError();
    // The measurement is zero, so the negated error is the carried point: twice (x, z) going
    // forward, half of it going backward.
    EXPECT_LT((-f.error() - 2.0 * Eigen::Vector2d(pc(0), pc(2))).norm(), 1e-12);
    EXPECT_LT((-b.error() - 0.5 * Eigen::Vector2d(pc(0), pc(2))).norm(), 1e-12);

    // Numeric Jacobian: central differences of step 1e-9; no scale column with the scale held.
    v.setEstimate(Sim3(pose.rotation(), Eigen::Vector3d(0.1, 0.0, -0.2), 1.3));
    ef.computeError();
    ef.linearizeOplus();
    Eigen::Matrix<double, 2, 7> loose = numeric_jacobian(ef, &v);
    // A much smaller step means more rounding: about 1e-13 in a pixel value of several hundred,
    // over 2e-9, is about 5e-5. Hence the tolerance is wider than in expect_close.
    EXPECT_LT((ef.jacobianOplusXi() - loose).lpNorm<Eigen::Infinity>(), 1e-4 * loose.lpNorm<Eigen::Infinity>());
    v.fix_scale_ = true;
    // The edge still holds the Jacobian taken with a free scale, so it has to be linearised again
    // after the flag changes.
    ef.linearizeOplus();
    EXPECT_EQ(ef.jacobianOplusXi().col(6), Eigen::Vector2d::Zero());
    // A nonzero first column shows that the scale column alone was dropped, not the whole
    // Jacobian.
    EXPECT_NE(ef.jacobianOplusXi().col(0), Eigen::Vector2d::Zero());
}

TEST(GraphElements, PoseGraphEdge) {
    sim3::shot_vertex a;
    sim3::shot_vertex b;
    Vector7d ta;
    Vector7d tb;
    ta << 0.1, 0.2, -0.3, 1.0, 0.5, -0.2, 0.1;
    tb << -0.4, 0.1, 0.2, -1.0, 2.0, 0.3, -0.2;
    a.setEstimate(Sim3::exp(ta));
    b.setEstimate(Sim3::exp(tb));
    sim3::graph_opt_edge e;
    e.setVertex(0, &a);
    e.setVertex(1, &b);
    // The measurement takes the frame of vertex 0 to that of vertex 1. It is built from the
    // estimates themselves, so the error must vanish.
    e.setMeasurement(b.estimate() * a.estimate().inverse());
    e.computeError();
    EXPECT_LT(e.error().norm(), 1e-12);

    // The initial estimate of the vertex not yet placed makes the error zero.
    const Sim3 b_truth = b.estimate();
    b.setEstimate(Sim3());
    EXPECT_EQ(e.initialEstimatePossible({&a}, &b), 1.0);
    // Going from a to b, the estimate is the measurement times a, which gives back the b that was
    // overwritten with the identity.
    e.initialEstimate({&a}, &b);
    EXPECT_LT((b.estimate().log() - b_truth.log()).norm(), 1e-12);
    const Sim3 a_truth = a.estimate();
    a.setEstimate(Sim3());
    // The opposite direction needs the inverse of the measurement applied to b, and relies on b
    // having been restored by the step before.
    e.initialEstimate({&b}, &a);
    EXPECT_LT((a.estimate().log() - a_truth.log()).norm(), 1e-12);
}

TEST(GraphElements, PoseOptEdgeWrapperPicksTheEdge) {
    using camera::color_order_t;
    using camera::setup_type_t;
    // The cameras have different focal lengths and centres, so the checks in the switch can tell
    // whether an edge took its values from the right one.
    camera::perspective persp("p", setup_type_t::Stereo, color_order_t::Gray, 640, 480, 30, 500, 490, 320, 240, 0, 0,
                              0, 0, 0, 40.0, 40.0);
    camera::fisheye fish("f", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30, 300, 310, 330, 250, 0, 0, 0,
                         0, 0.0, 40.0);
    camera::radial_division radial("r", setup_type_t::Stereo, color_order_t::Gray, 640, 480, 30, 350, 360, 310, 230,
                                   0.0, 30.0, 40.0);
    camera::equirectangular equi("e", color_order_t::Gray, 640, 320, 30);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum kind { mono, stereo, equirect };
    // A negative x_right means no stereo match. Zero and NaN are not negative, so both select the
    // stereo edge. An equirectangular camera gets its own edge in either case, and x_right then
    // decides the monocular flag alone.
    struct {
        camera::base* cam;
        float x_right;
        kind expected;
        bool monocular;
    } const cases[] = {
        {&persp, -1.0f, mono, true},  {&persp, 0.0f, stereo, false},  {&persp, nan, stereo, false},
        {&fish, -1.0f, mono, true},   {&radial, 5.0f, stereo, false}, {&equi, -1.0f, equirect, true},
        {&equi, 3.0f, equirect, false},
    };
    se3::shot_vertex shot;
    for (const auto& c : cases) {
        se3::pose_opt_edge_wrapper w(c.cam, &shot, Eigen::Vector3d(1, 2, 3), 7, 100.5f, 50.25f, c.x_right, 0.5f,
                                     2.4477458f);
        // Takes over the edge that the wrapper created, so it is deleted at the end of each case,
        // also when an ASSERT leaves the test early.
        std::unique_ptr<graph::Edge> owned(w.edge_);
        ASSERT_NE(w.edge_, nullptr);
        EXPECT_EQ(w.obs_index_, 7u);
        EXPECT_EQ(w.is_monocular_, c.monocular) << c.cam->name_ << " " << c.x_right;
        EXPECT_EQ(w.camera_, c.cam);
        EXPECT_EQ(w.edge_->vertex(0), &shot);
        ASSERT_NE(w.edge_->robustKernel(), nullptr);
        // The threshold is passed as a float, so the expected value goes through float too; the
        // double literal would differ in its last digits.
        EXPECT_EQ(w.edge_->robustKernel()->delta(), static_cast<double>(2.4477458f));
        EXPECT_TRUE(w.is_inlier());
        w.set_as_outlier();
        // An outlier is marked by moving its edge to level 1; the edge stays attached to its
        // vertex.
        EXPECT_EQ(w.edge_->level(), 1);
        switch (c.expected) {
            case mono: {
                // The cast yields null for any other edge type, so the ASSERT checks the choice
                // and also guards the member accesses below.
                auto* e = dynamic_cast<se3::mono_perspective_pose_opt_edge*>(w.edge_);
                ASSERT_NE(e, nullptr) << c.cam->name_;
                // 100.5 and 50.25 are exact in float, so they can be compared exactly after
                // conversion to double.
                EXPECT_EQ(e->measurement(), Eigen::Vector2d(100.5, 50.25));
                EXPECT_EQ(e->information(), 0.5 * Eigen::Matrix2d::Identity());
                EXPECT_EQ(e->pos_w_, Eigen::Vector3d(1, 2, 3));
                EXPECT_EQ(e->fx_, c.cam == &fish ? 300.0 : 500.0);
                EXPECT_EQ(e->cy_, c.cam == &fish ? 250.0 : 240.0);
                break;
            }
            case stereo: {
                auto* e = dynamic_cast<se3::stereo_perspective_pose_opt_edge*>(w.edge_);
                ASSERT_NE(e, nullptr) << c.cam->name_;
                // The one weight of 0.5 applies to all three components, the right-image column
                // included.
                EXPECT_EQ(e->information(), 0.5 * Eigen::Matrix3d::Identity());
                EXPECT_EQ(e->focal_x_baseline_, c.cam->focal_x_baseline_);
                EXPECT_EQ(e->fy_, c.cam == &radial ? 360.0 : 490.0);
                break;
            }
            case equirect: {
                auto* e = dynamic_cast<se3::equirectangular_pose_opt_edge*>(w.edge_);
                ASSERT_NE(e, nullptr);
                // This edge takes the image size instead of focal lengths and a centre, and is the
                // same with and without a right-image column.
                EXPECT_EQ(e->cols_, 640.0);
                EXPECT_EQ(e->rows_, 320.0);
                break;
            }
        }
    }
}
