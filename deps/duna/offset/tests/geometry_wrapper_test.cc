/*
 * Checks the fisheye, unified and pinhole camera wrappers against their own inverse and at their
 * limits. Small helpers build a wrapper from an offset string or a parameter vector, and
 * ExpectRoundTrip sends a grid of rays through project and unproject. The tests also cover
 * cloning, resizing, mirroring, refused input and the byte form.
 */
#include "geometry_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "offset_parser.h"

namespace zor {
namespace {

using ZorvalenLens::CAMERAMODLETYPE;

// The last field packs lens version 5 and type 17: 5 * 256 + 17 = 1297. In kOmni it is 3 * 65536 +
// 5 * 256 = 197888, with the type in the field before it.
constexpr char kFisheye[] = "1_1480.500_1520.250_1519.750_0.250_0.500_0.750_3040_3040_1297";
constexpr char kOmni[] =
    "1_1.712345_1001.250_1002.500_1440.500_1441.250_0.500_1.250_-0.750_0_0_0_"
    "0.01000000_-0.02000000_0.00300000_0.00010000_-0.00020000_2880_2880_58_197888";

// Uses lens 0 alone, so the text must hold at least one lens.
std::shared_ptr<GeometryWrapperBase> FromOffset(const char* text) {
  ZorvalenLens::CameraParamsVec params;
  EXPECT_EQ(ZorvalenLens::OffsetParser::Parse(text, params), 0);
  return GeometryWrapperBase::create(GeometryWrapperBase::fromCameraParams(params[0]),
                                     static_cast<CAMERAMODLETYPE>(params[0].camera_model));
}

std::shared_ptr<GeometryWrapperBase> Pinhole() {
  Eigen::VectorXd v(12);
  // The order is centre, five distortion values, image size, then focal lengths; create refuses a
  // vector of 11.
  v << 640, 360, 0.05, -0.01, 0.001, 0.0005, -0.0003, 1280, 720, 700, 705, 0;
  return GeometryWrapperBase::create(v, ZorvalenLens::PINHOLE_RADTAN);
}

// theta is measured from the +z lens axis and phi around it, both in radians; the result has unit
// length.
Eigen::Vector3d Ray(double theta, double phi) {
  return Eigen::Vector3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

// project then unproject over a grid of rays inside the limit.
void ExpectRoundTrip(const GeometryWrapperBase& g, double maxTheta, bool unit) {
  for (double theta = 0.05; theta < maxTheta; theta += 0.1) {
    for (double phi = -3.0; phi < 3.1; phi += 0.5) {
      const Eigen::Vector3d ray = Ray(theta, phi);
      Eigen::Vector2d pixel;
      ASSERT_TRUE(g.project(ray, pixel));
      Eigen::Vector3d back;
      ASSERT_TRUE(g.unproject(pixel, back));
      // The pinhole model returns rays with z = 1, so they are normalized before being compared
      // with the unit ray.
      if (!unit) back.normalize();
      EXPECT_LT((back - ray).norm(), 1e-6) << theta << " " << phi;
    }
  }
}

TEST(GeometryWrapper, ProjectUnprojectAfterEveryChange) {
  const auto fisheye = FromOffset(kFisheye);
  const auto omni = FromOffset(kOmni);
  const auto pinhole = Pinhole();
  ASSERT_TRUE(fisheye && omni && pinhole);
  // These bounds are in radians. 1.7 is about 97 degrees, which stays inside the unified model's
  // cutoff between 100.5 and 101 degrees tested below.
  ExpectRoundTrip(*fisheye, 1.6, true);
  ExpectRoundTrip(*omni, 1.7, true);
  ExpectRoundTrip(*pinhole, 0.6, false);
  for (const auto& g : {fisheye, omni, pinhole}) {
    // Changes go to a clone, so the shared wrapper keeps its state. The field of view of 3.2
    // allows 1.6 to each side, and the grid stops at 1.55.
    const auto c = g->clone();
    c->resize(1000, 700);
    c->setFlip(true);
    c->setFov(3.2);
    EXPECT_EQ(c->getImageSize(), Eigen::Vector2d(1000, 700));
    ExpectRoundTrip(*c, g == pinhole ? 0.6 : 1.55, g != pinhole);
  }
}

// Table lenses out to their rim, where the polynomial flattens: 220, 170,
// 205, 236 and 203 degree lenses.
TEST(GeometryWrapper, FisheyeRoundTripReachesTheRim) {
  for (int type : {1, 3, 23, 4, 15}) {
    const std::string text = "1_1500_1520_1520_0_0_0_3040_3040_" + std::to_string((12 << 8) | type);
    const auto g = FromOffset(text.c_str());
    ASSERT_TRUE(g);
    const double half = ZorvalenLens::getLensFov(type) * M_PI / 360;
    // The limit is widened by a hair so that the last sample, exactly at the rim, is not refused
    // through rounding.
    g->setFov(2 * half + 1e-6);
    for (int k = 1; k <= 40; ++k) {
      const double theta = half * k / 40;
      // phi advances with k, so the samples spiral around the axis instead of following one
      // radius.
      const Eigen::Vector3d ray = Ray(theta, 0.3 * k);
      Eigen::Vector2d pixel;
      ASSERT_TRUE(g->project(ray, pixel)) << type << " " << theta;
      Eigen::Vector3d back;
      ASSERT_TRUE(g->unproject(pixel, back));
      EXPECT_LT((back - ray).norm(), 1e-9) << "lens type " << type << " at " << theta * 180 / M_PI << " degrees";
    }
  }
}

TEST(GeometryWrapper, LimitsFlipAndResize) {
  const auto fisheye = FromOffset(kFisheye);
  Eigen::Vector2d pixel;
  // A full angle of 120 degrees puts the limit at 60, probed 1e-9 radians to either side. A
  // refused ray sets the pixel to (-1, -1).
  fisheye->setFov(2 * M_PI / 3);
  EXPECT_TRUE(fisheye->project(Ray(M_PI / 3 - 1e-9, 0.3), pixel));
  EXPECT_FALSE(fisheye->project(Ray(M_PI / 3 + 1e-9, 0.3), pixel));
  EXPECT_EQ(pixel, Eigen::Vector2d(-1, -1));

  const auto omni = FromOffset(kOmni);
  EXPECT_TRUE(omni->project(Ray(100.5 * M_PI / 180, 1), pixel));
  EXPECT_FALSE(omni->project(Ray(101 * M_PI / 180, 1), pixel));
  // The ray pointing straight back is accepted although it lies past the cutoff, and lands on the
  // centre.
  EXPECT_TRUE(omni->project(Eigen::Vector3d(0, 0, -1), pixel));
  EXPECT_EQ(pixel, omni->getCenter());

  Eigen::Vector3d ray;
  Pinhole()->unproject(Eigen::Vector2d(100, 50), ray);
  EXPECT_EQ(ray[2], 1);

  // Mirroring moves u to the other side of cx; unproject undoes it.
  const auto flipped = fisheye->clone();
  flipped->setFlip(true);
  Eigen::Vector2d a, b;
  // 0.7 radians is about 40 degrees, inside the 60 degree limit that fisheye and its clone still
  // carry.
  const Eigen::Vector3d r = Ray(0.7, 0.4);
  fisheye->project(r, a);
  flipped->project(r, b);
  EXPECT_NEAR(a[0] - fisheye->getCenter()[0], fisheye->getCenter()[0] - b[0], 1e-9);
  EXPECT_DOUBLE_EQ(a[1], b[1]);

  Eigen::VectorXd v = Eigen::VectorXd::Zero(12);
  v << 1440, 1440, 1, 0, 0, 0, 0, 2880, 2880, 900, 900, 0;
  const auto big = GeometryWrapperBase::create(v, ZorvalenLens::FISHEYE_POLYNOMIAL);
  big->resize(1440, 1440);
  // Resizing scales by size minus one, so the last pixel maps to the last pixel: the centre moves
  // to about 719.75, not 720.
  EXPECT_DOUBLE_EQ(big->getCenter()[0], 1440.0 * 1439 / 2879);
}

TEST(GeometryWrapper, CreateRefusesBadInput) {
  // The value 1 names no camera model; the next two cases have a vector that is too short and one
  // that is empty.
  EXPECT_EQ(GeometryWrapperBase::create(Eigen::VectorXd::Zero(12), static_cast<CAMERAMODLETYPE>(1)), nullptr);
  EXPECT_EQ(GeometryWrapperBase::create(Eigen::VectorXd::Zero(11), ZorvalenLens::OMNI_RADTAN), nullptr);
  EXPECT_EQ(GeometryWrapperBase::create(Eigen::VectorXd(), ZorvalenLens::FISHEYE_POLYNOMIAL), nullptr);
}

TEST(GeometryWrapper, ByteForm) {
  struct Case {
    std::shared_ptr<GeometryWrapperBase> g;
    size_t size;
  };
  // The three sizes differ, so the inner loop can use them to skip the wrapper's own model.
  const Case cases[] = {{FromOffset(kFisheye), 175}, {FromOffset(kOmni), 184}, {Pinhole(), 179}};
  for (const Case& c : cases) {
    c.g->setFlip(true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(c.g->serialize(bytes));
    ASSERT_EQ(bytes.size(), c.size);
    // A fresh wrapper of the same model reads it back identically.
    const auto fresh = c.g->clone();
    // Flip and size are changed first, so equal bytes show that deserialize restored them and that
    // they were not just left over from the clone.
    fresh->setFlip(false);
    fresh->resize(10, 10);
    internal::ByteArrayReader reader(bytes);
    ASSERT_TRUE(fresh->deserialize(reader));
    std::vector<uint8_t> again;
    fresh->serialize(again);
    EXPECT_EQ(again, bytes);
    // Every other model refuses it after reading the name.
    for (const Case& other : cases) {
      if (other.size == c.size) continue;
      internal::ByteArrayReader r(bytes);
      EXPECT_FALSE(other.g->clone()->deserialize(r));
    }
    // Data cut short throws, whereas another model's data makes deserialize return false.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    internal::ByteArrayReader short_reader(cut);
    EXPECT_THROW(fresh->deserialize(short_reader), std::runtime_error);
  }
}

}  // namespace
}  // namespace zor
