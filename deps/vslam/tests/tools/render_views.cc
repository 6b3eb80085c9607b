// vslam_render_views <folder> <count> [cols]
// Writes count equirectangular grey views (PNG) of the procedural room and open ground, from
// seeded random places and orientations, for training a vocabulary.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <Eigen/Geometry>

#include "png_file.h"
#include "renderer.h"
#include "scene.h"
#include "trajectory.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vslam_render_views <folder> <count> [cols]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // atoi yields 0 for text that is not a number, so the range test below rejects such arguments
    // together with a real zero.
    const int count = std::atoi(argv[2]);
    const int cols = argc > 3 ? std::atoi(argv[3]) : 640;
    if (count < 1 || cols < 16 || cols % 2 != 0) {
        std::fprintf(stderr, "vslam_render_views: count must be positive and cols even\n");
        return 2;
    }
    // The fixed seed makes a repeated run of the same program draw the same places and
    // orientations, so a vocabulary can be trained again on equal views.
    std::mt19937 rng(20261216u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // A new set of textures every 20 views; the tests' own seeds stay below 100.
    vslam_test::scene world;
    for (int i = 0; i < count; ++i) {
        // Blocks of 20 views go room, room, open ground: views 0 to 39 are rooms, 40 to 59 open
        // ground, 60 to 99 rooms again.
        const bool outdoor = (i / 20) % 3 == 2;
        if (i % 20 == 0) {
            // View 40 starts block 2 and gets seed 1200. The value of outdoor cannot change inside
            // a block, so the scene and the range of centres below stay in step.
            const auto seed = static_cast<std::uint32_t>(1000 + 100 * (i / 20));
            world = outdoor ? vslam_test::make_open_ground(seed) : vslam_test::make_room(seed);
        }
        const Eigen::Vector3d centre = outdoor ? Eigen::Vector3d(8.0 * unit(rng), 0.3 * unit(rng), 8.0 * unit(rng))
                                               : Eigen::Vector3d(1.5 * unit(rng), 0.4 * unit(rng), 0.6 * unit(rng));
        // Any heading about Y, but at most 0.35 rad (about 20 degrees) of tilt about X and Z. The
        // Z turn acts on a vector first and the Y turn last.
        const Eigen::Matrix3d rot_wc = (Eigen::AngleAxisd(M_PI * unit(rng), Eigen::Vector3d::UnitY()) *
                                        Eigen::AngleAxisd(0.35 * unit(rng), Eigen::Vector3d::UnitX()) *
                                        Eigen::AngleAxisd(0.35 * unit(rng), Eigen::Vector3d::UnitZ()))
                                           .toRotationMatrix();
        const cv::Mat image = vslam_test::render_equirectangular(
            world, vslam_test::pose_from(rot_wc, centre), cols, cols / 2, {2.0, static_cast<std::uint32_t>(i + 1)});
        // Even a ten-digit index needs only 20 bytes with the terminator, so the name is not cut
        // short.
        char name[32];
        std::snprintf(name, sizeof(name), "/view%05d.png", i);
        // The first failed write ends the run with 1, against 2 for bad arguments; views already
        // written stay in the folder.
        if (!vslam_test::write_png(folder + name, image)) {
            std::fprintf(stderr, "vslam_render_views: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    std::printf("vslam_render_views: %d views of %d x %d\n", count, cols, cols / 2);
    return 0;
}
