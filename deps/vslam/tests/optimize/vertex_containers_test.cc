/*
 * Checks the pieces that turn map data into graph vertices and reprojection edges. The three
 * containers draw their ids from one shared counter, which keeps ids unique across keyframes,
 * landmarks and marker corners in one graph. The edge wrapper picks an edge type from the camera
 * model and the right-image coordinate, then answers depth questions from the current vertex
 * estimates. No optimiser takes the vertices and edges here, so the tests free them themselves.
 */
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "camera/equirectangular.h"
#include "camera/fisheye.h"
#include "camera/radial_division.h"
#include "camera/rectilinear.h"
#include "data/marker.h"
#include "map_world.h"
#include "optimize/internal/landmark_vertex_container.h"
#include "optimize/internal/marker_vertex_container.h"
#include "optimize/internal/se3/reproj_edge_wrapper.h"
#include "optimize/internal/se3/reproj_edges.h"
#include "optimize/internal/se3/shot_vertex_container.h"

using namespace vslam;
using namespace vslam::optimize::internal;
using namespace vslam_test;

TEST(VertexContainers, ShareOneIdCounter) {
    // Ids follow the order of creation: keyframe 0, landmark 1, corners 2 to 5, keyframe 6. The
    // counter then holds the next free id, 7.
    auto counter = std::make_shared<unsigned int>(0);
    se3::shot_vertex_container shots(counter, 4);
    landmark_vertex_container points(counter, 4);
    marker_vertex_container markers(counter, 1);

    const Eigen::Matrix4d pose = pose_from(Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 2, 3));
    // The containers hand out raw pointers and leave ownership to the caller, so unique_ptr takes
    // them here. The last argument decides whether the vertex is held fixed.
    std::unique_ptr<se3::shot_vertex> a(shots.create_vertex(7, pose, true));
    std::unique_ptr<landmark_vertex> b(points.create_vertex(3, Eigen::Vector3d(1, 1, 1), false));
    auto mkr = std::make_shared<data::marker>(
        eigen_alloc_vector<Eigen::Vector3d>{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 5, nullptr);
    const auto corners = markers.create_vertices(mkr, true);
    // This repeats keyframe id 7 with a different fixed flag, so the checks below can tell the two
    // vertices apart. The first one stays valid but is reachable only through its own pointer.
    std::unique_ptr<se3::shot_vertex> c(shots.create_vertex(7, pose, false));

    EXPECT_EQ(a->id(), 0);
    EXPECT_EQ(b->id(), 1);
    ASSERT_EQ(corners.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i]->id(), 2 + i);
        EXPECT_TRUE(corners[i]->fixed());
        EXPECT_TRUE(corners[i]->marginalized());
        EXPECT_EQ(corners[i]->estimate(), mkr->corners_pos_w[i]);
        // The corners have no other owner. Each is deleted after its last check, and the marker
        // container is not asked for them again.
        delete corners[i];
    }
    EXPECT_EQ(c->id(), 6);
    EXPECT_EQ(*counter, 7u);

    // The same keyframe id twice: two vertices, the table keeps the second.
    EXPECT_EQ(shots.get_vertex(7u), c.get());
    EXPECT_TRUE(a->fixed());
    EXPECT_FALSE(c->fixed());
    EXPECT_TRUE(a->estimate().to_homogeneous_matrix().isApprox(pose));
    EXPECT_TRUE(b->marginalized());
    EXPECT_FALSE(b->fixed());

    try {
        points.get_vertex(99u);
        FAIL() << "no vertex for 99";
    } catch (const std::out_of_range& e) {
        // An unknown id throws and does not yield a null vertex. The text is compared whole, so
        // rewording the message breaks this test.
        EXPECT_EQ(std::string(e.what()), "unordered_map::at: key not found");
    }
}

TEST(ReprojEdgeWrapper, PicksTheEdgeAndTestsTheDepth) {
    using camera::color_order_t;
    using camera::setup_type_t;
    camera::perspective persp("p", setup_type_t::Stereo, color_order_t::Gray, 640, 480, 30, 500, 490, 320, 240, 0, 0,
                              0, 0, 0, 40.0, 40.0);
    camera::fisheye fish("f", setup_type_t::Monocular, color_order_t::Gray, 640, 480, 30, 300, 310, 330, 250, 0, 0, 0,
                         0, 0.0, 40.0);
    camera::radial_division radial("r", setup_type_t::Stereo, color_order_t::Gray, 640, 480, 30, 350, 360, 310, 230,
                                   0.0, 30.0, 40.0);
    camera::equirectangular equi("e", color_order_t::Gray, 640, 320, 30);
    enum kind { mono, stereo, equirect };
    // The sign of x_right chooses between mono and stereo, and 0 already counts as a right-image
    // coordinate. The equirectangular camera gets its own edge for either sign.
    struct {
        camera::base* cam;
        float x_right;
        kind expected;
    } const cases[] = {
        {&persp, -1.0f, mono}, {&persp, 0.0f, stereo}, {&fish, -1.0f, mono},
        {&radial, 0.0f, stereo}, {&equi, -1.0f, equirect}, {&equi, 4.0f, equirect},
    };
    for (const auto& c : cases) {
        const auto kf = make_test_keyframe(1, Eigen::Matrix4d::Identity(), c.cam, &test_orb_params(), {});
        auto lm = std::make_shared<data::landmark>(3, Eigen::Vector3d(0, 0, 2), kf);
        se3::shot_vertex shot;
        landmark_vertex point;
        // The keyframe has no keypoints, yet index 9 is accepted, since the wrapper is only
        // expected to carry it along. The final false asks for no robust kernel, although a kernel
        // width is passed.
        se3::reproj_edge_wrapper<data::keyframe> w(kf, &shot, lm, &point, 9, 100.0f, 60.0f, c.x_right, 1.0f,
                                                   2.4477458f, false);
        // The wrapper does not free its edge, so the test takes it over. Declared after the two
        // vertices, the owner releases the edge before they go away.
        std::unique_ptr<graph::Edge> owned(w.edge_);
        const std::string what = c.cam->name_ + " " + std::to_string(c.x_right);
        EXPECT_EQ(w.camera_, c.cam);
        EXPECT_EQ(w.shot_, kf);
        EXPECT_EQ(w.lm_, lm);
        EXPECT_EQ(w.obs_index_, 9u);
        // This flag follows x_right even where the edge type does not: the equirectangular case
        // with 4.0 is not monocular.
        EXPECT_EQ(w.is_monocular_, c.x_right < 0) << what;
        EXPECT_EQ(w.edge_->robustKernel(), nullptr);
        // The landmark is vertex 0 and the keyframe vertex 1; code that reads an edge's vertices
        // depends on this order.
        EXPECT_EQ(w.edge_->vertex(0), &point);
        EXPECT_EQ(w.edge_->vertex(1), &shot);
        switch (c.expected) {
            case mono: {
                auto* e = dynamic_cast<se3::mono_perspective_reproj_edge*>(w.edge_);
                ASSERT_NE(e, nullptr) << what;
                EXPECT_EQ(e->information(), Eigen::Matrix2d::Identity());
                EXPECT_EQ(e->measurement(), Eigen::Vector2d(100.0, 60.0));
                break;
            }
            case stereo: {
                auto* e = dynamic_cast<se3::stereo_perspective_reproj_edge*>(w.edge_);
                ASSERT_NE(e, nullptr) << what;
                EXPECT_EQ(e->measurement(), Eigen::Vector3d(100.0, 60.0, 0.0));
                EXPECT_EQ(e->focal_x_baseline, c.cam->focal_x_baseline_);
                // The radial division camera shares the stereo edge with the perspective one, so
                // the focal length must come from the camera in use.
                EXPECT_EQ(e->fx, c.cam == &radial ? 350.0 : 500.0);
                break;
            }
            case equirect: {
                auto* e = dynamic_cast<se3::equirectangular_reproj_edge*>(w.edge_);
                ASSERT_NE(e, nullptr) << what;
                EXPECT_EQ(e->cols, 640.0);
                EXPECT_EQ(e->rows, 320.0);
                break;
            }
        }
        // Depth exactly 0 and behind the camera fail for the perspective-type models.
        const bool perspective_type = c.expected != equirect;
        // The pose is the identity, so the z coordinate is the depth. The landmark itself stays at
        // z = 2 throughout, which shows that the test reads the vertex estimate and not the
        // landmark.
        point.setEstimate(Eigen::Vector3d(0.3, 0.1, 2.0));
        EXPECT_TRUE(w.is_depth_positive()) << what;
        point.setEstimate(Eigen::Vector3d(0.3, 0.1, 0.0));
        EXPECT_EQ(w.is_depth_positive(), !perspective_type) << what;
        point.setEstimate(Eigen::Vector3d(0.3, 0.1, -1.0));
        EXPECT_EQ(w.is_depth_positive(), !perspective_type) << what;
    }

    // A marker corner: no landmark; the Huber kernel when asked for.
    const auto kf = make_test_keyframe(2, Eigen::Matrix4d::Identity(), &persp, &test_orb_params(), {});
    se3::shot_vertex shot;
    landmark_vertex corner;
    se3::reproj_edge_wrapper<data::keyframe> w(kf, &shot, nullptr, &corner, 0, 10.0f, 20.0f, -1.0f, 0.5f, 2.7954838f,
                                               true);
    std::unique_ptr<graph::Edge> owned(w.edge_);
    EXPECT_EQ(w.lm_, nullptr);
    ASSERT_NE(w.edge_->robustKernel(), nullptr);
    // The width is given as a float and stored as a double, so the expected value takes the same
    // route; a plain double literal would differ in the last digits.
    EXPECT_EQ(w.edge_->robustKernel()->delta(), static_cast<double>(2.7954838f));
}
