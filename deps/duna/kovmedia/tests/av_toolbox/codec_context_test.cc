/*
 * Checks which codec each context factory picks, how it prepares the context, and what the deleter
 * releases. Plain lookups go by id or name and log a failure, while the hardware factories map a
 * codec id to a fixed codec name and fail silently. The last test relies on the link between the
 * two halves: the pixel format on a context tells the deleter what kind of record opaque holds.
 */
#include "av_toolbox/codec_context.h"

#include <gtest/gtest.h>

#include "test_sources.h"

namespace zor {
namespace {

// A null handle becomes "(null)", so a failed lookup shows up as a string mismatch instead of a
// crash, and the table below can expect it.
const char* CodecName(const std::shared_ptr<AVCodecContext>& ctx) { return ctx ? ctx->codec->name : "(null)"; }

TEST(CodecContextTest, LookupsByIdAndName) {
  test::LogCapture capture;
  auto dec = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
  auto enc = NewAVEncodeContextFromID(AV_CODEC_ID_AAC);
  auto named_dec = NewAVDecodeContextFromName("mjpeg", nullptr);
  auto named_enc = NewAVEncodeContextFromName("libx264");
  EXPECT_STREQ(CodecName(dec), "h264");
  EXPECT_STREQ(CodecName(enc), "aac");
  EXPECT_STREQ(CodecName(named_dec), "mjpeg");
  EXPECT_STREQ(CodecName(named_enc), "libx264");
  // The factories allocate the context but leave it closed, so a caller can still set fields
  // before avcodec_open2.
  EXPECT_FALSE(avcodec_is_open(dec.get()));
  EXPECT_EQ(dec->opaque, nullptr);

  // These expectations hold only when the linked FFmpeg has neither a VP9 codec nor h264_cuvid.
  EXPECT_EQ(NewAVDecodeContextFromID(AV_CODEC_ID_VP9), nullptr);
  EXPECT_EQ(NewAVEncodeContextFromID(AV_CODEC_ID_VP9), nullptr);
  EXPECT_EQ(NewAVDecodeContextFromName("h264_cuvid", nullptr), nullptr);
  EXPECT_EQ(NewAVEncodeContextFromName("nope"), nullptr);
  const std::string log = capture.Stop();
  EXPECT_NE(log.find("unable to find decoder ID:" + std::to_string(int(AV_CODEC_ID_VP9))), std::string::npos);
  EXPECT_NE(log.find("unable to find encoder, ID:" + std::to_string(int(AV_CODEC_ID_VP9))), std::string::npos);
  EXPECT_NE(log.find("unable to find decoder:h264_cuvid"), std::string::npos);
  EXPECT_NE(log.find("unable to find encoder name:nope"), std::string::npos);
}

TEST(CodecContextTest, HardwareFactoriesChooseByCodecIdOnly) {
  const HWVideoAccelType types[] = {HWVideoAccelType::kNone, HWVideoAccelType::kVideoToolbox,
                                    HWVideoAccelType::kCUVID, HWVideoAccelType::kQSV, HWVideoAccelType::kCUDA};
  for (HWVideoAccelType type : types) {
    // AAC has no hardware variant here, so neither the flags, the pointer nor the acceleration
    // type may change the result.
    for (bool flag : {false, true}) {
      auto dec = NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_AAC, !flag, flag, &flag, type);
      EXPECT_STREQ(CodecName(dec), "aac");
    }
    EXPECT_STREQ(CodecName(NewAVHwaccelEncodeContextFromID(AV_CODEC_ID_AAC, type)), "aac");
    // A new capture in each round covers just the two calls below; unlike the plain lookups above,
    // a codec id without a mapping must give null without logging.
    test::LogCapture capture;
    EXPECT_EQ(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_VP9, false, false, nullptr, type), nullptr);
    EXPECT_EQ(NewAVHwaccelEncodeContextFromID(AV_CODEC_ID_PRORES, type), nullptr);
    EXPECT_EQ(capture.Stop(), "");
  }
  struct Row {
    AVCodecID id;
    const char* decoder;
    const char* encoder;
  } rows[] = {
      {AV_CODEC_ID_H264, "h264_videotoolboxasync", "h264_videotoolbox"},
      {AV_CODEC_ID_HEVC, "hevc_videotoolboxasync", "hevc_videotoolbox"},
      {AV_CODEC_ID_MJPEG, "mjpeg_videotoolbox_decoder", "mjpeg_videotoolbox_encoder"},
      {AV_CODEC_ID_AAC, "aac", "aac"},
  };
  for (const auto& r : rows) {
    // The name mapping is checked apart from the factories because it must hold even where the
    // linked FFmpeg lacks the codec.
    EXPECT_STREQ(HwaccelDecoderName(r.id), r.decoder);
    EXPECT_STREQ(HwaccelEncoderName(r.id), r.encoder);
    // The codecs this build lacks give null handles, never another codec.
    const bool have_dec = avcodec_find_decoder_by_name(r.decoder) != nullptr;
    const bool have_enc = avcodec_find_encoder_by_name(r.encoder) != nullptr;
    EXPECT_STREQ(CodecName(NewAVHwaccelDecodeContextFromID(r.id, false, false, nullptr, HWVideoAccelType::kNone)),
                 have_dec ? r.decoder : "(null)");
    EXPECT_STREQ(CodecName(NewAVHwaccelEncodeContextFromID(r.id, HWVideoAccelType::kNone)),
                 have_enc ? r.encoder : "(null)");
  }
  // The stock decoders prepared for the VideoToolbox acceleration, or the asynchronous ones.
  for (AVCodecID id : {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC}) {
    // The third argument makes the choice: true gives the stock decoder with the VideoToolbox
    // setup, false the asynchronous decoder without it.
    auto stock = NewAVHwaccelDecodeContextFromID(id, false, true, nullptr, HWVideoAccelType::kNone);
    ASSERT_NE(stock, nullptr);
    EXPECT_STREQ(CodecName(stock), id == AV_CODEC_ID_H264 ? "h264" : "hevc");
    EXPECT_EQ(stock->pix_fmt, AV_PIX_FMT_VIDEOTOOLBOX);
    EXPECT_EQ(stock->get_format, &UseVideoToolboxPixelFormat);
    ASSERT_NE(stock->opaque, nullptr);
    // opaque is an untyped pointer, so this cast is valid only while the factory stores exactly
    // this record type there.
    const auto* options = static_cast<const VideoToolboxDecodeOptions*>(stock->opaque);
    EXPECT_EQ(options->cv_pix_width, 0);
    EXPECT_EQ(options->cv_pix_height, 0);
    EXPECT_FALSE(options->force_10bit_output_nv12);
    // This field starts at -1, unlike the zero and false defaults around it, so zero-filling the
    // record would not be equivalent.
    EXPECT_EQ(options->cm_video_format_description_create_from_extradata, -1);
    auto async = NewAVHwaccelDecodeContextFromID(id, false, false, nullptr, HWVideoAccelType::kNone);
    ASSERT_NE(async, nullptr);
    EXPECT_EQ(async->opaque, nullptr);
    EXPECT_NE(async->get_format, &UseVideoToolboxPixelFormat);
  }
}

TEST(CodecContextTest, DecoderDeleterFreesTheRecordItsPixelFormatNames) {
  // Leak-checked in the sanitizer build.
  auto vt = NewAVDecodeContextFromID(AV_CODEC_ID_HEVC);
  ASSERT_NE(vt, nullptr);
  // avcodec_free_context leaves opaque alone, so the custom deleter has to delete this record.
  vt->opaque = new VideoToolboxDecodeOptions;
  // The format must be set before the reset and must match the record, since the deleter goes by
  // it to find the type to delete.
  vt->pix_fmt = AV_PIX_FMT_VIDEOTOOLBOX;
  vt.reset();
  auto cuvid = NewAVDecodeContextFromID(AV_CODEC_ID_H264);
  auto* record = new CuvidDecodeOpaque;
  // The record holds its own buffer reference, which must be released along with it or the 16
  // bytes leak.
  record->buffer = av_buffer_alloc(16);
  cuvid->opaque = record;
  cuvid->pix_fmt = AV_PIX_FMT_CUDA;
  test::LogCapture capture;
  cuvid.reset();
  // The message shows that the CUDA format led to the CUVID branch; the VideoToolbox case above
  // has no such check and depends on the leak checker.
  EXPECT_NE(capture.Stop().find("unref cuvid decode opaque."), std::string::npos);
}

}  // namespace
}  // namespace zor
