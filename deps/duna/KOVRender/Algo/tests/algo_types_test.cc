/*
 * Pins the printed names, compatibility rules and conversions of the algorithm enums, and the crop
 * matrices for padded textures. Most checks run a table of inputs through one function and compare
 * the results. Numbers cast to an enum reach the paths for values without a name, where printing
 * and the blender conversions end the process while other functions fall back to a default. The
 * expected automatic choices, METAL with CVPIXELBUFFER, tie the tests to an Apple platform.
 */
#include "algo_types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "buffer_padding.h"

namespace kovrender {
namespace {

// Goes through the stream operator of the enum, so a value without a name ends the process inside
// this call. The death tests below rely on that.
template <typename T>
std::string Print(T value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

TEST(AlgoTypesTest, PrintedNames) {
  EXPECT_EQ(Print(ImageTransferType::AUTO), "AUTO");
  EXPECT_EQ(Print(ImageTransferType::AHARDWAREBUFFER), "AHARDWAREBUFFER");
  EXPECT_EQ(Print(ImageTransferType::CVPIXELBUFFER), "CVPIXELBUFFER");
  EXPECT_EQ(Print(ImageTransferType::CPUMEM), "CPUMEM");
  EXPECT_EQ(Print(AlgoAccelType::AUTO), "AUTO");
  EXPECT_EQ(Print(AlgoAccelType::VULKAN), "VULKAN");
  EXPECT_EQ(Print(AlgoAccelType::METAL), "METAL");
  EXPECT_EQ(Print(AlgoAccelType::OPENCL), "OPENCL");
  EXPECT_EQ(Print(AlgoAccelType::CPU), "CPU");
  EXPECT_EQ(Print(CopyMode::NONE), "NONE");
  EXPECT_EQ(Print(CopyMode::DIRECTLY_COPY), "DIRECTLY_COPY");
  EXPECT_EQ(Print(static_cast<CopyMode>(2)), "DOUBLEBUFFER_COPY");
  EXPECT_EQ(Print(ColorPlusMode::NONE), "NONE");
  EXPECT_EQ(Print(ColorPlusMode::HDR_DENOISE), "HDR_DENOISE");
  EXPECT_EQ(Print(ColorPlusMode::HDR), "HDR");
  EXPECT_EQ(Print(ColorPlusMode::DENOISE), "DENOISE");
  EXPECT_EQ(Print(ColorPlusVersion::V1), "V1");
  EXPECT_EQ(Print(ColorPlusVersion::V2), "V2");
  EXPECT_EQ(Print(OpticalFlowType::DYNAMICSTITCH), "DYNAMICSTITCH");
  EXPECT_EQ(Print(OpticalFlowType::DISFLOW), "DISFLOW");
}

// EXPECT_DEATH runs the statement in a child process and matches its error output, so the test
// itself lives on. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(AlgoTypesDeathTest, ValuesWithoutANameEndTheProcess) {
  EXPECT_DEATH(Print(static_cast<ColorPlusVersion>(3)), "ColorPlusVersion not support 3");
  EXPECT_DEATH(Print(static_cast<ImageTransferType>(3)), "ImageTransferType not support 3");
  EXPECT_DEATH(Print(static_cast<AlgoAccelType>(4)), "AlgoAccelType not support 4");
  EXPECT_DEATH(Print(static_cast<CopyMode>(-1)), "CopyMode not support -1");
  EXPECT_DEATH(Print(static_cast<ColorPlusMode>(4)), "ColorPlusMode not support 4");
  EXPECT_DEATH(Print(static_cast<OpticalFlowType>(2)), "OpticalFlowType not support 2");
}

TEST(AlgoTypesTest, AccelAndTransferCompatibility) {
  using A = AlgoAccelType;
  using T = ImageTransferType;
  // The order matters: entry i here belongs to ok[i] in each row below.
  const T transfers[] = {T::AUTO, T::AHARDWAREBUFFER, T::CVPIXELBUFFER, T::CPUMEM, static_cast<T>(5)};
  struct Row {
    A accel;
    bool ok[5];  // by the transfers above; the unnamed 5 behaves like AUTO
  } rows[] = {
      {A::AUTO, {true, true, true, true, true}},
      {A::VULKAN, {true, true, false, true, true}},
      {A::METAL, {true, false, true, true, true}},
      {A::OPENCL, {false, false, false, true, false}},
      {A::CPU, {true, false, false, true, true}},
  };
  // OPENCL is the strict row: it takes CPUMEM alone and refuses even AUTO, which the other
  // accelerators accept.
  for (const Row& r : rows) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(AlgoUtil::CheckAccelTypeCompatibility(r.accel, transfers[i]), r.ok[i])
          << static_cast<int>(r.accel) << " / " << static_cast<int>(transfers[i]);
    }
  }
  EXPECT_EQ(AlgoUtil::InferAlgoAccelAutoType(), A::METAL);
  EXPECT_EQ(AlgoUtil::InferImageTransferAutoType(), T::CVPIXELBUFFER);
  // The two automatic choices are made separately, so this makes sure they also work together.
  EXPECT_TRUE(AlgoUtil::CheckAccelTypeCompatibility(AlgoUtil::InferAlgoAccelAutoType(),
                                                    AlgoUtil::InferImageTransferAutoType()));
}

TEST(AlgoTypesTest, BufferKindsAndComputeTypes) {
  using T = ImageTransferType;
  using B = AccelerationBufferType;
  // Only the two native buffer types keep their kind. CPUMEM, AUTO and unnamed values all become
  // OPENGL.
  const std::pair<T, B> buffers[] = {{T::AHARDWAREBUFFER, B::AHARDWAREBUFFER}, {T::CVPIXELBUFFER, B::CVPIXELBUFFER},
                                     {T::CPUMEM, B::OPENGL}, {T::AUTO, B::OPENGL}, {static_cast<T>(5), B::OPENGL}};
  for (const auto& [transfer, buffer] : buffers)
    EXPECT_EQ(AlgoUtil::InferAcceBufferType(transfer), buffer) << static_cast<int>(transfer);

  using A = AlgoAccelType;
  // AUTO and unnamed accelerators get the same compute type as CPU.
  const std::pair<A, int> computes[] = {{A::AUTO, 1}, {A::VULKAN, 7}, {A::METAL, 3},
                                        {A::OPENCL, 4}, {A::CPU, 1},  {static_cast<A>(4), 1}};
  for (const auto& [accel, compute] : computes)
    EXPECT_EQ(static_cast<int>(AlgoUtil::ConverAlgoType(accel)), compute) << static_cast<int>(accel);
}

void ExpectMat(const glm::mat4& m, float sx, float sy, float tx) {
  // glm fills matrices column by column, so each line here is a column: tx stands in the fourth
  // one, as the shift in x. For the same reason m[c][r] takes the column first.
  const glm::mat4 e(sx, 0, 0, 0,  //
                    0, sy, 0, 0,  //
                    0, 0, 1, 0,   //
                    tx, 0, 0, 1);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], e[c][r], 1e-6) << c << "," << r;
}

// REPEAT scales x by dw / sw and shifts it by half the surplus: 1000 to 800 gives 0.8 and 100 /
// 1000 = 0.1. A width of 798 would need an offset of -2 / 2 = -1 and is refused, while 799 still
// passes. MIRROR scales both axes without a shift, and gives the identity when either target side
// exceeds the source. A zero width also ends in the identity.
TEST(BufferPaddingTest, CropMatrices) {
  struct Case {
    int sw, sh, dw, dh;
    PaddingType type;
    float sx, sy, tx;
  } cases[] = {
      {1000, 500, 800, 500, PaddingType::REPEAT, 0.8f, 1, 0.1f},
      {1000, 500, 800, 400, PaddingType::REPEAT, 0.8f, 1, 0.1f},  // y is never cropped
      {1001, 500, 800, 500, PaddingType::REPEAT, 800 / 1001.0f, 1, 100 / 1001.0f},  // 201 / 2 truncates
      {799, 500, 800, 500, PaddingType::REPEAT, 800 / 799.0f, 1, 0},  // -1 / 2 truncates to 0
      {798, 500, 800, 500, PaddingType::REPEAT, 1, 1, 0},             // refused: identity
      {0, 500, 0, 500, PaddingType::REPEAT, 1, 1, 0},
      {1000, 500, 800, 400, PaddingType::MIRROR, 0.8f, 0.8f, 0},
      {800, 400, 800, 400, PaddingType::MIRROR, 1, 1, 0},
      {800, 500, 1000, 500, PaddingType::MIRROR, 1, 1, 0},  // refused: identity
      {800, 500, 800, 501, PaddingType::MIRROR, 1, 1, 0},
      {1000, 500, 800, 400, PaddingType::NONE, 1, 1, 0},
      {1000, 500, 800, 400, static_cast<PaddingType>(7), 1, 1, 0},
  };
  for (const Case& c : cases) {
    // ExpectMat reports its own line for every case, so the trace is what tells which case failed.
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " type "
                                    << static_cast<int>(c.type));
    ExpectMat(ResolvePaddedTexCropMat(c.sw, c.sh, c.dw, c.dh, c.type), c.sx, c.sy, c.tx);
  }
  // The content's corners land on the content inside the padded texture.
  glm::vec4 right = ResolvePaddedTexCropMat(1000, 500, 800, 500, PaddingType::REPEAT) * glm::vec4(1, 1, 0, 1);
  // 0.8 * 1 + 0.1 = 0.9: the content spans columns 100 to 900 of the 1000 in the texture.
  EXPECT_NEAR(right.x, 0.9f, 1e-6);
  EXPECT_NEAR(right.y, 1.0f, 1e-6);
}

// Stitch modes and flow levels keep their numbers, whereas the flow types move to 4 and 5. Values
// beyond either end of a range, such as level -1, end the process instead of being passed on to
// the blender.
TEST(AlgoTypesTest, StitcherOptionsInBlenderTerms) {
  EXPECT_EQ(static_cast<int>(AlgoUtil::ConvertStitchModeOfDIS(static_cast<StitchModeOfDIS>(0))), 0);
  EXPECT_EQ(static_cast<int>(AlgoUtil::ConvertStitchModeOfDIS(static_cast<StitchModeOfDIS>(1))), 1);
  EXPECT_EQ(static_cast<int>(AlgoUtil::ConvertOptFlowType(OpticalFlowType::DYNAMICSTITCH)), 4);
  EXPECT_EQ(static_cast<int>(AlgoUtil::ConvertOptFlowType(OpticalFlowType::DISFLOW)), 5);
  for (int level : {0, 1, 2})
    EXPECT_EQ(static_cast<int>(AlgoUtil::ConvertSpeed(static_cast<OpticalFlowResolutionLevel>(level))), level);
  EXPECT_DEATH(AlgoUtil::ConvertStitchModeOfDIS(static_cast<StitchModeOfDIS>(2)), "StitchModeOfDIS not support 2");
  EXPECT_DEATH(AlgoUtil::ConvertOptFlowType(static_cast<OpticalFlowType>(3)), "OpticalFlowType not support 3");
  EXPECT_DEATH(AlgoUtil::ConvertSpeed(static_cast<OpticalFlowResolutionLevel>(-1)),
               "OpticalFlowResolutionLevel not support -1");
}

}  // namespace
}  // namespace kovrender
