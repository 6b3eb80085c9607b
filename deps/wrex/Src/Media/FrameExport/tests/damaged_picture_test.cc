// The cover of a recording whose media data holds a damaged stretch: the first picture is the first one that
// decodes, at its own time, and reading goes on past the damage to the end.
#include <gtest/gtest.h>

#include "damaged_fixtures.h"
#include "frame_exporter.h"

namespace wrex {
namespace {

using K = zor::OutputSettingKey;

TEST(FrameExporterDamagedTest, ReadsFromTheFirstPictureThatDecodesToTheEnd) {
  ASSERT_FALSE(test::DamagedRecordings().empty());
  for (const auto& r : test::DamagedRecordings()) {
    SCOPED_TRACE(r.codec + " damaged at the " + r.where);
    auto exporter = std::make_shared<FrameExporter>(std::vector<std::string>{r.path}, 0);
    exporter->SetConfigurationVideoDecodeSettingCallBack([](zor::OutputSettings& s) {
      s[K::kEnableVideoHwaccel] = false;
      s[K::kVideoThreads] = 0;
    });
    ASSERT_EQ(exporter->Prepare(), kWrexNoError);
    ASSERT_EQ(exporter->Seek(0, false), kWrexNoError);
    ASSERT_FALSE(r.videoMs.empty());
    std::vector<double> times;
    for (;;) {
      std::shared_ptr<FrameExporterSample> sample;
      const auto error = exporter->NextVideoFrame(sample);
      if (error) {
        EXPECT_EQ(error->code, -4001) << error->description;  // the end, nothing else
        break;
      }
      if (times.empty()) EXPECT_TRUE(sample->meta->isKeyFrame);
      times.push_back(sample->meta->srcTime);
    }
    // ffprobe's pictures from its first key picture on: the reader passes over what comes before a key packet.
    size_t first = 0;
    while (first < r.videoKey.size() && !r.videoKey[first]) ++first;
    ASSERT_EQ(times.size(), r.videoMs.size() - first);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], r.videoMs[first + i], 0.001) << "#" << i;
    exporter->Release();
  }
}

}  // namespace
}  // namespace wrex
