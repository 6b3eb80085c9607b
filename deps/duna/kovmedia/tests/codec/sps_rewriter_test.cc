#include <gtest/gtest.h>

#include "codec/h264_metadata_bsf_filter.h"
#include "codec_fixtures.h"

namespace zor {
namespace {

TEST(H264MetadataBsfFilterTest, PassesThroughWhatItCannotRewrite) {
  test::Track t = test::ReadTrack(test::Fixtures().h264, AVMEDIA_TYPE_VIDEO);
  Extradata extradata(t.extradata.data(), int32_t(t.extradata.size()));
  EXPECT_FALSE(H264MetadataBsfFilter::ShouldFilter(nullptr, Extradata()));
  H264MetadataBsfFilter filter;
  Extradata out = filter.FilterExtradata(extradata);
  if (!filter.HasFilter()) EXPECT_EQ(out, extradata);
  for (const auto& p : t.packets) {
    if (!(p->flags & AV_PKT_FLAG_KEY) || !filter.HasFilter()) EXPECT_EQ(filter.Filter(p), p);
  }
  EXPECT_EQ(filter.Filter(nullptr), nullptr);
}

}  // namespace
}  // namespace zor
