// Renders the first picture of one camera file through a prepared render
// model, offscreen on the caller's context, and writes it as an image file.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Torvik {
class AppContext;
}
namespace kovrender {
class Asset;
class RenderModel;
}  // namespace kovrender
namespace wrex {
struct FrameExporterSample;
struct FrameExporterSampleMeta;
}  // namespace wrex
namespace zor {
class MediaSample;
struct MediaSampleMeta;
}  // namespace zor

namespace repair {

class OffscreenProcess {
 public:
  // paths: the camera file, and a second file when the lenses come as two (UTF-8).
  OffscreenProcess(int width, int height, const std::vector<std::string>& paths, const std::string& outputPath,
                   const std::shared_ptr<kovrender::Asset>& asset);
  virtual ~OffscreenProcess();
  // On the context's thread.
  virtual void Process(Torvik::AppContext* context, const std::shared_ptr<kovrender::RenderModel>& model) = 0;
  // A plain recording's picture is drawn mirrored and in its pixels' shape as players show it;
  // otherwise (a camera's lens pictures) only turned, in its stored pixels.
  void SetPlainPicture(bool plain) { plainPicture_ = plain; }

 protected:
  int width_;
  int height_;
  std::vector<std::string> paths_;
  std::string outputPath_;
  std::shared_ptr<kovrender::Asset> asset_;
  bool plainPicture_ = false;
};

// A photo: written as JPEG, PNG or BMP by the output path's extension.
class ImageOffscreenProcess : public OffscreenProcess {
 public:
  using OffscreenProcess::OffscreenProcess;
  void Process(Torvik::AppContext* context, const std::shared_ptr<kovrender::RenderModel>& model) override;
};

// A recording: its first frame decoded in software, always written as JPEG.
class VideoOffscreenProcess : public OffscreenProcess {
 public:
  using OffscreenProcess::OffscreenProcess;
  void Process(Torvik::AppContext* context, const std::shared_ptr<kovrender::RenderModel>& model) override;
};

std::vector<std::shared_ptr<zor::MediaSample>> FrameExporterSampleToMediaSample(
    const std::shared_ptr<wrex::FrameExporterSample>& exporterSample);
std::shared_ptr<zor::MediaSampleMeta> FrameExporterSampleMetaToMediaSampleMeta(
    const wrex::FrameExporterSampleMeta& meta);

}  // namespace repair
