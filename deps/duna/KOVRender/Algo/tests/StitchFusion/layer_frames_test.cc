// Frames of the video layer (pixel buffers) against the same pictures in
// software frames: the stitcher's maps and the fusion's factors agree.
#include <gtest/gtest.h>

#include <CoreVideo/CoreVideo.h>

#include <cstring>

#include "av_toolbox/frame_util.h"
#include "stitch_fusion.h"
#include "stitch_rig.h"

namespace kovrender {
namespace {

using namespace stitch_rig;

// The NV12 software frame's picture copied into a full-range bi-planar pixel buffer, wrapped as a layer frame.
std::shared_ptr<FrameTextureData> LayerFrameOf(const std::shared_ptr<FrameTextureData>& software) {
  std::vector<TextureData> entries;
  for (const TextureData& td : software->GetTextureDatas()) {
    const AVFrame* f = td.sample->GetFrame().get();
    CVPixelBufferRef buffer = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(nullptr, size_t(f->width), size_t(f->height),
                                  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, &buffer),
              kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    for (size_t p = 0; p < 2; ++p) {
      auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, p));
      const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buffer, p);
      const int rows = p == 0 ? f->height : f->height / 2;
      for (int y = 0; y < rows; ++y) std::memcpy(base + y * stride, f->data[p] + y * f->linesize[p], size_t(f->width));
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    auto frame = zor::RefCVPixelBufferToFrame(buffer);  // takes over our reference
    EXPECT_EQ(frame->format, AV_PIX_FMT_VIDEOTOOLBOX);
    auto sample = std::make_shared<zor::MediaSample>(frame);
    *sample->meta = *td.sample->meta;
    entries.push_back({nullptr, sample, 0});
  }
  return std::make_shared<FrameTextureData>(entries);
}

TEST(LayerFramesTest, PixelBufferFramesGiveTheMapsAndFactorsOfSoftwareFrames) {
  const Material& m = MaterialOf(Pattern::kNoise);
  for (bool split : {false, true}) {
    auto software = MakeFrame(m.fisheye, AV_PIX_FMT_NV12, 1, 0, split, AVCOL_RANGE_JPEG);
    auto layer = LayerFrameOf(software);
    DynamicStitcher::Result rs, rl;
    DynamicStitcher a(LensPairOffset(), kMapWidth, kMapHeight, kBlendAngle, 15), b(LensPairOffset(), kMapWidth,
                                                                                  kMapHeight, kBlendAngle, 15);
    a.SetStitchType(DynamicStitchType::VIDEO);
    b.SetStitchType(DynamicStitchType::VIDEO);
    ASSERT_TRUE(a.Process(software, TimeOf(0), rs));
    ASSERT_TRUE(b.Process(layer, TimeOf(0), rl));
    ASSERT_EQ(rs.uvMap->GetData().Size(), rl.uvMap->GetData().Size());
    EXPECT_EQ(std::memcmp(rs.uvMap->GetData().Data(), rl.uvMap->GetData().Data(), size_t(rs.uvMap->GetData().Size())),
              0)
        << "split " << split;
    EXPECT_EQ(std::memcmp(rs.alphaMap->GetData().Data(), rl.alphaMap->GetData().Data(),
                          size_t(rs.alphaMap->GetData().Size())),
              0);

    cv::Mat left, right;
    DynamicStitcher::StitchMapFromImageCPUData(rs.uvMap.get(), split, left, right);
    StitchFusion fs(15), fl(15);
    StitchFusion::Result qs, ql;
    ASSERT_TRUE(fs.Process(software, left, right, qs));
    ASSERT_TRUE(fl.Process(layer, left, right, ql));
    const cv::Mat s(qs.leftFusionMapData->GetHeight(), qs.leftFusionMapData->GetWidth(), CV_32FC4,
                    const_cast<uint8_t*>(qs.leftFusionMapData->GetData().Data()));
    const cv::Mat l(ql.leftFusionMapData->GetHeight(), ql.leftFusionMapData->GetWidth(), CV_32FC4,
                    const_cast<uint8_t*>(ql.leftFusionMapData->GetData().Data()));
    ASSERT_EQ(s.size(), l.size());
    // The pixel buffer's frame carries no range: the fusion takes the buffer type's (full), as the
    // software frame's, and its factors are the same (0 measured; read as limited range, 0.95 %).
    EXPECT_LT(cv::norm(s, l, cv::NORM_INF), 1e-3) << "split " << split;
  }
}

}  // namespace
}  // namespace kovrender
