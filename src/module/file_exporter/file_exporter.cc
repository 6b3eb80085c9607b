#include "module/file_exporter/file_exporter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include "Core/OffscreenEnv.h"
#include "asset/shown_shape.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/kov_packet.h"
#include "codec/hardware_decode.h"
#include "llog.h"
#include "model/meta_data/meta_data_helper.h"
#include "module/fov_table/fov_table.h"
#include "offscreen_render.h"
#include "plane_render_model.h"
#include "render_notifier.h"
#include "sphere_render_model.h"
#include "util/frame_ratio.h"
#include "module/render/render_model/render_model_helper.h"
#include "trailer/file_source.h"
#include "trailer/io_tool.h"
#include "util/path_util.h"
#include "util/raii_helper.h"
#include "util/useful_tool.h"
#include "video_asset.h"
#include "video_io/video_file_reader.h"

namespace repair {

namespace {

// A frame whose sampled luma spans at most this many levels is one flat colour.
constexpr int kFlatSpread = 2;
// A source frame spanning at least this many levels shows a picture; between
// the two bounds nothing is concluded.
constexpr int kPictureSpread = 16;
// Source frames looked at, spread evenly over each file.
constexpr int kSourceSamples = 8;

int Grid(int size) { return std::max(1, size / 256); }

// A lens pair in the camera's order, the file of lens 00 first, whichever file the pair was added by.
// The lens mark is in the file name (a renamed copy may keep it); a name with both marks says nothing.
std::vector<std::shared_ptr<RepairFileInfo>> InLensOrder(std::vector<std::shared_ptr<RepairFileInfo>> infos) {
  auto lens10 = [](const std::shared_ptr<RepairFileInfo>& info) {
    return info && PathUtil::Is10File(info->GetFileName()) && !PathUtil::Is00File(info->GetFileName());
  };
  auto lens00 = [](const std::shared_ptr<RepairFileInfo>& info) {
    return info && PathUtil::Is00File(info->GetFileName()) && !PathUtil::Is10File(info->GetFileName());
  };
  if (infos.size() == 2 && lens10(infos[0]) && lens00(infos[1])) std::swap(infos[0], infos[1]);
  return infos;
}

std::mutex g_frame_observer_mutex;
std::function<void(const wrex::RenderExporter2&)> g_frame_observer;

// Set once the reaper is gone at exit; later engines are freed where they are released.
std::atomic<bool> g_reaper_gone{false};

// Frees released engines on threads of their own; joined at exit.
class EngineReaper {
 public:
  ~EngineReaper() {
    g_reaper_gone = true;
    std::vector<Entry> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(entries_);
    }
    for (Entry& e : all) e.thread.join();
  }
  void Add(std::shared_ptr<wrex::RenderExporter2> engine) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([engine = std::move(engine), done]() mutable {
      engine.reset();
      *done = true;
    });
    std::vector<Entry> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (*it->done) {
          ended.push_back(std::move(*it));
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
      entries_.push_back({std::move(thread), done});
    }
    for (Entry& e : ended) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

EngineReaper& Reaper() {
  static EngineReaper reaper;
  return reaper;
}

}  // namespace

void FileExporter::SetRenderFrameObserver(std::function<void(const wrex::RenderExporter2&)> observer) {
  std::lock_guard<std::mutex> lock(g_frame_observer_mutex);
  g_frame_observer = std::move(observer);
}

FileExporter::FileExporter(std::shared_ptr<BaseRepairUnit> unit, ImageAcceleration acceleration)
    : acceleration_(acceleration) {
  CHECK(unit != nullptr);
  unit_ = std::move(unit);
  infos_ = InLensOrder(unit_->GetAllRepairInfos());
  refer_meta_ = unit_->GetValidReferMeta();
  CreateAllMetaData();
  InitRenderModelType();
  InitExportResolution();
}

FileExporter::~FileExporter() {
  std::shared_ptr<wrex::RenderExporter2> engine;
  {
    std::lock_guard<std::mutex> lock(engine_mutex_);
    engine = std::move(engine_);
  }
  if (!engine) return;
  // Stops the engine's own thread, the last one that reports to this exporter.
  engine->Release();
  // A cancelled export's readers, decoders and stitchers take a while to free
  // (a stitch in progress ends first): the run's end does not wait for them.
  if (code_ == CancelExport && !g_reaper_gone) Reaper().Add(std::move(engine));
}

// Two lenses in two files need both files; otherwise the plain plane.
kovrender::RenderModelType FileExporter::ResolveRenderModelType() const {
  const kovrender::RenderModelType refer = RenderModelHelper::ResolveRenderModelType(refer_meta_, true);
  // The repaired file's own trailer (the damaged take's, where the repair kept it) holds the lens offset
  // its pictures were taken with: it stands where it is of the reference's camera and renders alike.
  const auto& own = lens_meta_;
  if (!own || !refer_meta_ || own->GetCamType() == nullptr || own->GetCamType() != refer_meta_->GetCamType() ||
      own->GetRenderOffset().isEmpty() || own->GetRenderOffset() == refer_meta_->GetRenderOffset())
    return refer;
  const kovrender::RenderModelType mine = RenderModelHelper::ResolveRenderModelType(own, true);
  if (mine.GetType() != refer.GetType() || mine.GetImageLayout() != refer.GetImageLayout()) return refer;
  LOG(1) << "the export takes the lens offset of the repaired file " << own->GetFilePath().toStdString();
  return mine;
}

void FileExporter::InitRenderModelType() {
  kovrender::RenderModelType type = ResolveRenderModelType();
  if (type.GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES && GetRepairedFiles().size() != 2)
    type = kovrender::RenderModelType(kovrender::RenderModelType::PLANE);
  render_model_type_ = type;
}

void FileExporter::CreateAllMetaData() {
  for (const auto& info : infos_) {
    if (!info) continue;
    auto meta = MetaDataHelper::CreateMetaData(info->GetOutputFile());
    if (!meta) continue;
    repaired_metas_.push_back(meta);
    if (!lens_meta_ && refer_meta_ && info->GetRepairReferMeta() == refer_meta_) lens_meta_ = meta;
  }
}

void FileExporter::InitExportResolution() {
  const Resolution size = MetaDataHelper::GetDefaultExportResolution(refer_meta_);
  export_width_ = size.width;
  export_height_ = size.height;
  if (ResolveRenderModelType().GetImageLayout() == kovrender::ImageLayout::RESPECTIVE_2_IMAGES &&
      GetRepairedFiles().size() != 2 && !repaired_metas_.empty()) {
    export_width_ = repaired_metas_.front()->GetWidth();
    export_height_ = repaired_metas_.front()->GetHeight();
  }
  // The plane draws the picture as shown, into a frame of the shown shape.
  if (render_model_type_.GetType() == kovrender::RenderModelType::PLANE && !repaired_metas_.empty()) {
    const Resolution shown = ShownSize(PathUtil::ToStdString(repaired_metas_.front()->GetFilePath()), export_width_,
                                       export_height_);
    export_width_ = shown.width;
    export_height_ = shown.height;
  }
}

Resolution FileExporter::ShownSize(const std::string& path, int32_t width, int32_t height) {
  const zor::ShownShape shape = zor::PictureShownShape(path, width, height);
  const auto even = [](double v) { return std::max<int32_t>(2, static_cast<int32_t>(std::lround(v / 2)) * 2); };
  // A side the pixels' shape left as it is keeps its count.
  const auto side = [&](double v, int32_t given) { return v == double(given) ? given : even(v); };
  return shape.turned ? Resolution{side(shape.width, height), side(shape.height, width), true}
                      : Resolution{side(shape.width, width), side(shape.height, height), false};
}

std::vector<std::string> FileExporter::GetRepairedFiles() const {
  std::vector<std::string> files;
  for (const auto& info : infos_)
    if (info && !info->GetOutputFile().isEmpty()) files.push_back(PathUtil::ToStdString(info->GetOutputFile()));
  return files;
}

std::vector<int64_t> FileExporter::GetPartSize(const std::vector<std::string>& paths) {
  std::vector<int64_t> sizes;
  for (const std::string& path : paths) {
    extra_info::FileSource source(path);
    extra_info::IOTool tool(&source);
    int64_t size = 0;
    if (source.GetSize(&size) != 0 || size < 0) {
      sizes.push_back(0);
      continue;
    }
    // A trailer that cannot be read leaves the whole file as media.
    const int64_t trailer = tool.ReadHeader() == 0 ? static_cast<int64_t>(tool.TotalSize()) : 0;
    sizes.push_back(trailer > 0 && trailer <= size ? size - trailer : size);
  }
  return sizes;
}

double FileExporter::MapProgress(double fraction, bool lowSkipped) { return lowSkipped ? fraction * 0.8 : fraction; }

int32_t FileExporter::LowExportBitRate(double frameRate) {
  return static_cast<int32_t>(frameRate * (kLowExportWidth * kLowExportHeight) / 62208000 * 9.375 * 1000 * 1000);
}

bool FileExporter::HardwareFirst(int32_t width, int32_t height, ImageAcceleration acceleration) {
  // Without hardware behind the platform decoder its frames only cost copies and GL draws.
  return width <= 4096 && height <= 4096 && acceleration == ImageAcceleration::Auto &&
         zor::PlatformDecodesVideoInHardware();
}

int32_t FileExporter::VideoBitRate() const {
  int64_t sum = 0;
  for (const auto& info : infos_) {
    if (!info || info->GetOutputFile().isEmpty()) continue;
    kovrender::VideoAsset asset(PathUtil::ToStdString(info->GetOutputFile()), MetaDataHelper::kNoNetworkId);
    if (asset.Parse(MetaDataHelper::kParseOption)) sum = static_cast<int64_t>(sum + asset.VideoBitrate());
  }
  if (sum == 0 && refer_meta_) sum = static_cast<int64_t>(refer_meta_->GetBitRate());
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

std::future<void> FileExporter::Export(const ExportParam& param) {
  param_ = param;
  return std::async(std::launch::async, [this] { Process(); });
}

void FileExporter::Cancel() {
  std::lock_guard<std::mutex> lock(engine_mutex_);
  // Once is enough: an engine made later gets the cancel from RunPass.
  if (cancelled_.exchange(true)) return;
  if (engine_) engine_->Cancel();
}

void FileExporter::WaitFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return finished_.load(); });
}

void FileExporter::OnEngineEnd(ReturnCode code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    finished_ = true;
  }
  cond_.notify_one();
}

void FileExporter::OnEngineFailure(const wrex::FError& error) {
  LOG(3) << "wrex error, code : " << error.code << ", domain : " << error.domain << ", desc : " << error.description;
  no_space_ = zor::IsNoSpaceError(error.code);
  OnEngineEnd(ExportFailed);
}

void FileExporter::OnEngineProgress(double fraction) {
  if (param_.progressCallback) param_.progressCallback(MapProgress(fraction, low_skipped_));
}

FileExporter::Pass FileExporter::FullPass() const {
  Pass pass;
  pass.outputPath = PathUtil::ToStdString(unit_->GetOutputFile());
  pass.width = export_width_;
  pass.height = export_height_;
  pass.videoBitRate = VideoBitRate();
  pass.softwareDecoding = !hardware_;
  // A copy only from 1921 pixels up; a smaller export serves in its place.
  if (!param_.lowExportPath.isEmpty() && std::max(export_width_, export_height_) > 1920) {
    pass.lowOutputPath = PathUtil::ToStdString(param_.lowExportPath);
    pass.lowVideoBitRate = LowExportBitRate(refer_meta_->GetFrameRate());
  }
  return pass;
}

int FileExporter::DetectPreferFormat(const std::vector<int>& candidates) const {
  Torvik::OffscreenEnv env(false, nullptr, false);
  if (!env.appContext()->gfx()->IsValid()) {
    LOG(3) << "no OpenGL context for the export's renderer";
    return -1;
  }
  kovrender::OffscreenRender render(export_width_, export_height_, true);
  render.Init(env.appContext(), nullptr);
  const int format = render.ResolvePixelFormat(candidates);
  render.Deinit();
  return format;
}

int FileExporter::LumaSpread(const AVFrame& frame) {
  switch (frame.format) {
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_NV21:
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_GRAY8: break;
    default: return -1;
  }
  if (!frame.data[0] || frame.width <= 0 || frame.height <= 0) return -1;
  const int stepX = Grid(frame.width), stepY = Grid(frame.height);
  int lo = 255, hi = 0;
  for (int y = stepY / 2; y < frame.height; y += stepY) {
    const uint8_t* row = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    for (int x = stepX / 2; x < frame.width; x += stepX) {
      lo = std::min<int>(lo, row[x]);
      hi = std::max<int>(hi, row[x]);
    }
  }
  return std::max(0, hi - lo);
}

double FileExporter::SourcePictureShare(const std::vector<std::string>& paths) {
  int read = 0, pictured = 0;
  for (const std::string& path : paths) {
    zor::VideoFileReader reader;
    if (!reader.Open(path) || reader.FrameRate() <= 0) continue;
    const double durationMs = static_cast<double>(reader.FrameCount()) * 1000 / reader.FrameRate();
    for (int i = 0; i < kSourceSamples; i++) {
      cv::Mat bgr;
      if (!reader.SeekMs(durationMs * i / kSourceSamples) || !reader.Read(bgr) || bgr.empty() ||
          bgr.type() != CV_8UC3)
        continue;
      const int stepX = Grid(bgr.cols), stepY = Grid(bgr.rows);
      int lo = 255, hi = 0;
      for (int y = stepY / 2; y < bgr.rows; y += stepY) {
        const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
        for (int x = stepX / 2; x < bgr.cols; x += stepX) {
          const cv::Vec3b& p = row[x];
          const int luma = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
          lo = std::min(lo, luma);
          hi = std::max(hi, luma);
        }
      }
      read++;
      if (hi - lo >= kPictureSpread) pictured++;
    }
  }
  return read > 0 ? static_cast<double>(pictured) / read : 0;
}

bool FileExporter::ExportIsFlat(int64_t written, int64_t pictured, double sourceShare) {
  return written > 0 && sourceShare > 0 && static_cast<double>(pictured) < static_cast<double>(written) * sourceShare / 2;
}

std::string FileExporter::TempOutputPath(const std::string& path) {
  const std::filesystem::path final(path);
  return (final.parent_path() / ("." + final.filename().string() + ".part")).string();
}

double FileExporter::VideoEndMs(const std::string& path) {
  zor::Demuxer demuxer(path, 0);
  // The index's timestamps only: no picture is decoded to open the file.
  demuxer.set_fast_parse(true);
  if (demuxer.Open(nullptr, nullptr) != 0) return 0;
  AVStream* st = demuxer.video_stream();
  if (!st || st->time_base.num <= 0 || st->time_base.den <= 0) return 0;
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  // The last group of pictures holds the picture shown last.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    demuxer.Seek(st->index, start + st->duration, AVSEEK_FLAG_BACKWARD);
  int64_t end = AV_NOPTS_VALUE;
  std::shared_ptr<zor::KOVPacket> packet;
  while (demuxer.NextPacket(packet) == 0) {
    if (!packet || packet->stream_index != st->index || packet->pts == AV_NOPTS_VALUE ||
        (packet->flags & AV_PKT_FLAG_DISCARD))
      continue;
    end = std::max(end, packet->pts + std::max<int64_t>(packet->duration, 0));
  }
  // The clip's times are the source's own: a track that starts late ends late.
  const int64_t origin = std::min<int64_t>(start, 0);
  return end == AV_NOPTS_VALUE ? 0 : static_cast<double>(end - origin) * av_q2d(st->time_base) * 1000;
}

FileExporter::RecordingTags FileExporter::ReadRecordingTags(const std::string& path) {
  RecordingTags tags;
  zor::Demuxer demuxer(path, 0);
  demuxer.set_fast_parse(true);
  if (demuxer.Open(nullptr, nullptr) != 0) return tags;
  const std::map<std::string, std::string> container = demuxer.read_all_metadata();
  if (const auto it = container.find("creation_time"); it != container.end()) tags.creationTime = it->second;
  for (int i = 0; i < demuxer.nb_streams(); i++) {
    const AVStream* st = demuxer.StreamAtIndex(static_cast<unsigned>(i));
    if (!st || !st->codecpar || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVDictionaryEntry* language = av_dict_get(st->metadata, "language", nullptr, 0);
    const std::string code = language && language->value ? language->value : "";
    if (code != "und") tags.soundLanguage = code;
    break;
  }
  return tags;
}

double FileExporter::TakenFrameRate(const std::string& path, double average) {
  zor::Demuxer demuxer(path, 0);
  demuxer.set_fast_parse(true);
  if (!(average > 0) || demuxer.Open(nullptr, nullptr) != 0) return average;
  const AVStream* st = demuxer.video_stream();
  if (!st || st->r_frame_rate.num <= 0 || st->r_frame_rate.den <= 0) return average;
  const double base = av_q2d(st->r_frame_rate);
  // Pictures dropped or held (a phone's in low light) leave the average below the base rate; one half as
  // much again or more may be a field rate or a guess from uneven times.
  return base >= average * 0.995 && base < average * 1.5 ? base : average;
}

double FileExporter::SourceDurationMs() const {
  double ms = DBL_MAX;
  // A picture decoded last may show after the track's decode times end (cut
  // behind a run of B-pictures): the clip reaches the end of the last one.
  for (const auto& meta : repaired_metas_)
    ms = std::min(ms, std::max(meta->GetDurationS() * 1000, VideoEndMs(PathUtil::ToStdString(meta->GetFilePath()))));
  if (UsefulTool::DoubleNear(ms, 0, 1e-5) || UsefulTool::DoubleNear(ms, DBL_MAX, 1e-5))
    ms = refer_meta_->GetDurationS() * 1000;
  return ms;
}

void FileExporter::InitExportInfoVideoEncodeSetting(const Pass& pass, const RecordingTags& tags) {
  auto video = std::make_shared<wrex::VideoEncodeOption>();
  video->codecId = AV_CODEC_ID_H264;
  video->videoFormat = pass.softwareDecoding ? DetectPreferFormat({AV_PIX_FMT_YUV420P})
                                             : DetectPreferFormat({AV_PIX_FMT_NV12});
  video->fileType = "mp4";
  video->width = pass.width;
  video->height = pass.height;
  video->bitrate = pass.videoBitRate;
  video->videoGopSize = -1;
  video->fps = frame_rate_;
  video->isSpherical = MetaDataHelper::IsPano(refer_meta_);
  video->make = "Zorvalen";
  video->creationTime = tags.creationTime;
  if (pass.softwareDecoding)
    video->x264EncodeOption =
        std::make_shared<wrex::X264EncodeOption>(wrex::X264EncodeOption{"veryfast", "baseline", "zerolatency", 41});
  video->colorRange = AVCOL_RANGE_MPEG;
  video->colorSpace = MetaDataHelper::IsBt709ColorSpace(refer_meta_) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  if (!pass.lowOutputPath.empty())
    video->scaledCopy = std::make_shared<wrex::ScaledCopyOption>(wrex::ScaledCopyOption{
        TempOutputPath(pass.lowOutputPath), kLowExportWidth, kLowExportHeight, pass.lowVideoBitRate,
        kLowExportX264Preset, kLowExportX264Params});
  info_->videoEncodeOption = video;
  // The render hands the encoder its own format: no chroma is rearranged between
  // them, and the decoder's frames of a plain export pass on untouched.
  info_->renderPixelFormat = static_cast<AVPixelFormat>(video->videoFormat);
}

void FileExporter::InitExportInfo(const Pass& pass) {
  info_ = std::make_shared<wrex::ExporterInfo2>();
  info_->url = TempOutputPath(pass.outputPath);
  info_->forceSoftwareDecode = pass.softwareDecoding;
  info_->edgeInsets = std::make_shared<wrex::EdgeInsets_s2<int>>(wrex::EdgeInsets_s2<int>{96, 96, 96, 96});
  info_->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto audio = std::make_shared<wrex::AudioEncodeOption>();
  audio->audioBitrate = 128000;
  audio->sampleRate = 48000;
  audio->nbSample = 1024;
  audio->channelLayout = 2;
  // The recording's time and sound language, which the repair keeps: the first file's, the first
  // lens's of a pair.
  const std::vector<std::string> files = GetRepairedFiles();
  const RecordingTags tags = files.empty() ? RecordingTags{} : ReadRecordingTags(files.front());
  audio->language = tags.soundLanguage;
  info_->audioEncodeOption = audio;
  InitExportInfoVideoEncodeSetting(pass, tags);
}

void FileExporter::InitSource() {
  source_ = std::make_shared<wrex::RenderExporterSource>();
  const double ms = SourceDurationMs();
  const std::vector<std::string> files = GetRepairedFiles();
  // Pictures the damage took leave a repaired file's average rate below the reference's: the clip
  // then fills each hole with the picture before it, so the pictures after it keep their time.
  const double rate = frame_rate_;
  double average = rate;
  for (const auto& meta : repaired_metas_)
    if (meta->GetFrameRate() > 0) average = std::min(average, meta->GetFrameRate());
  auto clip = std::make_shared<wrex::ExporterFileClip2>(files, 0, ms, ms, average,
                                                        std::vector<wrex::ExporterTimeScale2>{{1.0, 0, ms}}, rate, 0);
  const std::vector<int64_t> sizes = GetPartSize(files);
  clip->mediaPartSize_ = sizes.empty() ? 0 : sizes.front();
  source_->AddClip(clip);
}

void FileExporter::InitVideoDecodeSetting() {
  // 10-bit pictures stitch to a black panorama: the decoder hands them over
  // as 8-bit NV12.
  engine_->SetConfigurationVideoDecodeSettingCallBack([](zor::OutputSettings& settings) {
    settings[zor::OutputSettingKey::kForce10bitVideoOutputNV12] = true;
  });
}

void FileExporter::InitNotify() {
  auto notifier = std::make_shared<wrex::Notifier>();
  notifier->onFailure = [this](const wrex::FErrorPtr& err) { OnEngineFailure(*err); };
  notifier->onProgress = [this](double fraction) { OnEngineProgress(fraction); };
  notifier->onFinish = [this] { OnEngineEnd(code_); };
  notifier->onCancel = [this] {
    LOG(0) << "cancel export";
    OnEngineEnd(CancelExport);
  };
  notifier->onInterrupt = [this] {
    LOG(3) << "wrex interrupt";
    OnEngineEnd(ExportFailed);
  };
  notifier->onVideoFrame = [this](const AVFrame& frame) {
    frames_written_++;
    const int spread = LumaSpread(frame);
    if (spread < 0 || spread > kFlatSpread) frames_pictured_++;
  };
  notifier->onInfo = [](int type, const std::string& domain, const std::string& description) {
    LOG(1) << "notification from exporter, type: " << type << ", domain: " << domain
           << ", description: " << description;
  };
  engine_->SetNotifier(notifier);
}

std::shared_ptr<kovrender::RenderModel> FileExporter::CreateClipRenderModel() const {
  auto model = RenderModelHelper::CreateRenderModel(render_model_type_);
  const bool halfLayout = render_model_type_.GetImageLayout() == kovrender::ImageLayout::COMBINED_2_IMAGES;
  bool halfFisheye = halfLayout;
  bool cameraSetUp = render_model_type_.GetType() == kovrender::RenderModelType::SPHERE_FISHEYE_DEWARP || halfLayout;
  if (refer_meta_->GetSourceType() == 18) cameraSetUp = halfFisheye = true;
  if (!cameraSetUp) return model;
  auto sphere = std::dynamic_pointer_cast<kovrender::SphereRenderModel>(model);
  auto controller = sphere ? sphere->GetCameraController() : nullptr;
  if (!controller) return model;
  const AspectRatioType aspect = ZorvaAspectRatio::GetAspectRatioType(export_width_, export_height_);
  auto fovType = static_cast<FovType>(refer_meta_->GetFovType());
  const FovTypeList list = FovTable::GetFovTypeList(refer_meta_, aspect, false);
  if (list.types.empty() || std::find(list.types.begin(), list.types.end(), fovType) == list.types.end())
    fovType = list.defaultType;
  const FovTypeParam param = FovTable::GetFovTypeParam(refer_meta_, fovType, aspect, false);
  controller->SetAspect(static_cast<float>(static_cast<double>(export_width_) / export_height_));
  controller->SetTransformState(kovrender::CameraTransform(0, 0, 0, static_cast<float>(param.distance1)));
  controller->SetFov(static_cast<float>(param.vFov1.getRadians()));
  if (halfFisheye) RenderModelHelper::SetupHalfFisheyeDefaultCameraController(controller);
  if (MetaDataHelper::IsWideAngle(refer_meta_))
    controller->SetRoll(static_cast<float>(refer_meta_->GetRotateAngle().getRadians()));
  return model;
}

void FileExporter::InitRenderNotify() {
  auto render = std::make_shared<wrex::RenderNotifier>();
  render->onGetRenderModel = [this](int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = CreateClipRenderModel();
  };
  std::weak_ptr<wrex::RenderExporter2> weak = engine_;
  render->onUpdateRenderFrame = [weak](int, double, double, double, double, int, bool) {
    std::function<void(const wrex::RenderExporter2&)> observer;
    {
      std::lock_guard<std::mutex> lock(g_frame_observer_mutex);
      observer = g_frame_observer;
    }
    if (!observer) return;
    if (auto engine = weak.lock()) observer(*engine);
  };
  render->onGetCutsceneRenderModel = [](int, int, std::shared_ptr<kovrender::RenderModel>&) {};
  render->onGetMultiviewRect = [](int, double, double, double, double, std::shared_ptr<wrex::MultiviewRectInfo>&) {
    return true;
  };
  render->onUpdateCutsceneFrame = [](int, double, double, double, double, int, double, double, double, double) {};
  render->onUpdateLottie = [](int, int, double, double, double,
                              std::shared_ptr<wrex::frender::LottieFilter::LottieUpdateInfo>&) {};
  render->onGetViewportCrop = [](int, double, double, double, double, int&, int&, int&, int&) {};
  engine_->SetRenderNotifier(render);
  auto plane = std::make_shared<wrex::PlaneRenderNotifier>();
  plane->onGetPlaneRenderModel = [](int, std::shared_ptr<kovrender::RenderModel>& model) {
    model = std::make_shared<kovrender::PlaneRenderModel>(kovrender::RenderModelType(kovrender::RenderModelType::PLANE));
  };
  plane->onUpdatePlaneFrame = [](int, double, double, double, double) {};
  engine_->SetPlaneRenderNotifier(plane);
}

void FileExporter::InitRenderExporter(const Pass& pass) {
  auto engine = std::make_shared<wrex::RenderExporter2>();
  {
    std::lock_guard<std::mutex> lock(engine_mutex_);
    if (engine_) engine_->Release();
    engine_ = engine;
  }
  InitExportInfo(pass);
  InitSource();
  InitVideoDecodeSetting();
  InitNotify();
  InitRenderNotify();
}

void FileExporter::RunPass(const Pass& pass) {
  frames_written_ = 0;
  frames_pictured_ = 0;
  no_space_ = false;
  std::error_code ec;
  std::filesystem::remove(TempOutputPath(pass.outputPath), ec);
  if (!pass.lowOutputPath.empty()) std::filesystem::remove(TempOutputPath(pass.lowOutputPath), ec);
  InitRenderExporter(pass);
  if (info_->videoEncodeOption->videoFormat < 0) {
    // Nothing to render with: the pass fails without starting the engine.
    OnEngineEnd(ExportFailed);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(engine_mutex_);
    // A cancel that came while the engine was being replaced reaches the new one.
    if (cancelled_) engine_->Cancel();
  }
  engine_->Start(source_, info_);
}

void FileExporter::EndPass(const Pass& pass) {
  // The recording has a picture track (Process checks its size): an export of no frame failed.
  if (code_ == Success && frames_written_ == 0) {
    LOG(3) << "the export wrote no video frame";
    code_ = ExportFailed;
  }
  if (code_ == Success && frames_written_ > 0 && frames_pictured_ < frames_written_) {
    const double share = SourcePictureShare(GetRepairedFiles());
    if (ExportIsFlat(frames_written_, frames_pictured_, share)) {
      LOG(3) << "the export is one flat colour while the source shows a picture: " << frames_pictured_ << " of "
             << frames_written_ << " exported frames show one, " << share * 100 << " % of the source's";
      code_ = ExportFailed;
    }
  }
  std::vector<std::string> outputs = {pass.outputPath};
  if (!pass.lowOutputPath.empty()) outputs.push_back(pass.lowOutputPath);
  std::error_code ec;
  for (const std::string& output : outputs) {
    if (code_ != Success) break;
    std::filesystem::rename(TempOutputPath(output), output, ec);
    if (ec) {
      LOG(3) << "cannot rename the export to " << output << ": " << ec.message();
      code_ = ExportFailed;
    }
  }
  // The full export keeps its name when only the copy's rename failed.
  if (code_ != Success)
    for (const std::string& output : outputs) std::filesystem::remove(TempOutputPath(output), ec);
}

void FileExporter::Process() {
  RAIIHelper finish(
      [this] {
        if (param_.finishCallback) param_.finishCallback(code_);
      },
      nullptr);
  if (!refer_meta_ || repaired_metas_.empty()) {
    code_ = CreateMetaFailed;
    return;
  }
  for (const auto& meta : repaired_metas_) {
    if (UsefulTool::DoubleNear(meta->GetDurationS(), 0, 1e-5) || meta->GetWidth() == 0 || meta->GetHeight() == 0) {
      code_ = SettingInvalid;
      return;
    }
  }
  if (UsefulTool::DoubleNear(refer_meta_->GetDurationS(), 0, 1e-5)) {
    code_ = SettingInvalid;
    return;
  }
  if (unit_->GetOutputFile().isEmpty()) {
    LOG(3) << "export without an output path";
    code_ = SettingInvalid;
    return;
  }
  // The export clip needs a positive frame rate.
  if (!(refer_meta_->GetFrameRate() > 0)) {
    LOG(3) << "reference frame rate not above 0: " << refer_meta_->GetFrameRate();
    code_ = SettingInvalid;
    return;
  }
  frame_rate_ = TakenFrameRate(PathUtil::ToStdString(refer_meta_->GetFilePath()), refer_meta_->GetFrameRate());
  low_skipped_ = !param_.lowExportPath.isEmpty() && std::max(export_width_, export_height_) <= 1920;
  hardware_ = HardwareFirst(export_width_, export_height_, acceleration_);
  for (;;) {
    code_ = Success;
    finished_ = false;
    const Pass full = FullPass();
    RunPass(full);
    WaitFinished();
    EndPass(full);
    // A cancel ends the attempts; only a failure is tried again in software.
    if (code_ == Success || !hardware_ || code_ == CancelExport || cancelled_) return;
    hardware_ = false;
  }
}

}  // namespace repair
