/*
 * Turns a photo, or the first frame of a recording, into a picture file. Each Process feeds
 * decoded samples to an OffscreenRender built around the caller's model, reads the result back as
 * RGBA and passes it to an stb encoder. The photo path goes through WriteImage, which picks the
 * encoder by extension, while the video path calls WriteImageFile directly. Both finish with a
 * side file that is renamed into place. Process returns nothing, so the output file itself is the
 * only sign of success a caller gets.
 */
#include "module/thumbail/offscreen_process.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include <stb/stb_image_write.h>

#include "asset/video_sample_group.h"
#include "av_toolbox/frame_util.h"
#include "codec/output_setting_key.h"
#include "color_format.h"
#include "frame_exporter.h"
#include "frame_exporter_sample.h"
#include "image_asset.h"
#include "image_asset_source.h"
#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "offscreen_render.h"
#include "sequence_source.h"
#include "texture_util.h"
#include "video_asset.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace repair {

namespace {

constexpr uint32_t kVideoParseOption = 0x1031D;

// An image file being written; a write that failed (a full disk) is remembered.
struct ImageFile {
  FILE* file = nullptr;
  bool failed = false;
};

// stb hands over the encoded picture in pieces and its callback cannot return an error. The first
// short write therefore sets a flag that WriteImageFile reads later, and the pieces after it are
// skipped.
void WriteToFile(void* context, void* data, int size) {
  auto* out = static_cast<ImageFile*>(context);
  if (!out->failed && std::fwrite(data, 1, static_cast<size_t>(size), out->file) != static_cast<size_t>(size))
    out->failed = true;
}

// The C file functions take names in the system's 8-bit encoding, while the paths here are UTF-8.
std::string LocalPath(const std::string& utf8) { return QFile::encodeName(QString::fromStdString(utf8)).toStdString(); }

// Null when the frame cannot be allocated; both callers test for it before rendering.
std::shared_ptr<zor::MediaSample> NewRgbaSample(int width, int height) {
  std::shared_ptr<AVFrame> frame = zor::NewAVFrame(width, height, AV_PIX_FMT_RGBA, 1);
  return frame ? std::make_shared<zor::MediaSample>(frame) : nullptr;
}

// Writes the image that `encode` makes beside the file and puts it in place once whole, so the
// file's name never shows a cut picture; an image not written whole leaves no file.
void WriteImageFile(const std::string& outputPath, const std::function<int(stbi_write_func*, void*)>& encode) {
  const std::string path = LocalPath(outputPath);
  const std::string part = path + ".part";
  ImageFile out;
  out.file = std::fopen(part.c_str(), "wb");
  // Nothing has been created yet, so there is nothing to remove, and a picture already at the path
  // stays.
  if (!out.file) return;
  const bool encoded = encode(WriteToFile, &out) != 0;
  // fclose flushes what is still buffered, so a full disk may show only here. Its result counts as
  // much as the encoder's, and it must come before the rename.
  const bool closed = std::fclose(out.file) == 0;
  if (encoded && closed && !out.failed && std::rename(part.c_str(), path.c_str()) == 0) return;
  LOG(3) << "cannot write the image " << outputPath << ": " << std::strerror(errno);
  std::remove(part.c_str());
}

// The format follows the extension; other extensions write nothing.
void WriteImage(const std::string& outputPath, const AVFrame& frame, int width, int height) {
  // The suffix is what follows the last dot, so "a.b.png" gives "png". It is compared exactly,
  // without folding case.
  const QString ext = QFileInfo(QString::fromStdString(outputPath)).suffix();
  const bool jpeg = ext == "jpg" || ext == "JPG" || ext == "jpeg" || ext == "JPEG";
  const bool png = ext == "png" || ext == "PNG";
  const bool bmp = ext == "bmp" || ext == "BMP";
  if (!jpeg && !png && !bmp) return;
  WriteImageFile(outputPath, [&](stbi_write_func* write, void* context) {
    // Only the PNG writer takes a row stride. The JPEG and BMP writers read rows of width * 4
    // bytes back to back, 2880 bytes for a width of 720, so the frame passed in must have no
    // padding between rows.
    if (jpeg) return stbi_write_jpg_to_func(write, context, width, height, 4, frame.data[0], 100);
    if (png) return stbi_write_png_to_func(write, context, width, height, 4, frame.data[0], frame.linesize[0]);
    return stbi_write_bmp_to_func(write, context, width, height, 4, frame.data[0]);
  });
}

// Pictures of a pixel format no texture takes would render black (8-bit 4:2:2 and 4:4:4
// of video range, grey, planar RGB): they become full-range YUV, 8-bit 4:2:2 and 4:4:4
// keeping their planes' size, the rest 4:4:4 (10-bit of video range when deeper than 8).
std::shared_ptr<AVFrame> RenderableFrame(const std::shared_ptr<AVFrame>& frame) {
  // A format that maps to a colour format is passed through as the same frame, without a copy.
  // Null comes back as null.
  if (!frame || kovrender::MakeColorFormat(frame->format, frame->color_range, true)) return frame;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // A hardware frame has no planes in main memory for swscale to read, so it is returned as it is,
  // like an unknown format or an empty picture.
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || frame->width < 1 || frame->height < 1) return frame;
  const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // The first component's depth decides: 8-bit grey goes to YUVJ444P, 10-bit grey to YUV444P10LE.
  const bool deep = desc->comp[0].depth > 8;
  AVPixelFormat to = deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUVJ444P;
  if (frame->format == AV_PIX_FMT_YUV422P) to = AV_PIX_FMT_YUVJ422P;
  // Input and output have the same size, so only the pixel format changes, apart from resampling
  // the chroma planes.
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, to, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws) return frame;
  // The source's range as the frame tags it (swscale reads grey as full range); RGB becomes BT.709.
  int *inverse, *table, srcFull, dstFull, brightness, contrast, saturation;
  // A negative result means swscale has no colour details for this pair of formats; the conversion
  // then runs with its defaults.
  if (sws_getColorspaceDetails(sws, &inverse, &srcFull, &table, &dstFull, &brightness, &contrast, &saturation) >= 0) {
    // An untagged frame keeps the range swscale assumed, and RGB ignores the tag.
    if (!rgb && frame->color_range != AVCOL_RANGE_UNSPECIFIED) srcFull = frame->color_range == AVCOL_RANGE_JPEG;
    const int* out = rgb ? sws_getCoefficients(SWS_CS_ITU709) : table;
    // The output range is full for 8-bit and video range for 10-bit. It must agree with the
    // color_range set on the converted frame below, or the renderer would stretch or flatten the
    // contrast.
    sws_setColorspaceDetails(sws, inverse, srcFull, out, !deep, brightness, contrast, saturation);
  }
  std::shared_ptr<AVFrame> converted = zor::NewAVFrame(frame->width, frame->height, to, 32);
  const bool done = converted && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, converted->data,
                                           converted->linesize) > 0;
  sws_freeContext(sws);
  // On failure the caller gets the original frame rather than null.
  if (!done) return frame;
  // This copies the source's range and colour space too, so the two corrections below must come
  // after it.
  av_frame_copy_props(converted.get(), frame.get());
  converted->color_range = deep ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
  if (rgb) converted->colorspace = AVCOL_SPC_BT709;
  return converted;
}

}  // namespace

OffscreenProcess::OffscreenProcess(int width, int height, const std::vector<std::string>& paths,
                                   const std::string& outputPath, const std::shared_ptr<kovrender::Asset>& asset)
    : width_(width), height_(height), paths_(paths), outputPath_(outputPath), asset_(asset) {}

OffscreenProcess::~OffscreenProcess() = default;

void ImageOffscreenProcess::Process(Torvik::AppContext* context, const std::shared_ptr<kovrender::RenderModel>& model) {
  // An asset of our own: the entry's asset belongs to the GUI thread.
  if (paths_.empty()) return;
  auto image = std::make_shared<kovrender::ImageAsset>(paths_.front(), MetaDataHelper::kNoNetworkId);
  if (!image->Parse(MetaDataHelper::kParseOption)) {
    LOG(3) << "asset is invalid!!!";
    return;
  }
  kovrender::ImageAssetSource source(image);
  source.appContext_ = context;
  source.Init();
  kovrender::OffscreenRender render(width_, height_, true);
  render.SetRootRenderModel(model);
  render.Init(context, nullptr);
  source.Update();
  render.UpdateFrameGroup(source.GetPresentingFrameGroup());
  std::shared_ptr<zor::MediaSample> sample = NewRgbaSample(render.GetOutWidth(), render.GetOutHeight());
  if (!sample) return;
  const auto start = std::chrono::steady_clock::now();
  // All ten passes draw into the same sample, and the file gets what the last one left there.
  for (int i = 0; i < 10; ++i) render.RenderToSample(sample, {});
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // Prints the average milliseconds per pass, cut to whole milliseconds before the division by
  // ten: 25400 us becomes 25, then 2.5.
  std::cout << "RenderToRGBAImage " << static_cast<int64_t>(us.count()) / 1000 / 10.0 << std::endl;
  WriteImage(outputPath_, *sample->GetFrame(), width_, height_);
  // No Deinit: the render model releases its objects when it is dropped on this thread.
}

void VideoOffscreenProcess::Process(Torvik::AppContext* context, const std::shared_ptr<kovrender::RenderModel>& model) {
  if (paths_.empty()) return;
  kovrender::VideoAsset asset(paths_.front(), MetaDataHelper::kNoNetworkId);
  // The asset only decides whether to go on; the picture itself comes from the exporter below.
  if (!asset.Parse(kVideoParseOption)) {
    LOG(3) << "asset is invalid!!!";
    return;
  }
  if (!model) {
    LOG(3) << "render model is invalid!!!";
    return;
  }
  kovrender::OffscreenRender render(width_, height_, true);
  render.SetRootRenderModel(model);
  render.Init(context, nullptr);
  // JPEG has no alpha, so whatever the model leaves uncovered appears as this black.
  render.SetClearColor(glm::vec4(0, 0, 0, 1));
  auto source = std::make_shared<kovrender::SequenceSource>(false);
  source->appContext_ = context;
  source->Init();

  auto exporter = std::make_shared<wrex::FrameExporter>(paths_, 0);
  exporter->SetConfigurationVideoDecodeSettingCallBack([](zor::OutputSettings& settings) {
    // Decoding stays in software so that the frames lie in main memory, where RenderableFrame can
    // convert them.
    settings[zor::OutputSettingKey::kCopyVideoHwaccel] = false;
    settings[zor::OutputSettingKey::kVideoThreads] = 0;
    settings[zor::OutputSettingKey::kEnableVideoHwaccel] = false;
    // 10-bit pictures as the export reads them: NV12, BT.2020 turned BT.709.
    settings[zor::OutputSettingKey::kForce10bitVideoOutputNV12] = true;
  });
  if (exporter->Prepare() != wrex::kWrexNoError) {
    LOG(3) << "failed to prepare frame extractor~";
    exporter->Release();
    render.Deinit();
    return;
  }
  std::shared_ptr<wrex::FrameExporterSample> first;
  if (exporter->Seek(0, false) != wrex::kWrexNoError || exporter->NextVideoFrame(first) != wrex::kWrexNoError ||
      !first) {
    exporter->Release();
    render.Deinit();
    return;
  }
  // The exporter is no longer needed: `first` shares ownership of its frames and keeps them alive
  // through the render.
  exporter->Release();
  exporter.reset();
  const int limit = context->gfx()->QueryGPULimit(Torvik::GPUCapability::MaxTextureSize);
  // Conversion comes first, so the size limit is applied to the frame that will really be
  // uploaded.
  for (std::shared_ptr<AVFrame>& frame : first->frames) frame = kovrender::FitTextureLimit(RenderableFrame(frame), limit);
  // The rotation is kept in both cases. This has to happen before the samples are built below,
  // because they take copies of these values.
  if (first->meta && !plainPicture_) {
    first->meta->mirrored = false;
    first->meta->pixelAspect = 1.0;
  }

  auto group = std::make_shared<zor::VideoSampleGroup>();
  group->mainSamples = FrameExporterSampleToMediaSample(first);
  source->PutSample(group);
  source->PrepareAndCheckUpdate(nullptr);
  source->Update();
  render.UpdateFrameGroup(source->GetPresentingFrameGroup());
  std::shared_ptr<zor::MediaSample> sample = NewRgbaSample(width_, height_);
  if (sample) {
    render.RenderToSample(sample, {});
    const uint8_t* pixels = sample->GetFrame()->data[0];
    // Inside the lambda `context` is the ImageFile being written, not the GL context of the outer
    // function.
    WriteImageFile(outputPath_, [&](stbi_write_func* write, void* context) {
      return stbi_write_jpg_to_func(write, context, width_, height_, 4, pixels, 100);
    });
  }
  render.Deinit();
}

// Makes one sample per frame, in the same order. Each gets its own copy of the metadata, so
// changing one sample's meta leaves the others alone; without metadata the sample keeps its
// default. A null argument fails the CHECK.
std::vector<std::shared_ptr<zor::MediaSample>> FrameExporterSampleToMediaSample(
    const std::shared_ptr<wrex::FrameExporterSample>& exporterSample) {
  CHECK(exporterSample != nullptr) << " exporterSample null";
  std::vector<std::shared_ptr<zor::MediaSample>> samples;
  for (const std::shared_ptr<AVFrame>& frame : exporterSample->frames) {
    auto sample = std::make_shared<zor::MediaSample>(frame);
    if (exporterSample->meta) sample->meta = FrameExporterSampleMetaToMediaSampleMeta(*exporterSample->meta);
    samples.push_back(sample);
  }
  return samples;
}

std::shared_ptr<zor::MediaSampleMeta> FrameExporterSampleMetaToMediaSampleMeta(
    const wrex::FrameExporterSampleMeta& meta) {
  auto out = std::make_shared<zor::MediaSampleMeta>();
  out->srcTimeMs = meta.srcTime;
  out->mediaTimeMs = meta.mediaTime;
  out->rotation = meta.rotate;
  out->mirrored = meta.mirrored;
  out->pixelAspect = meta.pixelAspect;
  out->srcIdxTimed = meta.srcIdxTimed;
  // Any turn other than zero is logged, and so is NaN, which compares unequal to everything. The
  // value is copied either way.
  if (meta.rotate != 0.0 || meta.rotate != meta.rotate) LOG(2) << "media sample meta rotate " << meta.rotate;
  return out;
}

}  // namespace repair
