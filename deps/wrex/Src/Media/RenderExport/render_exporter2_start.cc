// The whole export, on the event thread: the writer, renderers and filter
// chain are built, then the clips are exported one after another.
#include <glm/glm.hpp>
#include <iomanip>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "Audio/audio_export.h"
#include "Cutscene/cutscene_cache_mgr.h"
#include "Filter/block_denoise_filter.h"
#include "Filter/media_write_filter.h"
#include "Filter/original_frame_insert_filter.h"
#include "Filter/original_repeat_frame_filter.h"
#include "Filter/plane_post_render_filter.h"
#include "Filter/render_frame_insert_filter.h"
#include "Filter/video_render_filter.h"
#include "Reader/media_frame_reader.h"
#include "Writer/media_frame_writer.h"
#include "asset/media_asset_track.h"
#include "compare.h"
#include "default_cache_mapper.h"
#include "default_frame_mapper.h"
#include "event.h"
#include "frame_scale_manager.h"
#include "llog.h"
#include "plane_post_render.h"
#include "pts_handle.h"
#include "render_exporter2.h"
#include "render_exporter2_render.h"

namespace wrex {

// Builds the export pipeline and drives the clips through it on one thread. Video flows from the
// optional freeze and repeat filters through the renderer, optional denoising, frame insertion and
// plane post-rendering to the writer, while audio takes its own path through audioExport_. For
// each clip PerformStart opens the reader, starts the clip in the chain and the audio, runs
// LoopExport, and closes both again before the next clip. Transition caches outlive a clip, so the
// end of each clip also settles what is left in them. Failures leave through a notification and
// stop the export.
#define FIXED std::fixed << std::setprecision(6)

namespace {

// FFmpeg's name functions return null for unknown values, and a null char pointer must not be
// streamed.
const char* OrNull(const char* name) { return name ? name : "null"; }

// Builds the mapper used when the client has set none, and logs that the default is in use.
std::shared_ptr<DefaultFrameMapper> DefaultMapper(const std::string& name, int colorType, const char* line) {
  auto mapper = std::make_shared<DefaultFrameMapper>(name);
  mapper->SetCVMatColorType(colorType);
  LOG(1) << line;
  return mapper;
}

}  // namespace

// A colour space given by the caller wins. Otherwise the source's own is kept if all clips come
// from one file, and mixed sources get BT.709. It reads the track of the open reader, so the first
// clip's reader must exist before the call.
void RenderExporter2::ChooseColorSpace(const std::vector<ClipPtr>& clips, const std::shared_ptr<ExporterInfo2>& info) {
  auto& option = *info->videoEncodeOption;
  if (option.colorSpace) {
    LOG(3) << " renderexporter2 color space outside " << OrNull(av_color_space_name(*option.colorSpace));
    return;
  }
  PerformanceTrackingObj timer("RenderExport2getColorSapce");
  AVColorSpace space = AVCOL_SPC_BT709;
  bool sameFile = true;
  // Two cuts of the same file keep the file's colour space; one image clip or a second file among
  // them switches to BT.709.
  for (const auto& c : clips)
    if (!c->IsFileClip() || c->GetUrls().front() != clips.front()->GetUrls().front()) sameFile = false;
  if (sameFile) {
    auto track = reader_ ? reader_->GetVideoTrack() : nullptr;
    if (track)
      space = static_cast<AVColorSpace>(track->colorSpace);
    else
      LOG(3) << " workaround to use default colorSpace for video track parse may timeout in duna";
  }
  // Set on every path that gets here, because PerformStart dereferences the option right after the
  // call.
  option.colorSpace = space;
  LOG(1) << " renderexporter2 color space " << OrNull(av_color_space_name(space));
}

// Closes a clip's audio in a fixed order: write what is queued, fill up a clip without sound,
// finish a transition left from the previous clip, end the clip, and then prepare the audio for
// the next transition.
FErrorPtr RenderExporter2::EndClipAudio(const ClipPtr& clip) {
  const int index = clip->GetClipIndex();
  FErrorPtr err = kWrexNoError;
  if (!audioCacheList_.empty() && (err = WriteCachedAudio(true)) != kWrexNoError) return err;
  // A clip without audio, or one marked silent, has queued nothing, so its audio is brought up to
  // the video here to keep the following clips in place.
  if (!clipHasAudio_ && (err = SyncAudioToVideo(index)) != kWrexNoError) return err;
  const bool hasNextCut = greate(clip->cutDurationMediaMs_, 0.);
  // Without a transition to the next clip, samples still in the cut cache belong to the one
  // between index - 1 and index. They are filtered under the previous clip's index and that
  // transition is closed before this clip ends.
  if (!hasNextCut && !audioCutCacheList_.empty()) {
    LOG(3) << " clip index " << index << " has not cut but had audio cut rest " << audioCutCacheList_.size();
    while (!audioCutCacheList_.empty()) {
      SamplePtr sample = audioCutCacheList_.front();
      audioCutCacheList_.pop_front();
      auto unit = std::make_shared<InputUnit>(std::vector<SamplePtr>{sample}, sample);
      unit->SetCutsceneClipIndex(index - 1);
      if ((err = FilterAudioCutscene(unit)) != kWrexNoError) return err;
    }
    if ((err = audioExport_->EndTransform(index - 1, index)) != kWrexNoError) return err;
    if ((err = WriteAudio()) != kWrexNoError) return err;
  }
  if ((err = audioExport_->EndClip(index)) != kWrexNoError) return err;
  if ((err = WriteAudio()) != kWrexNoError) return err;
  if (hasNextCut) {
    if (!endCutCacheMgr_ || endCutCacheMgr_->CacheEmpty()) {
      // Without cached video there is no transition to blend, so the cached audio is dropped and
      // cannot leak into the next clip.
      LOG(3) << " workaround for endCutCacheMgr_ video empty and audio cut " << audioCutCacheList_.size()
             << " clip index " << index;
      audioCutCacheList_.clear();
    } else {
      double audioMs = lastAudioMediaMs_;
      // The cut audio is completed towards the last cached video frame, so that both halves of the
      // transition cover the same time.
      ComplementAudioCutCache(index, audioMs, endCutCacheMgr_->GetLastMediaTime(), audioFrameDurationMs_);
    }
  }
  return kWrexNoError;
}

void RenderExporter2::NotifyReaderError(const FErrorPtr& err) {
  // A reader stopped by Cancel or Interrupt fails because of it: the flag is the outcome.
  if (cancelled_.load()) return NotifyCancel();
  if (interrupted_.load()) return NotifyInterrupt();
  NotifyError(err);
}

// Runs the whole export synchronously. An empty source skips all the building and still ends in
// Finish and a notification; each early return after that point sends its own notification first.
void RenderExporter2::PerformStart(const std::shared_ptr<zor::Event>& event) {
  std::shared_ptr<RenderExporterSource> source;
  std::shared_ptr<ExporterInfo2> info;
  CHECK(event->GetDataCopy("exporterSource", source)) << "event->GetDataCopy(\"exporterSource\",exporterSource)";
  CHECK(event->GetDataCopy("exporterInfo", info)) << "event->GetDataCopy(\"exporterInfo\",exporterInfo)";
  const std::vector<ClipPtr> clips = source->GetExporterClips();
  if (clips.empty()) {
    LOG(3) << " exporter source clip empty";
  } else {
    LOG(1) << "render clip size " << clips.size() << " url " << info->url << " cache url " << info->cacheUrl
           << " isProject " << info->isProject << " isTurnBack  " << info->isTurnBack;
    asyncDecode_ = info->asyncDecode;
    LOG(1) << " asyncDecode_ is " << asyncDecode_;
    auto& video = *info->videoEncodeOption;
    // The first file clip whose real rate differs from the requested one sets a project to 30 fps:
    // a request for 25 stays with clips of 25 and becomes 30 as soon as one clip runs at 30. This
    // comes before the writer and the pts handler are built, since both depend on the rate.
    if (info->isProject) {
      for (const auto& clip : clips) {
        if (!clip->IsFileClip()) continue;
        auto* fileClip = dynamic_cast<ExporterFileClip2*>(clip.get());
        CHECK(fileClip != nullptr) << " error file clip cast";
        if (fpsEqual(static_cast<float>(fileClip->GetRealFramerate()), video.fps)) continue;
        if (notEqual(video.fps, 30.0)) LOG(3) << FIXED << " fix project export fps from " << video.fps << " to 30.0";
        video.fps = 30.0;
        break;
      }
    }
    const double fps = video.fps;
    int w = video.width, h = video.height;
    // Insets enlarge the output around the picture: 1920x1080 with 10 on each side gives
    // 1940x1100. Spherical video drops them, and hasEdgeInsets_ further down then stays false.
    if (info->edgeInsets) {
      if (video.isSpherical) {
        LOG(3) << " force edge null for export spherical ";
        info->edgeInsets.reset();
      } else {
        w += info->edgeInsets->left + info->edgeInsets->right;
        h += info->edgeInsets->bottom + info->edgeInsets->top;
      }
    }
    const auto videoFormat = static_cast<AVPixelFormat>(video.videoFormat);
    render_ = std::make_shared<frender::RenderExporter2Render>(video.width, video.height, w, h,
                                                               info->renderPixelFormat, videoFormat,
                                                               info->asyncRenderCount, info->asyncCutsceneRenderCount);
    render_->SetRenderNotifier(renderNotifier_);
    planePostRender_ = std::make_shared<frender::PlanePostRender>(video.width, video.height, w, h, videoFormat,
                                                                  info->planeAsyncRenderCount);
    planePostRender_->SetPlaneRenderNotifier(planeRenderNotifier_);
    if (info->clearColor) {
      const auto& c = *info->clearColor;
      render_->SetClearColor(glm::vec4(c[0], c[1], c[2], c[3]));
      planePostRender_->SetClearColor(glm::vec4(c[0], c[1], c[2], c[3]));
    }
    auto writer = std::make_shared<MediaFrameWriter>(info->url, info->videoEncodeOption, info->audioEncodeOption);
    mediaWriteFilter_ = std::make_shared<MediaWriteFilter>(writer, info->mediaWriteFilterQueue);
    if (notifier_->onVideoFrame) mediaWriteFilter_->SetVideoFrameObserver(notifier_->onVideoFrame);
    // The frame lengths are taken from the writer; progress and the completion of transition audio
    // are computed with them.
    audioFrameDurationMs_ = writer->AudioDurationMs();
    videoFrameDurationMs_ = writer->VideoDurationMs();
    videoFramerate_ = writer->GetVideoFramerate();
    const bool hardware = !info->forceSoftwareDecode;
    // The first reader is opened before the chain, so a source that cannot be read fails early,
    // and the clip loop below does not open it again.
    FErrorPtr err = InitReader(clips.front(), hardware);
    if (err != kWrexNoError) return NotifyReaderError(err);
    if (video.colorRange) {
      LOG(1) << " render exporter2 color range outside " << OrNull(av_color_range_name(*video.colorRange));
    } else {
      // Without a choice by the caller the output is marked as full range.
      video.colorRange = AVCOL_RANGE_JPEG;
      LOG(1) << " render exporter2 color range " << OrNull(av_color_range_name(AVCOL_RANGE_JPEG));
    }
    source->Build(fps);
    ptsHandle_ = std::make_shared<PtsHandle>(fps, true);
    ptsHandle_->SetFrameScaleManager(std::make_shared<FrameScaleManager>());
    ptsHandle_->SetRetainFirst(info->retainFirst);

    // The head is handed to Cancel only once the whole chain is linked.
    std::shared_ptr<ExportFilter<InputUnit>> head;
    // The chain is linked from the front, and head ends up as the first filter that exists:
    // freeze, else repeat, else the renderer.
    if (source->HasFreeze()) {
      originalFrameInsertFilter_ = std::make_shared<OriginalFrameInsertFilter>(info->freezeFilterQueue);
      originalFrameInsertFilter_->SetFrameMapper(
          freezeFrameMapper_ ? freezeFrameMapper_
                             : DefaultMapper("FreezeFrameMapper", info->freezeMatColorType, " use default freeze mapper"));
      head = originalFrameInsertFilter_;
    }
    if (source->HasRepeatInterval()) {
      originalRepeatFrameFilter_ = std::make_shared<OriginalRepeatFrameFilter>(fps, info->repeatFilterQueue);
      if (originalFrameInsertFilter_)
        originalFrameInsertFilter_->SetNextFiler(originalRepeatFrameFilter_);
      else
        head = originalRepeatFrameFilter_;
    }
    // The renderer is always present, so it is linked behind the last optional filter or becomes
    // the head itself.
    videoRenderFilter_ = std::make_shared<VideoRenderFilter>(render_, info->videoRenderFilterQueue);
    if (originalRepeatFrameFilter_)
      originalRepeatFrameFilter_->SetNextFiler(videoRenderFilter_);
    else if (originalFrameInsertFilter_)
      originalFrameInsertFilter_->SetNextFiler(videoRenderFilter_);
    else
      head = videoRenderFilter_;
    CHECK(head != nullptr) << " firstFilter_ error null";
    if (info->denoise) {
      if (!onGetBlockDenoiseData_) LOG(3) << " onGetBlockDenoiseData_ nullptr";
      blockDenoiseFilter_ = std::make_shared<BlockDenoiseFilter>(video.width, video.height, info->blockDenoiseFilterQueue);
      blockDenoiseFilter_->SetFrameMapper(blockDenoiseFrameMapper_
                                              ? blockDenoiseFrameMapper_
                                              : DefaultMapper("BlockDenoiseFrameMapper", info->blockDenoiseMatColorType,
                                                              " use default block denoise mapper"));
      if (!OnGetSequenceDenoiseData_) LOG(1) << " OnGetSequenceDenoiseData_ nullptr  ";
      blockDenoiseFilter_->SetBlockDenoiseParam(info->blockDenoiseParam);
    }
    renderFrameInsertFilter_ = std::make_shared<RenderFrameInsertFilter>(video.isSpherical, video.width, video.height,
                                                                         info->renderFrameInsertFilterQueue);
    renderFrameInsertFilter_->SetFrameMapper(
        frameInsertMapper_ ? frameInsertMapper_
                           : DefaultMapper("FrameInsertMapper", info->frameInsertMatColorType,
                                           " use frame insert default mapper"));
    hasEdgeInsets_ = info->edgeInsets != nullptr;
    if (hasEdgeInsets_) renderFrameInsertFilter_->SetEdgeInfo(info->edgeInsets);
    // Denoising, if enabled, sits between rendering and frame insertion, so inserted frames are
    // made from denoised pictures.
    if (blockDenoiseFilter_) {
      videoRenderFilter_->SetNextFiler(blockDenoiseFilter_);
      blockDenoiseFilter_->SetNextFiler(renderFrameInsertFilter_);
    } else {
      videoRenderFilter_->SetNextFiler(renderFrameInsertFilter_);
    }
    auto planeFilter = std::make_shared<PlanePostRenderFilter>(planePostRender_, info->planePostRenderFilterQueue);
    renderFrameInsertFilter_->SetNextFiler(planeFilter);
    planeFilter->SetNextFiler(mediaWriteFilter_);
    SetFirstFilter(head);

    // A turn-back export counts double: 10000 ms of clips give 20000 ms, and progress is measured
    // against that.
    outputDurationMs_ = source->GetTotalDurationMs() * (info->isTurnBack ? 2 : 1);
    if (source->HasAudio()) {
      // The mask starts as 3, which layout 2 keeps; layout 1 changes it to 4. Any other layout is
      // logged and also keeps 3.
      int64_t mask = 3;
      if (info->audioEncodeOption) {
        const int layout = info->audioEncodeOption->channelLayout;
        if (layout == 1)
          mask = 4;
        else if (layout != 2)
          LOG(3) << " error export audio channel layout " << layout;
      }
      audioExport_ = std::make_shared<AudioExport>(info->beamformLevel, mask);
      audioExport_->Init(source->GetBGMClips(), source->GetBGMWeight(), source->GetAudioEffectClips());
      if (greateEqual(outputDurationMs_, 2000))
        LOG(1) << FIXED << " outputAudioAfadeOutDuration " << info->outputAudioAfadeOutDuration;
    }
    if (source->HasCutscene()) {
      auto cache = std::make_shared<CutsceneCacheMgr2>(info->cacheUrl);
      cache->SetCacheMapper(std::make_shared<DefaultCacheMapper>("DefaultCacheMapper"));
      // The cache gets its mapper first and is then published under filterMutex_, so a thread that
      // takes the lock finds either no manager or a complete one.
      std::lock_guard<std::mutex> lock(filterMutex_);
      endCutCacheMgr_ = cache;
    }
    renderCutWorkaround_ = info->renderCutWorkaround;
    if (renderCutWorkaround_) LOG(1) << " render cut workaround on: transition frames counted past the range";

    ClipPtr prevClip;
    for (size_t j = 0; j < clips.size(); ++j) {
      const ClipPtr& clip = clips[j];
      const int index = clip->GetClipIndex();
      if (j > 0 && (err = InitReader(clip, hardware)) != kWrexNoError) return NotifyReaderError(err);
      // Needs the first reader for the colour space, and the renderers must know the colours
      // before the filters start. It belongs to the first clip alone, as the chain is started
      // once.
      if (j == 0) {
        ChooseColorSpace(clips, info);
        render_->SetFrameColorSpaceAndRange(*video.colorSpace, *video.colorRange);
        planePostRender_->SetFrameColorSpaceAndRange(*video.colorSpace, *video.colorRange);
        if ((err = firstFilter_->Start()) != kWrexNoError) return NotifyError(err);
      }
      // The filters are given the position in the list, while audio, logs and caches use the
      // clip's own index.
      if ((err = firstFilter_->FilterClipStart(static_cast<int>(j))) != kWrexNoError) return NotifyError(err);
      auto track = reader_->GetAudioTrack();
      // A silent clip is treated like one without an audio track, even if the file has one.
      clipHasAudio_ = track && !clip->silent_;
      clipAudioTrack_.reset();
      auto* fileClip = clip->IsFileClip() ? dynamic_cast<ExporterFileClip2*>(clip.get()) : nullptr;
      // The track is kept just for clips that need gap filling; ForceAddAudioFrame does nothing
      // while it is null.
      if (clipHasAudio_ && fileClip && fileClip->IsForceAddFrame()) {
        clipAudioTrack_ = track;
        LOG(1) << " clip idx " << index << " clip audio duration pts " << track->duration;
      }
      if (audioExport_) {
        // StartClip is called for clips without audio too, so a time base of 1/48000 stands in for
        // the missing track.
        const AVRational timeBase = track ? track->timeBase : AVRational{1, 48000};
        err = audioExport_->StartClip(
            index, clip->volume_, clip->GetStartMediaTimeMs() + clip->GetExtendedMediaTimeMs(),
            std::max(0.0, clip->GetExtendedStartSrcTimeMs()), clip->GetDurationMediaMs(),
            clip->GetAfadeInputDurationMs(), clip->GetAfadeOutputDurationMs(), timeBase, clip->GetAllTimeScales(),
            clipHasAudio_, clip->audioMode_, clip->audioDenoise_, clip->audioDenoiseWeight1_,
            clip->audioDenoiseWeight2_);
        if (err != kWrexNoError) return NotifyError(err);
        // For beamforming the renderer reports the view's rotation per frame and the audio side
        // fetches it by media time. The list between them is guarded by spatialInfoMutex_ because
        // the callbacks can run on different threads.
        if (clip->audioMode_ == ClipAudioMode2Beamforming) {
          render_->SetRotationCallback(
              [this, clip](double ms, const std::shared_ptr<frender::RenderExporter2Render::RotationState>& r) {
                auto spatial = std::make_shared<AudioSpatialInfo>();
                spatial->heading = r->y;
                spatial->pitch = r->x;
                spatial->roll = r->z;
                std::lock_guard<std::mutex> lock(spatialInfoMutex_);
                audioRenderSpatialInfoList_.emplace_back(ms, spatial);
              });
          audioExport_->SetOnGetSpatialInfo([this, clip](double ms, std::shared_ptr<AudioSpatialInfo>& out) {
            std::lock_guard<std::mutex> lock(spatialInfoMutex_);
            // Entries older than the requested time are dropped, and the first one at or after it
            // is returned but stays in the list. With entries at 0, 33 and 66, a request for 40
            // drops two and returns 66, and one for 50 finds 66 again. Requests therefore have to
            // come in rising time order.
            while (!audioRenderSpatialInfoList_.empty()) {
              auto& front = audioRenderSpatialInfoList_.front();
              if (greateEqual(front.first, ms)) {
                out = front.second;
                return;
              }
              audioRenderSpatialInfoList_.pop_front();
            }
            LOG(3) << FIXED << " error clip " << clip->GetClipIndex() << " mediaTimeMs " << ms
                   << " audioSpatialInfo null size " << " audioRenderSpatialInfoList_ size "
                   << audioRenderSpatialInfoList_.size();
          });
        } else {
          // Removes the callbacks of an earlier beamforming clip, which would otherwise go on
          // filling the list and hold on to that clip.
          render_->SetRotationCallback(nullptr);
          audioExport_->SetOnGetSpatialInfo(nullptr);
        }
      }
      // Must come before LoopExport, whose setup and passes already use ptsHandle_ for this clip.
      ptsHandle_->SetClip(clip);
      const FErrorPtr result = LoopExport(prevClip, clip);
      // The flags are checked before the result, since LoopExport returns no error when it was
      // stopped and an error may just be the effect of the stop.
      if (cancelled_.load()) {
        LOG(1) << " render exporter2 cancelled ";
        return NotifyCancel();
      }
      if (interrupted_.load()) {
        LOG(1) << " render exporter2 interrputted ";
        return NotifyInterrupt();
      }
      if (result != kWrexNoError) return NotifyError(result);
      if ((err = firstFilter_->FilterClipEnd(static_cast<int>(j))) != kWrexNoError) return NotifyError(err);
      prevClip = clip;
      // Without a transition at this clip's end nothing will use the remaining cached frames, so
      // they are cleared before the next clip can take them for its own.
      if (!greate(clip->cutDurationMediaMs_, 0.) && endCutCacheMgr_ && endCutCacheMgr_->CacheSize() > 0) {
        LOG(3) << " clip index " << index << " has not cut but had video cut rest " << endCutCacheMgr_->CacheSize();
        endCutCacheMgr_->ClearErrorCacheEmpty();
      }
      if (audioExport_ && (err = EndClipAudio(clip)) != kWrexNoError) return NotifyError(err);
    }
    if (audioExport_) {
      // SendEOF lets the audio export release what it still holds back, and the WriteAudio after
      // it takes that to the writer.
      if ((err = audioExport_->SendEOF()) != kWrexNoError) return NotifyError(err);
      if ((err = WriteAudio()) != kWrexNoError) return NotifyError(err);
    }
  }
  // The outcome is judged after this call, because errors and a cancel can still turn up while the
  // chain is being closed.
  Finish();
  // A cancel during the last clip's end or the chain's end may have dropped frames.
  if (cancelled_.load()) {
    LOG(1) << " render exporter2 cancelled at the end ";
    notifier_->onCancel();
    return;
  }
  // The writer's last appends and its finish (the index) fail only into its filter's error: a file
  // cut short by a full disk is no finished export.
  if (const FErrorPtr written = mediaWriteFilter_ ? mediaWriteFilter_->Error() : kWrexNoError) {
    ReportFailure(written);
    return;
  }
  notifier_->onFinish();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime_).count();
  // The write filter does not exist when the source had no clips, and the count is then 0.
  const int64_t frames = mediaWriteFilter_ ? mediaWriteFilter_->GetWriteFrameCnt() : 0;
  // The test also keeps the division from a zero time: 300 frames in 5000 ms are logged as 60 fps.
  if (elapsed >= 1) LOG(1) << FIXED << " render2 export cost " << elapsed << " ms " << " fps " << frames * 1000.0 / elapsed;
}

}  // namespace wrex
