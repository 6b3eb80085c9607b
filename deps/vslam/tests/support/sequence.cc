#include "sequence.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "fixture.h"
#include "renderer.h"
#include "scene.h"

namespace vslam_test {

namespace {

constexpr int walk_frames = 12;
constexpr int walk_cols = 512;
constexpr int walk_rows = 256;

std::string frame_name(int i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    return name;
}

} // namespace

rendered_sequence room_walk_equirectangular() {
    rendered_sequence seq;
    seq.truth = handheld_walk(walk_frames, 30.0, 7);
    const std::string recipe = "room 11 handheld 7 equirectangular " + std::to_string(walk_cols) + "x"
                               + std::to_string(walk_rows) + " frames " + std::to_string(walk_frames) + " noise 2/3";
    seq.folder = fftest::SharedFixtureDir("vslam-room-walk", recipe, [&](const std::string& dir) {
        const auto room = make_room(11);
        std::ofstream log(dir + "/made-by", std::ios::app);
        log << ::getpid() << "\n";
        for (int i = 0; i < walk_frames; ++i) {
            const auto image = render_equirectangular(room, seq.truth[i].pose_cw, walk_cols, walk_rows,
                                                      render_noise{2.0, static_cast<std::uint32_t>(3 + i)});
            if (!cv::imwrite(dir + "/" + frame_name(i), image)) {
                return false;
            }
        }
        return static_cast<bool>(log);
    });
    if (!seq.folder.empty()) {
        for (int i = 0; i < walk_frames; ++i) {
            seq.frames.push_back(seq.folder + "/" + frame_name(i));
        }
    }
    return seq;
}

} // namespace vslam_test
