/*
 * Provides a short walk through the room as PNG frames on disk plus the true poses, for three
 * camera models. Each public function fixes a size and lens, describes the lens as text and passes
 * a render function to make_walk. That computes the poses, builds a recipe string, and hands a
 * shared-folder helper a callback that renders and writes the frames. The lens functions are the
 * one source of the lens values, for the renders and for callers who need to match them.
 */
#include "sequence.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>

#include "fixture.h"
#include "png_file.h"
#include "renderer.h"
#include "scene.h"

namespace vslam_test {

namespace {

constexpr int walk_frames = 12;
constexpr std::uint32_t room_seed = 11;
constexpr std::uint32_t walk_seed = 7;

// Zero padding makes name order equal frame order: frame 7 is frame_0007.png.
std::string frame_name(int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    return name;
}

using render_fn = std::function<cv::Mat(const scene&, const Eigen::Matrix4d&, const render_noise&)>;

// Renders the walk into a shared folder named `name`; the recipe tells the folder's
// contents apart, so a changed lens or size makes the frames again.
rendered_sequence make_walk(const std::string& name, const std::string& lens, int cols, int rows,
                            const render_fn& render) {
    rendered_sequence seq;
    // The poses are computed on each call and not read from the folder, so walk_frames and
    // walk_seed must describe the frames stored there; both are part of the recipe.
    seq.truth = handheld_walk(walk_frames, 30.0, walk_seed);
    seq.cols = cols;
    seq.rows = rows;
    std::ostringstream recipe;
    // 17 significant digits tell any two different doubles apart, so even a tiny change shows in
    // the text.
    recipe.precision(17);
    // Frame seeds run from the seed of frame 0 upwards, so that one seed stands for them all.
    recipe << "room " << room_seed << " handheld " << walk_seed << " " << lens << " " << cols << "x" << rows
           << " frames " << walk_frames << " noise " << room_walk_noise_sigma << "/" << room_walk_noise_seed(0);
    seq.folder = fftest::SharedFixtureDir(name, recipe.str(), [&](const std::string& dir) {
        const auto room = make_room(room_seed);
        // Opened for appending, so each run of this callback in the same folder adds a line with
        // its process id.
        std::ofstream log(dir + "/made-by", std::ios::app);
        log << ::getpid() << "\n";
        for (int i = 0; i < walk_frames; ++i) {
            const auto image =
                render(room, seq.truth[i].pose_cw, render_noise{room_walk_noise_sigma, room_walk_noise_seed(i)});
            // One failed frame ends the callback with false, leaving the later frames unwritten.
            if (!write_png(dir + "/" + frame_name(i), image)) {
                return false;
            }
        }
        return static_cast<bool>(log);
    });
    // Without a folder the frame list stays empty, while truth, cols and rows are still filled in.
    if (!seq.folder.empty()) {
        for (int i = 0; i < walk_frames; ++i) {
            seq.frames.push_back(seq.folder + "/" + frame_name(i));
        }
    }
    return seq;
}

// The lens part of a recipe: its kind and every value at full precision.
std::string lens_text(const char* kind, std::initializer_list<double> values) {
    std::ostringstream text;
    text.precision(17);
    text << kind;
    for (const double v : values) {
        text << " " << v;
    }
    return text.str();
}

} // namespace

pinhole_intrinsics room_walk_pinhole_lens() {
    // The centre (160, 120) is the middle of the 320 x 240 image, so a new image size needs a new
    // centre here.
    pinhole_intrinsics k{200, 200, 160, 120};
    k.k1 = -0.12;
    k.k2 = 0.03;
    k.p1 = 0.001;
    k.p2 = -0.0005;
    return k;
}

fisheye_intrinsics room_walk_fisheye_lens() {
    // The field is wide: a corner pixel lies 226.3 / 110 = 2.057 from the centre, which
    // fisheye_ray turns into about 1.97 radians, so its ray has a negative z.
    fisheye_intrinsics k{110, 110, 160, 160};
    k.k1 = 0.02;
    k.k2 = -0.01;
    k.k3 = 0.002;
    return k;
}

rendered_sequence room_walk_equirectangular() {
    constexpr int cols = 512;
    constexpr int rows = 256;
    return make_walk("vslam-room-walk", "equirectangular", cols, rows,
                     [](const scene& s, const Eigen::Matrix4d& pose, const render_noise& noise) {
                         return render_equirectangular(s, pose, cols, rows, noise);
                     });
}

rendered_sequence room_walk_pinhole() {
    constexpr int cols = 320;
    constexpr int rows = 240;
    const auto k = room_walk_pinhole_lens();
    // Lists each lens value the render uses; one left out could change without changing the
    // recipe.
    const auto lens = lens_text("pinhole", {k.fx, k.fy, k.cx, k.cy, k.k1, k.k2, k.p1, k.p2, k.k3});
    return make_walk("vslam-room-walk-pinhole", lens, cols, rows,
                     [k](const scene& s, const Eigen::Matrix4d& pose, const render_noise& noise) {
                         return render_pinhole(s, pose, cols, rows, k, noise);
                     });
}

rendered_sequence room_walk_fisheye() {
    constexpr int cols = 320;
    constexpr int rows = 320;
    const auto k = room_walk_fisheye_lens();
    const auto lens = lens_text("fisheye", {k.fx, k.fy, k.cx, k.cy, k.k1, k.k2, k.k3, k.k4});
    return make_walk("vslam-room-walk-fisheye", lens, cols, rows,
                     [k](const scene& s, const Eigen::Matrix4d& pose, const render_noise& noise) {
                         return render_fisheye(s, pose, cols, rows, k, noise);
                     });
}

} // namespace vslam_test
