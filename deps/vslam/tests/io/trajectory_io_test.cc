/*
 * Checks the frame trajectory writer, which joins the poses SLAM recorded with frame-to-frame
 * rotations for the frames SLAM has no pose for. The parameterized test invents a true rotation
 * per frame, feeds SLAM's part into the frame statistics and the rest as rotations between
 * neighbours, and expects one line per fed frame that follows the truth. Two further tests cover
 * the text format and failed writes: an error must be thrown, the database lock released and no
 * partial file left.
 */
#include <cerrno>
#include <cmath>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "../data/map_fixture.h"
#include "data/frame.h"
#include "data/map_database.h"
#include "io/trajectory_io.h"

namespace vslam_test {
namespace {

using data::frame;

struct line_t {
    double timestamp;
    Eigen::Quaterniond q;
};

// A missing file gives no lines, which the callers notice by comparing the count or the content.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

line_t parse(const std::string& text) {
    std::istringstream in(text);
    line_t line{};
    double x, y, z, w;
    in >> line.timestamp >> x >> y >> z >> w;
    // The file has the order x y z w, while Eigen's constructor takes w first.
    line.q = Eigen::Quaterniond(w, x, y, z);
    return line;
}

// Which fed frames SLAM recorded, and how.
struct trajectory_case {
    const char* name;
    int num_frames;
    int slam_first;    // first fed frame in the statistics, -1 for none
    int slam_last;     // last fed frame in the statistics
    std::vector<int> absent;  // fed frames SLAM skipped (no record)
    std::vector<int> lost;    // recorded as lost
    double t_start;           // timestamp of fed frame 0
};

void PrintTo(const trajectory_case& c, std::ostream* os) {
    *os << c.name;
}

// Truth: the camera-to-world rotation of fed frame n, turning about a tilted axis.
Eigen::Matrix3d truth(int n) {
    // Frame 0 has angle 0 and so is the identity: the expected trajectory starts there, whichever
    // frame SLAM started with. The tilted axis makes a swapped or transposed axis visible.
    return Eigen::AngleAxisd(0.05 * n, Eigen::Vector3d(0.2, 1, 0.1).normalized()).toRotationMatrix();
}

class TrajectoryFile : public ::testing::TestWithParam<trajectory_case> {};

TEST_P(TrajectoryFile, OneLinePerFedFrameFollowingTheTruth) {
    const auto& c = GetParam();
    map_fixture fx;
    // When slam_first is above 0, the recorded poses are relative to a camera that is already
    // turned. The writer has to add truth(slam_first), which it can only get by chaining the
    // rotations up to that frame.
    data::map_database map_db(15);
    // SLAM's world is the camera of its first frame.
    const Eigen::Matrix3d world_from_first = c.slam_first < 0 ? Eigen::Matrix3d::Identity() : truth(c.slam_first);
    const auto ref = fx.new_keyframe(0, pose_cw_at(Eigen::Vector3d(0.5, 0, 0)));

    std::vector<double> timestamps;
    io::trajectory_io::rotations_t rotations;
    const Eigen::Matrix3d wrong = Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX()).toRotationMatrix();
    for (int n = 0; n < c.num_frames; ++n) {
        timestamps.push_back(c.t_start + n / 30.0);
        const bool recorded = c.slam_first >= 0 && n >= c.slam_first && n <= c.slam_last &&
                              std::find(c.absent.begin(), c.absent.end(), n) == c.absent.end();
        // Lost frames are in the statistics but flagged, and they get a true rotation entry below,
        // as do frames without a record.
        const bool lost = std::find(c.lost.begin(), c.lost.end(), n) != c.lost.end();
        // Entries of frames that SLAM tracked are not used: make them wrong.
        const bool slam_line = recorded && !lost && n > c.slam_first;
        // An entry takes camera n - 1 to camera n, so truth(n) = truth(n - 1) * entry^T. In the
        // case late_start, entries 1 to 3 are true and 4 to 9 are wrong by intent. The entry of
        // slam_first itself must be true, since it links SLAM's world to the frames before it.
        // After the gap 21 to 34, frame 35 has a wrong entry again and must take its pose from
        // SLAM.
        rotations.push_back(n == 0 ? Eigen::Matrix3d::Identity()
                                   : slam_line ? wrong : Eigen::Matrix3d(truth(n).transpose() * truth(n - 1)));
        frame frm(timestamps.back(), const_cast<camera::perspective*>(&fx.mono), &fx.orb, fx.observation(1), {});
        // The timestamp and rotation were already added, so a frame without a record still counts
        // as fed and needs its line.
        if (!recorded) {
            continue;
        }
        frm.ref_keyframe_ = ref;
        // Camera n seen from SLAM's first camera; for n = slam_first this is the identity.
        const Eigen::Matrix3d rot_wc = world_from_first.transpose() * truth(n);
        frm.set_pose_cw(pose_cw_at(Eigen::Vector3d(0.1 * n, 0, 0), rot_wc));
        map_db.frame_statistics_.update_frame_statistics(frm, lost);
    }

    const std::string path = ::testing::TempDir() + "trajectory_" + std::to_string(::getpid()) + ".txt";
    io::trajectory_io(&map_db).save_frame_trajectory_with_f2f(path, "TUM", timestamps, rotations);
    const auto lines = read_lines(path);
    std::remove(path.c_str());
    // Must stop the test on a mismatch, because the loop below indexes lines by frame number.
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.num_frames));
    for (int n = 0; n < c.num_frames; ++n) {
        const auto line = parse(lines[n]);
        // Fifteen significant digits are enough for this bound: 12 + 1/30 is written as
        // 12.0333333333333, which is off by about 3e-14.
        EXPECT_NEAR(line.timestamp, timestamps[n], 1e-12) << c.name << " line " << n;
        EXPECT_NEAR(line.q.norm(), 1.0, 1e-9);
        // angularDistance ignores the sign of a quaternion, so q and -q count as the same
        // rotation. One wrong entry used by mistake would exceed the bound by far, as it turns by
        // 0.5 rad.
        const double error = line.q.angularDistance(Eigen::Quaterniond(truth(n)));
        EXPECT_LT(error, 1e-9) << c.name << " line " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrajectoryFile,
    ::testing::Values(trajectory_case{"no_valid_frames", 8, -1, -1, {}, {}, 0.0},
                      trajectory_case{"slam_from_the_start", 8, 0, 7, {}, {}, 0.0},
                      trajectory_case{"late_start", 10, 3, 9, {}, {}, 0.0},
                      trajectory_case{"late_start_of_a_late_video", 10, 3, 9, {}, {}, 12.0},
                      trajectory_case{"gap_21_to_34", 40, 0, 39, {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}, {}, 0.0},
                      trajectory_case{"lost_frame", 10, 2, 9, {}, {5}, 0.0},
                      trajectory_case{"lost_tail", 12, 1, 11, {}, {8, 9, 10, 11}, 0.0},
                      trajectory_case{"tracking_ends_early", 12, 1, 6, {}, {}, 0.0}),
    [](const ::testing::TestParamInfo<trajectory_case>& info) { return std::string(info.param.name); });

TEST(TrajectoryFileText, FifteenDigitsAndNoNonFiniteValues) {
    data::map_database map_db(15);
    const std::string path = ::testing::TempDir() + "trajectory_text_" + std::to_string(::getpid()) + ".txt";
    io::trajectory_io::rotations_t rotations(3, Eigen::Matrix3d::Identity());
    // The NaN must not reach the file; the second line is expected to hold the identity like its
    // neighbours.
    rotations[1](0, 0) = std::nan("");
    io::trajectory_io(&map_db).save_frame_trajectory_with_f2f(path, "TUM", {1.0 / 30, 1.0, 0.00001}, rotations);
    EXPECT_EQ(read_lines(path), (std::vector<std::string>{"0.0333333333333333 0 0 0 1", "1 0 0 0 1", "1e-05 0 0 0 1"}));
    std::remove(path.c_str());

    EXPECT_THROW(io::trajectory_io(&map_db).save_frame_trajectory_with_f2f(::testing::TempDir() + "no/such/dir/t.txt",
                                                                           "TUM", {0.0}, rotations),
                 std::runtime_error);
    // The lock is released after the throw.
    EXPECT_TRUE(data::map_database::mtx_database_.try_lock());
    // The successful try_lock took the mutex, so it has to be given back for later tests.
    data::map_database::mtx_database_.unlock();
}

// A trajectory that cannot be written whole (a device with no space left, a file size limit with
// SIGXFSZ ignored): the error is raised with its code and no cut file is left to be read as a
// shorter trajectory.
TEST(TrajectoryFileText, AFileNotWrittenWholeRaisesItsErrorAndIsRemoved) {
    data::map_database map_db(15);
    const io::trajectory_io::rotations_t rotations(200, Eigen::Matrix3d::Identity());
    const std::vector<double> timestamps(200, 1.0 / 30);
    namespace fs = std::filesystem;
    // Writes to this device fail with ENOSPC; systems without it skip this part. The symlink gives
    // the writer an ordinary path in the temporary folder that leads to the device.
    if (fs::is_character_file("/dev/full")) {
        const std::string full = ::testing::TempDir() + "trajectory_full_" + std::to_string(::getpid()) + ".txt";
        fs::create_symlink("/dev/full", full);
        try {
            io::trajectory_io(&map_db).save_frame_trajectory_with_f2f(full, "TUM", timestamps, rotations);
            ADD_FAILURE() << "no error raised";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ENOSPC);
        }
        EXPECT_TRUE(fs::is_character_file("/dev/full")) << "only a cut file is removed";
        fs::remove(full);
    }
    const std::string path = ::testing::TempDir() + "trajectory_cut_" + std::to_string(::getpid()) + ".txt";
    // By default this signal ends the process. When it is ignored, a write beyond the limit fails
    // with EFBIG, which the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so it can be raised again without privileges. A line such as
    // "0.0333333333333333 0 0 0 1" takes 27 bytes with its line break, so 200 lines need 5400
    // bytes and cannot fit into 1000.
    const rlimit limit{1000, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The code is kept and checked only after the limit is lifted, because the limit applies to
    // the whole process, including files the test framework may write. It stays 0 if nothing is
    // thrown, which fails the check.
    int code = 0;
    try {
        io::trajectory_io(&map_db).save_frame_trajectory_with_f2f(path, "TUM", timestamps, rotations);
    } catch (const std::system_error& e) {
        code = e.code().value();
    }
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(code, EFBIG);
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_TRUE(data::map_database::mtx_database_.try_lock());
    data::map_database::mtx_database_.unlock();
}

} // namespace
} // namespace vslam_test
