/*
 * Checks the Core ML grid sampling layer against the sampler it wraps, and the tensor layout
 * converter. A layer takes its settings from a parameter map, then outputShapesForInputShapes
 * stores the shapes of image, grid and output, and evaluateOnCPUWithInputs works from those stored
 * shapes, so the shape call has to come first and decides whether evaluation can succeed. The
 * converter tests move numbered planes into blocks of four channels and back, and check that
 * refused or empty conversions leave the destination as it was.
 */
#include <gtest/gtest.h>

#include <random>

#include "coreml_grid_sampler.h"
#include "tensor_format_convert.h"

namespace teko {
namespace {

using Shape = std::vector<int32_t>;

TEST(CoreMLGridSampler, ParametersAndTheirDefaults) {
  std::string error = "untouched";
  // With an empty parameter map the layer still builds its sampler. The biases 0 and 1 are those
  // of align-corners off, and the untouched error string shows that missing keys are not reported.
  CoreMLGridSampler plain({}, &error);
  EXPECT_EQ(error, "untouched");
  EXPECT_FALSE(plain.opType().has_value());
  ASSERT_NE(plain.gridSamplerImpl(), nullptr);
  EXPECT_EQ(plain.gridSamplerImpl()->interp_mode(), InterpMode::kBilinear);
  EXPECT_EQ(plain.gridSamplerImpl()->padding_mode(), PaddingMode::kZeros);
  EXPECT_EQ(plain.gridSamplerImpl()->size_bias(), 0.0f);
  EXPECT_EQ(plain.gridSamplerImpl()->center_bias(), 1.0f);
  EXPECT_EQ(plain.inputShape(), (Shape{1, 1, 1, 1}));
  EXPECT_EQ(plain.gridShape(), (Shape{1, 1, 1, 1}));
  EXPECT_EQ(plain.outputShape(), (Shape{1, 1, 1, 1}));
  EXPECT_TRUE(plain.setWeightData({{1, 2, 3}}, &error));
  EXPECT_TRUE(plain.encodeToCommandBuffer(nullptr, {}, {}, &error));

  // Numeric parameters arrive as doubles, even the flag and the two enum values: 1.0 selects
  // nearest, border and align-corners, the last seen through a size bias of 1.
  CoreMLGridSampler set({{"engineName", "cpu"}, {"align_corners", 1.0}, {"padding_mode", 1.0}, {"mode", 1.0}}, &error);
  EXPECT_EQ(set.opType(), std::optional<std::string>("cpu"));
  EXPECT_EQ(set.gridSamplerImpl()->interp_mode(), InterpMode::kNearest);
  EXPECT_EQ(set.gridSamplerImpl()->padding_mode(), PaddingMode::kBorder);
  EXPECT_EQ(set.gridSamplerImpl()->size_bias(), 1.0f);
}

TEST(CoreMLGridSampler, ShapesOfBothInputs) {
  CoreMLGridSampler layer({}, nullptr);
  // Core ML shapes have five dimensions here, and the stored ones drop the leading 1. The output
  // takes its 3 channels from the image and its 64 x 48 size from the grid, whose last dimension
  // holds the coordinate pair.
  const auto out = layer.outputShapesForInputShapes({{1, 1, 3, 100, 200}, {1, 1, 64, 48, 2}}, nullptr);
  EXPECT_EQ(out, (std::vector<std::vector<int64_t>>{{1, 1, 3, 64, 48}}));
  EXPECT_EQ(layer.inputShape(), (Shape{1, 3, 100, 200}));
  EXPECT_EQ(layer.gridShape(), (Shape{1, 64, 48, 2}));
  EXPECT_EQ(layer.outputShape(), (Shape{1, 3, 64, 48}));
}

// The layer's result against the sampler called on the planes directly.
TEST(CoreMLGridSampler, EvaluationEqualsTheSampler) {
  const int C = 5, H = 6, W = 7, Hout = 4, Wout = 9;
  MLMultiArray image({1, 1, C, H, W}), grid({1, 1, Hout, Wout, 2}), output({1, 1, C, Hout, Wout});
  std::mt19937 rng(5);
  // Grid values reach past -1 and 1, so some points fall outside the image and border padding
  // takes part in the comparison.
  std::uniform_real_distribution<float> value(0, 1), where(-1.1f, 1.1f);
  for (size_t i = 0; i < image.count(); ++i) image.dataPointer()[i] = value(rng);
  for (size_t i = 0; i < grid.count(); ++i) grid.dataPointer()[i] = where(rng);

  CoreMLGridSampler layer({{"align_corners", 1.0}, {"padding_mode", 1.0}}, nullptr);
  // Evaluation relies on the shapes stored by this call, so it has to precede
  // evaluateOnCPUWithInputs.
  ASSERT_EQ(layer.outputShapesForInputShapes({{1, 1, C, H, W}, {1, 1, Hout, Wout, 2}}, nullptr).size(), 1u);
  ASSERT_TRUE(layer.evaluateOnCPUWithInputs({&image, &grid}, {&output}, nullptr));

  GridSampler direct(InterpMode::kBilinear, PaddingMode::kBorder, true);
  std::vector<float> want(size_t(C * Hout * Wout));
  ASSERT_EQ(direct.Execute(image.dataPointer(), grid.dataPointer(), {1, C, H, W}, {1, Hout, Wout, 2},
                           {1, C, Hout, Wout}, want.data(), TensorFormat::kNCHW), 0);
  // Compared without tolerance: the layer has to hand the same data, shapes and modes to the
  // sampler, so all 5 * 4 * 9 = 180 floats must be equal.
  EXPECT_EQ(std::vector<float>(output.dataPointer(), output.dataPointer() + output.count()), want);

  // A blob smaller than the stored shapes is refused.
  MLMultiArray small({1, 1, C, Hout, Wout - 1});
  // The small blob holds 5 * 4 * 8 = 160 floats where the stored output shape needs 180.
  EXPECT_FALSE(layer.evaluateOnCPUWithInputs({&image, &grid}, {&small}, nullptr));
  EXPECT_FALSE(layer.evaluateOnCPUWithInputs({&image}, {&output}, nullptr));
}

TEST(CoreMLGridSampler, OtherRanksAndLargerBatchesAreRefused) {
  // In order: four dimensions instead of five, a batch of 2 in the second position, a grid with
  // six dimensions, and a missing grid shape.
  const std::vector<std::vector<int64_t>> refused[] = {
      {{1, 3, 100, 200}, {1, 64, 48, 2}},
      {{1, 2, 3, 10, 20}, {1, 2, 6, 4, 2}},
      {{1, 1, 3, 10, 20}, {1, 1, 6, 4, 2, 1}},
      {{1, 1, 3, 10, 20}},
  };
  // These blobs fit the usable shapes set further down, so a failed evaluation comes from the
  // refused shapes and not from the size of the data.
  MLMultiArray image({1, 1, 3, 10, 20}), grid({1, 1, 6, 4, 2}), output({1, 1, 3, 6, 4});
  for (const auto& shapes : refused) {
    CoreMLGridSampler layer({}, nullptr);
    EXPECT_TRUE(layer.outputShapesForInputShapes(shapes, nullptr).empty());
    EXPECT_FALSE(layer.evaluateOnCPUWithInputs({&image, &grid}, {&output}, nullptr));
    // Usable shapes make it usable again.
    ASSERT_EQ(layer.outputShapesForInputShapes({{1, 1, 3, 10, 20}, {1, 1, 6, 4, 2}}, nullptr).size(), 1u);
    EXPECT_TRUE(layer.evaluateOnCPUWithInputs({&image, &grid}, {&output}, nullptr));
  }
}

TEST(ConvertTensorFormat, PackAndUnpackFiveChannels) {
  const int C = 5, H = 2, W = 3, P = H * W;
  // Two batches of 5 channels with 6 pixels each give 60 floats, numbered from 1 so that a
  // misplaced value shows and no source value equals the zero padding.
  std::vector<float> planes(size_t(2 * C * P));
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = float(i + 1);
  // Five channels need two blocks of four, hence 2 * 2 * 6 * 4 = 96 floats. The -1 fill proves
  // that the three spare lanes are written as zeros.
  std::vector<float> packed(size_t(2 * 2 * P * 4), -1.0f);
  // The packed shape counts blocks in its second dimension and floats in its last: {2, 2, 2, 12}
  // for 5 channels and width 3.
  ASSERT_EQ(ConvertTensorFormat(planes.data(), packed.data(), TensorFormat::kNCHW, TensorFormat::kNC4HW4,
                                {2, C, H, W}, {2, 2, H, 4 * W}), 0);
  for (int n = 0; n < 2; ++n)
    for (int p = 0; p < P; ++p) {
      // Points at the four lanes of one pixel in the second block, where channel 4 sits in lane 0.
      // For n = 1, p = 2 the offset is (3 * 6 + 2) * 4 = 80, matched with planes[56].
      const float* last = &packed[size_t(((n * 2 + 1) * P + p) * 4)];
      EXPECT_EQ(last[0], planes[size_t((n * C + 4) * P + p)]);
      EXPECT_EQ(last[1], 0.0f);
      EXPECT_EQ(last[2], 0.0f);
      EXPECT_EQ(last[3], 0.0f);
      EXPECT_EQ(packed[size_t((n * 2 * P + p) * 4 + 2)], planes[size_t((n * C + 2) * P + p)]);
    }
  std::vector<float> back(planes.size(), -1.0f);
  // The channel count of 5 in the destination shape tells the converter to drop the padding lanes.
  ASSERT_EQ(ConvertTensorFormat(packed.data(), back.data(), TensorFormat::kNC4HW4, TensorFormat::kNCHW,
                                {2, 2, H, 4 * W}, {2, C, H, W}), 0);
  EXPECT_EQ(back, planes);

  std::vector<float> hwc(planes.size()), chw(planes.size());
  ASSERT_EQ(ConvertTensorFormat(planes.data(), hwc.data(), TensorFormat::kNCHW, TensorFormat::kNHWC, {2, C, H, W},
                                {2, H, W, C}), 0);
  // Batch 1, pixel 1, channel 3: index 30 + 5 + 3 = 38 interleaved, and (5 + 3) * 6 + 1 = 49 in
  // planes.
  EXPECT_EQ(hwc[size_t(P * C + 1 * C + 3)], planes[size_t((C + 3) * P + 1)]);
  ASSERT_EQ(ConvertTensorFormat(hwc.data(), chw.data(), TensorFormat::kNHWC, TensorFormat::kNCHW, {2, H, W, C},
                                {2, C, H, W}), 0);
  EXPECT_EQ(chw, planes);
}

TEST(ConvertTensorFormat, UnsupportedPairsAndEmptyShapesWriteNothing) {
  using F = TensorFormat;
  const std::vector<float> src(64, 1.0f);
  // An unsupported pair, which includes equal formats and an unknown value, gives 203. A zero or
  // negative dimension of a supported pair is an empty job and gives 0, and a shape of rank 3
  // gives -1.
  const struct {
    F from, to;
    Shape shape;
    int result;
  } cases[] = {
      {F::kNHWC, F::kNC4HW4, {1, 2, 2, 4}, 203}, {F::kNC4HW4, F::kNHWC, {1, 1, 2, 8}, 203},
      {F::kNCHW, F::kNCHW, {1, 2, 2, 2}, 203},   {F::kNC4HW4, F::kNC4HW4, {1, 1, 2, 8}, 203},
      {F(7), F::kNCHW, {1, 2, 2, 2}, 203},       {F::kNCHW, F::kNHWC, {0, 2, 2, 2}, 0},
      {F::kNCHW, F::kNC4HW4, {1, 0, 2, 2}, 0},   {F::kNHWC, F::kNCHW, {1, 2, -2, 2}, 0},
      {F::kNCHW, F::kNHWC, {1, 2, 2}, -1},
  };
  for (const auto& c : cases) {
    std::vector<float> dst(64, -3.0f);
    EXPECT_EQ(ConvertTensorFormat(src.data(), dst.data(), c.from, c.to, c.shape, c.shape), c.result)
        << int(c.from) << "->" << int(c.to);
    // The -3 fill must survive in every case, also where the result is 0.
    EXPECT_EQ(dst, std::vector<float>(64, -3.0f)) << int(c.from) << "->" << int(c.to);
  }
}

}  // namespace
}  // namespace teko
