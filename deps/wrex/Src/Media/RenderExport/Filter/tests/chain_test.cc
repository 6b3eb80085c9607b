/*
 * Runs the export filters as one linked chain: denoise, then the edge crop in the insert filter,
 * then the writer that encodes an mp4. The tests build the chain through Stages and call only its
 * head, so clip starts, units, clip ends, End and cancel reach the later filters by being passed
 * on. One test checks the written file by probing it and comparing its luma with the decoded
 * input; the other checks that a cancel spreads.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "block_denoise_filter.h"
#include "chain_test_support.h"
#include "ex_mat_color_type.h"
#include "fixture.h"
#include "media_write_filter.h"
#include "render_frame_insert_filter.h"
#include "writer_probe.h"

namespace wrex {
namespace {

double CentrePsnr(const AVFrame& big, int x0, int y0, const AVFrame& small) {
  double sum = 0;
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x) {
      const double d = double(big.data[0][(y + y0) * big.linesize[0] + x + x0]) - small.data[0][y * small.linesize[0] + x];
      sum += d * d;
    }
  // A mean squared error of 1 gives about 48.1 dB. An error of 0 would divide by zero, so it is
  // capped at 99.
  const double mse = sum / (double(small.width) * small.height);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct Stages {
  explicit Stages(const std::string& path) {
    auto option = std::make_shared<VideoEncodeOption>();
    option->codecId = AV_CODEC_ID_H264;
    option->videoFormat = AV_PIX_FMT_YUV420P;
    option->fileType = "mp4";
    option->width = 160;
    option->height = 96;
    option->bitrate = 2000000;
    option->fps = 30000.0 / 1001;
    option->x264EncodeOption = std::make_shared<X264EncodeOption>(X264EncodeOption{"veryfast", "main", "", 31});
    denoise = std::make_shared<BlockDenoiseFilter>(352, 288, 1);
    denoise->SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420, "BlockDenoiseFrameMapper"));
    insert = std::make_shared<RenderFrameInsertFilter>(false, 160, 96, 1);
    insert->SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420, "FrameInsertMapper"));
    // 352 - 96 - 96 = 160 and 288 - 96 - 96 = 96, which matches the encoder size above; change the
    // insets and the option together.
    insert->SetEdgeInfo(std::make_shared<EdgeInsets_s2<int>>(EdgeInsets_s2<int>{96, 96, 96, 96}));
    write = std::make_shared<MediaWriteFilter>(std::make_shared<MediaFrameWriter>(path, option, nullptr), 1);
    denoise->SetNextFiler(insert);
    insert->SetNextFiler(write);
  }
  std::shared_ptr<BlockDenoiseFilter> denoise;
  std::shared_ptr<RenderFrameInsertFilter> insert;
  std::shared_ptr<MediaWriteFilter> write;
};

// Decoded frames of the padded recording through denoise, the edge crop and the writer.
TEST(ExportChain, DenoiseCropWrite) {
  const auto padded = test::DecodeVideo(test::Fixtures().padded);
  ASSERT_EQ(padded.size(), 30u);
  fftest::TempDir dir;
  const std::string path = dir.Path("chain.mp4");
  Stages chain(path);
  auto data = std::make_shared<ClipBlockDenoiseData>();
  data->levelCurve = {{0, 1}};
  data->paramTable = {{1, 3, 400}};
  ASSERT_EQ(chain.denoise->SetClipBlockDenoiseData(0, data), kWrexNoError);
  ASSERT_EQ(chain.denoise->Start(), kWrexNoError);
  ASSERT_EQ(chain.denoise->FilterClipStart(0), kWrexNoError);
  for (const auto& f : padded) ASSERT_EQ(chain.denoise->Filter(test::MakeOutputUnit(f)), kWrexNoError);
  ASSERT_EQ(chain.denoise->FilterClipEnd(0), kWrexNoError);
  ASSERT_EQ(chain.denoise->End(), kWrexNoError);
  // Each filter keeps its own error, so all three are asked after End. The description is read
  // only when the expectation fails.
  for (auto error : {chain.denoise->Error(), chain.insert->Error(), chain.write->Error()})
    EXPECT_EQ(error, kWrexNoError) << error->description;

  auto stream = test::Probe({"-select_streams", "v:0", "-count_frames", "-show_streams"}, path)["streams"];
  ASSERT_EQ(stream.size(), 1u);
  EXPECT_EQ(stream[0]["width"], 160);
  EXPECT_EQ(stream[0]["height"], 96);
  EXPECT_EQ(stream[0]["nb_read_frames"], "30");
  EXPECT_TRUE(test::DecodesCleanly(path));
  const auto written = test::DecodeVideo(path);
  ASSERT_EQ(written.size(), 30u);
  double worst = 99;
  // Frames are paired by index, which the two counts of 30 allow. Offset 96, 96 skips the red
  // border, and the 35 dB floor tolerates a mean squared error of about 20.6.
  for (size_t i = 0; i < written.size(); ++i)
    worst = std::min(worst, CentrePsnr(*padded[i]->frame, 96, 96, *written[i]->frame));
  RecordProperty("worst_luma_psnr", std::to_string(worst));
  EXPECT_GE(worst, 35.0);
}

TEST(ExportChain, OneCancelReachesEveryFilter) {
  fftest::TempDir dir;
  Stages chain(dir.Path("cancel.mp4"));
  chain.denoise->FilterCancel();
  EXPECT_FALSE(chain.denoise->IsNotCancelled());
  EXPECT_FALSE(chain.insert->IsNotCancelled());
  EXPECT_FALSE(chain.write->IsNotCancelled());
}

}  // namespace
}  // namespace wrex
