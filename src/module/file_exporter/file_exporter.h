// The export phase of one repair run: describes the re-export of a unit's
// repaired files to the export engine, waits for its end on a thread of its
// own and folds what the engine reports into one return code. A failed
// attempt with hardware allowed is tried once more in software; on request the
// same pass also writes a 1920x960 copy of the rendered frames for the
// panoramic stabiliser's tracking. Each file is written under a hidden name
// beside it and renamed when done; an export whose every frame is one flat
// colour while its source shows a picture has failed.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/global_enums.h"
#include "model/meta_data/resolution.h"
#include "render_exporter2.h"
#include "model/repair_unit/base_repair_unit.h"
#include "render_model_type.h"

namespace kovrender {
class RenderModel;
}

namespace repair {

class FileExporter {
 public:
  enum ReturnCode : int32_t {
    Success = 0,
    CreateMetaFailed = 1,
    SettingInvalid = 2,
    ExportFailed = 3,
    CancelExport = 4,
  };

  struct ExportParam {
    QString lowExportPath;  // empty: no low-resolution copy
    std::function<void(double)> progressCallback;
    std::function<void(ReturnCode)> finishCallback;  // exactly once, when the export thread ends
  };

  // A null unit is a programming error.
  FileExporter(std::shared_ptr<BaseRepairUnit> unit, ImageAcceleration acceleration);
  ~FileExporter();
  FileExporter(const FileExporter&) = delete;
  FileExporter& operator=(const FileExporter&) = delete;

  // Runs the export on a new thread; the future tells when that thread ended.
  std::future<void> Export(const ExportParam& param);
  // Any thread; reaches the running engine at once.
  void Cancel();
  // Whether the last pass failed at a write that found no space left on the disk (or the user's
  // quota); final once the finish callback came.
  bool NoSpaceLeft() const { return no_space_; }
  // Called on the engine's render thread as the render of each frame begins,
  // with the engine; tests hold an export mid-frame with it. Empty: none.
  static void SetRenderFrameObserver(std::function<void(const wrex::RenderExporter2&)> observer);
  void WaitFinished();

  // The units' non-empty output paths, in record order (UTF-8).
  std::vector<std::string> GetRepairedFiles() const;
  // Each file's size without its metadata trailer; the whole size when the
  // trailer cannot be read.
  static std::vector<int64_t> GetPartSize(const std::vector<std::string>& paths);

  // The export progress as the repair driver sees it: the pass fills 0..1, or
  // 0..0.8 when a low-resolution copy was asked for but the export is too
  // small to need one.
  static double MapProgress(double fraction, bool lowSkipped);
  // Size of the low-resolution copy of an export above 1920 pixels, the
  // stabiliser's tracking video: at 960x480 the lock of a 4K export drifted
  // several times as far as that of a 1920x960 export, and at 1280x640 (3x3
  // means) it held but left more shake than at 1920x960 (0.0055 against 0.0023
  // degrees RMS) for about 2 % less processor time of the export; at 1600x800 a
  // photograph's lock drifted 0.105 degrees in 20 s.
  static constexpr int kLowExportWidth = 1920;
  static constexpr int kLowExportHeight = 960;
  // x264 preset of the low-resolution copy, which the stabiliser reads once and
  // deletes: 0.6 of the encode of veryfast at the same rate, and the lock holds
  // as well (ultrafast's copy let it drift twice as far without deblocking, and
  // with deblocking kept four times the shake). It keeps the export's tune; frame
  // threads made the 4K export with its copy no faster.
  static constexpr char kLowExportX264Preset[] = "superfast";
  // Further x264 parameters of the copy: one thread without slices, and no adaptive
  // quantisation. Beside the sliced copy the 4K export ran about 1 % faster on two cores, and
  // the lock drifted less (a 4K photograph 0.057 against 0.073 degrees in 20 s, shake 0.0028
  // against 0.0037). Full-pixel motion alone (subme=0) cost a fifth less but shook 0.011 degrees;
  // without deblocking the encode cost 8 % less but a grey sphere drifted 0.062 against 0.026.
  static constexpr char kLowExportX264Params[] = "threads=1:sliced-threads=0:aq-mode=0";
  // Bit rate of the low-resolution copy: 9.375 Mbit/s of 1080p30 scaled by pixel rate, 8333333
  // b/s for 1920x960 at 30 fps (what a 960x480 copy has at 37.5 Mbit/s), about half the bits a
  // pixel of a 4K camera recording. Beside twice this rate the 4K export with its copy took about
  // 3 of its 220 processor ms a frame less on two cores, and the lock held: three 4K recordings
  // drifted 0.029, 0.065 and 0.024 degrees in 20 s against 0.026, 0.057 and 0.030, with 0.0030,
  // 0.0030 and 0.0021 degrees RMS of shake against 0.0024, 0.0028 and 0.0017. A copy of the luma
  // alone (mid-grey chroma) at this rate drifted 0.099 against 0.069 degrees: the tracker's grey
  // of the colour copy holds texture the luma lacks.
  static int32_t LowExportBitRate(double frameRate);
  // Whether the first attempt may use hardware decoding and pixel formats: only
  // where the platform decodes video in hardware.
  static bool HardwareFirst(int32_t width, int32_t height, ImageAcceleration acceleration);
  // Sum of the repaired files' video bit rates; the reference's when none is known.
  int32_t VideoBitRate() const;
  // The first candidate pixel format the renderer's texture reader takes, or -1.
  int DetectPreferFormat(const std::vector<int>& candidates) const;

  // Lightest minus darkest luma (8-bit levels) over a grid of samples of an
  // 8-bit YUV frame; -1 for a frame of another format.
  static int LumaSpread(const AVFrame& frame);
  // The share (0 to 1) of a few frames spread over the files that show a
  // picture rather than one flat colour; 0 when none can be read.
  static double SourcePictureShare(const std::vector<std::string>& paths);
  // Whether an export of `written` frames, `pictured` of them not flat, is a
  // flat rendering of a source whose frames show a picture at `sourceShare`:
  // fewer than half as many exported frames show one.
  static bool ExportIsFlat(int64_t written, int64_t pictured, double sourceShare);
  // End of the last picture shown of a file's video track, in ms on the file's
  // timeline (from the track's start when that is below 0; 0 when unknown);
  // past the track's duration where pictures decoded last show after it, or
  // where the track starts late.
  static double VideoEndMs(const std::string& path);
  // The rate a file's pictures were taken at: `average` (its average rate), or the base rate ffmpeg reads
  // from the pictures' times where that lies from 0.5 % below it to half as much again. A short take's
  // average is off by the rounding of its last picture (1 s at 29.97 fps in ticks of 1/600 s averages
  // 29.95), one with pictures dropped below it (30 fps with 2 s at 24 fps averages 28), and an export at
  // that rate lets a take's sound run ahead of its pictures.
  static double TakenFrameRate(const std::string& path, double average);
  // The size players show a width x height picture of the file's video track
  // at: the side its pixels' shape stretches made longer (to an even count),
  // then, where the size lies as the track stores its pictures, exchanged for
  // a quarter turn of the track's rotation. The size as it is when the track
  // cannot be read.
  static Resolution ShownSize(const std::string& path, int32_t width, int32_t height);
  // What a file's container names that the export keeps of the repaired file's: its creation time,
  // as ffmpeg reads it (ISO 8601, UTC), and the language of its first sound track (ISO 639-2); each
  // empty when it names none ("und" for the language) or cannot be read.
  struct RecordingTags {
    std::string creationTime;
    std::string soundLanguage;
  };
  static RecordingTags ReadRecordingTags(const std::string& path);
  // Where a pass writes until it is done: ".<name>.part" beside the output.
  static std::string TempOutputPath(const std::string& path);

  int32_t GetExportWidth() const { return export_width_; }
  int32_t GetExportHeight() const { return export_height_; }
  const kovrender::RenderModelType& GetRenderModelType() const { return render_model_type_; }

 private:
  void InitRenderModelType();
  void CreateAllMetaData();
  void InitExportResolution();
  void Process();
  // What one pass writes.
  struct Pass {
    std::string outputPath;  // UTF-8
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoBitRate = 0;
    bool softwareDecoding = true;
    std::string lowOutputPath;  // the low-resolution copy of the same frames; empty: none
    int32_t lowVideoBitRate = 0;
  };
  Pass FullPass() const;
  // One pass on the export engine, ending in one of the end reports below.
  void RunPass(const Pass& pass);
  // After the engine's end: a flat export of a source with a picture fails;
  // the outputs take their final names on success, and are removed otherwise.
  void EndPass(const Pass& pass);
  void InitRenderExporter(const Pass& pass);
  void InitExportInfo(const Pass& pass);
  void InitExportInfoVideoEncodeSetting(const Pass& pass, const RecordingTags& tags);
  void InitSource();
  void InitVideoDecodeSetting();
  void InitNotify();
  void InitRenderNotify();
  // The clip's render model, with the camera set-up of fisheye views.
  std::shared_ptr<kovrender::RenderModel> CreateClipRenderModel() const;
  double SourceDurationMs() const;
  void OnEngineEnd(ReturnCode code);
  void OnEngineFailure(const wrex::FError& error);
  void OnEngineProgress(double fraction);
  kovrender::RenderModelType ResolveRenderModelType() const;

  std::shared_ptr<BaseRepairUnit> unit_;
  ExportParam param_;
  // Made again for every attempt; the mutex orders Cancel against the swap.
  std::mutex engine_mutex_;
  std::shared_ptr<wrex::RenderExporter2> engine_;
  std::shared_ptr<wrex::RenderExporterSource> source_;
  std::shared_ptr<wrex::ExporterInfo2> info_;
  std::atomic<bool> cancelled_{false};
  ReturnCode code_ = Success;
  ImageAcceleration acceleration_;
  std::shared_ptr<BaseMetaData> refer_meta_;
  std::vector<std::shared_ptr<BaseMetaData>> repaired_metas_;
  // The repaired file of the reference's record: its own lens offset, where it has one, is stitched.
  std::shared_ptr<BaseMetaData> lens_meta_;
  std::vector<std::shared_ptr<RepairFileInfo>> infos_;
  int32_t export_width_ = 0;
  int32_t export_height_ = 0;
  // The reference's TakenFrameRate: the export's frame rate.
  double frame_rate_ = 0;
  kovrender::RenderModelType render_model_type_{kovrender::RenderModelType::PLANE};
  std::mutex mutex_;
  std::condition_variable cond_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> hardware_{false};
  // A copy was asked for but the export is small enough to stand in for it.
  std::atomic<bool> low_skipped_{false};
  // Of the current pass: the frames written and those not flat.
  std::atomic<int64_t> frames_written_{0};
  std::atomic<int64_t> frames_pictured_{0};
  std::atomic<bool> no_space_{false};

  friend class FileExporterEngineEnd;  // tests hand the end reports of an engine to the exporter
};

}  // namespace repair
