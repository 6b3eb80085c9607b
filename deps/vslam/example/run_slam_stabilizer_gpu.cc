// Rendering on the GPU: each frame drawn by a plane stitching model whose
// sphere carries the frame's rotation, encoded on a queue of its own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <tbb/parallel_for.h>

#include "Core/OffscreenEnv.h"
#include "DispatchQueue.h"
#include "asset/media_asset.h"
#include "asset/video_sample_group.h"
#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "codec/input_setting_key.h"
#include "codec/output_setting_key.h"
#include "editor2/reader/media_asset_reader.h"
#include "editor2/reader/media_asset_reader_frame_output.h"
#include "editor2/writer/media_asset_writer.h"
#include "editor2/writer/media_asset_writer_frame_input.h"
#include "llog.h"
#include "offscreen_render.h"
#include "offset_util.h"
#include "plane_stitching_render_model.h"
#include "run_slam_stabilizer.h"
#include "sequence_source.h"
#include "source.h"
#include "video_asset.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace {

struct GpuQuat {
  float x = 0, y = 0, z = 0, w = 1;
};

// R q R⁻¹ with R the half turn about X, in single precision.
GpuQuat HalfTurnAboutX(const GpuQuat& q) {
  // A quaternion holds half the angle, so a half turn takes pi / 2: c is 0 up to rounding and s is
  // 1. The conjugation keeps x and w and negates y and z, so (0.1, 0.2, 0.3, w) becomes (0.1,
  // -0.2, -0.3, w): the same angle about a turned axis.
  const float half = static_cast<float>(M_PI) / 2;
  const float c = std::cos(half), s = std::sin(half);  // r = (s, 0, 0, c)
  // Hamilton product, where the order of the factors matters: a times b applies b first.
  auto mul = [](const GpuQuat& a, const GpuQuat& b) {
    return GpuQuat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                   a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  };
  const GpuQuat r{s, 0, 0, c}, r_inv{-s, 0, 0, c};
  return mul(mul(r, q), r_inv);
}

// Expects a unit quaternion. glm indexes by column, so m[0] is the first column and the result is
// the rotation itself, where FillMap on the CPU path builds the transpose. A quarter turn about z,
// z = w = 0.7071, gives m[0] = (0, 1, 0, 0): x goes to y.
glm::mat4 RotationMatrix(const GpuQuat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0);
  m[1] = glm::vec4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0);
  m[2] = glm::vec4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0);
  m[3] = glm::vec4(0, 0, 0, 1);
  return m;
}

}  // namespace

// Works in stages: open the input for decoding, set up the engine context and the model, load the
// rotations, try the encoder, then render frame by frame while a queue encodes. The calling thread
// reads and renders; the queue's tasks only append. Every way out of the frame loop leads through
// one finish call and one switch, which settles the result and whether the temporary video stays.
int Slam_Stabilizer::Run_Video_Stabilize_DUNA() {
  using slam_stabilizer::RemoveReporting;
  LOG(1) << "Starting Run Video Stabilize DUNA";
  LOG(1) << "Load Video in Original Resolution";
  auto asset = std::make_shared<zor::MediaAsset>(input_video_path_, 0);
  if (auto err = asset->Load()) {
    LOG(1) << "Asset load fail, " << *err;
    return 3;
  }
  const auto tracks = asset->TracksWithMediaType(AVMEDIA_TYPE_VIDEO);
  if (tracks.empty()) {
    LOG(1) << "Asset load fail, the file has no video track";
    return 3;
  }
  const std::shared_ptr<zor::MediaAssetTrack> track = tracks.front();
  auto reader = std::make_shared<zor::MediaAssetReader>(asset);
  zor::OutputSettings output_settings;
  output_settings[zor::OutputSettingKey::kEnableVideoHwaccel] = true;
  output_settings[zor::OutputSettingKey::kCopyVideoHwaccel] = true;
  auto output = std::make_shared<zor::MediaAssetReaderFrameOutput>(track, output_settings, nullptr);
  reader->AddOutput(output);
  if (auto err = reader->StartReading()) {
    LOG(1) << "MediaAssetReader StartReading fail, " << *err;
    return 3;
  }

  auto env = std::make_unique<Torvik::OffscreenEnv>(true, nullptr, false);
  // A raw pointer obtained from env and handed to the model, the render and the source, so env is
  // the last to be reset below.
  Torvik::AppContext* context = env->appContext();
  if (!context || !context->gfx() || !context->gfx()->IsValid()) {
    LOG(1) << "No engine context for the GPU rendering";
    return 3;
  }
  auto video_asset = std::make_shared<kovrender::VideoAsset>(input_video_path_, -2147483648LL);
  if (!video_asset->Parse(66333)) return 3;
  kovrender::AssetInfo info;
  video_asset->GetAssetInfo(info);
  const int width = info.width.value_or(0);
  const int height = info.height.value_or(0);
  const kovrender::RenderModelType resolved = kovrender::Source::ResolveRenderModelType(
      info, kovrender::OffsetConvertOptions{}, kovrender::RenderModelType(kovrender::RenderModelType::PLANE_AUTO));
  // Relies on the order of the enumerators: a type counts as drawable when it lies between these
  // two, both included, so a new enumerator placed between them would be accepted too.
  if (resolved.GetType() < kovrender::RenderModelType::PLANE_STITCHING ||
      resolved.GetType() > kovrender::RenderModelType::PLANE_MERCATOR) {
    LOG(1) << "The video is not a panorama the plane stitching model can draw";
    return 3;
  }
  auto model = std::make_shared<kovrender::PlaneStitchingRenderModel>(resolved);
  model->Init(context);

  const std::string trajectory = TrajectoryPath();
  LOG(1) << "Starting to read Data From trajectory.txt";
  std::vector<GpuQuat> rotations;
  GpuQuat row;
  if (const int status = ReadTrajectoryRows(trajectory, [&](std::istream& in) {
        in >> row.x >> row.y >> row.z >> row.w;
        rotations.push_back(row);
      }))
    return status;
  LOG(1) << "Staring to do Coordinate System translation process for all quat data";
  if (!rotations.empty()) {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, rotations.size(), 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t k = range.begin(); k < range.end(); ++k) rotations[k] = HalfTurnAboutX(rotations[k]);
        },
        tbb::auto_partitioner());
  }
  LOG(1) << "Finishing to do Coordinate System translation process for all quat data";
  if (!RemoveReporting(trajectory, "Error deleting fusion_trajectory.txt")) return 3;
  std::cout << "fusion_trajectory.txt successfully deleted" << std::endl;

  // Failure is the default; only a normal end whose writer also finished without an error sets 0.
  int result = 3;
  {
    kovrender::OffscreenRender render(width, height, true);
    render.Init(context, nullptr);
    render.SetClearColor(glm::vec4(0, 0, 0, 1));
    render.SetRootRenderModel(model);
    {
      // Source, input, writer and queue live in this block, so at its end they are released before
      // the render's Deinit that follows. A return from inside passes over that call and has to
      // make its own.
      auto source = std::make_shared<kovrender::SequenceSource>(false);
      source->appContext_ = context;
      source->Init();

      std::cout << static_cast<int32_t>(track->bitRate) << std::endl;
      LOG(1) << "Initializing the MediaAssetWriterFrameInput Setting(H265 with kEnableVideoHwaccel=true)";
      zor::InputSettings settings;
      settings[zor::kCodecID] = AV_CODEC_ID_HEVC;
      // Both time bases are the track's, the unit in which the frames' pts are computed below.
      settings[zor::kTimebase] = track->timeBase;
      settings[zor::kOutStreamTimebase] = track->timeBase;
      settings[zor::kVideoFramerate] = track->avgFrameRate;
      settings[zor::kVideoPixelFormat] = AV_PIX_FMT_NV12;
      settings[zor::kVideoColorRange] = static_cast<AVColorRange>(track->colorRange);
      settings[zor::kVideoColorSpace] = std::string(track->colorSpace == AVCOL_SPC_BT709 ? "bt.709" : "bt.601");
      settings[zor::kVideoWidth] = width;
      settings[zor::kVideoHeight] = height;
      settings[zor::kVideoBitrate] = static_cast<int32_t>(track->bitRate);
      settings[zor::kVideoThreads] = 8;
      settings[zor::kVideoTune] = std::string("zerolatency");
      settings[zor::kVideoProfile] = std::string("baseline");
      settings[zor::kEnableVideoHwaccel] = true;

      auto writer = std::make_shared<zor::MediaAssetWriter>(temp_video_path_, "mp4", zor::InputSettings{});
      auto input = std::make_shared<zor::MediaAssetWriterFrameInput>(settings);
      // A write of the stabilised video that found no space makes the run's failure a full disk.
      auto note_no_space = [this](int code) {
        if (zor::IsNoSpaceError(code)) failure_ = Failure::kNoSpace;
      };
      auto delete_temp = [&](const char* done, const char* failed) {
        if (std::remove(temp_video_path_.c_str()) == 0) {
          LOG(1) << done;
          return true;
        }
        LOG(1) << failed;
        std::perror(failed);
        return false;
      };

      LOG(1) << "Test whether the device supports H265 with kEnableVideoHwaccel=true";
      std::shared_ptr<AVFrame> trial_frame;
      {
        // Support is tested by encoding one frame here, where the codec can still be changed. The
        // trial uses the same path as the real writer, so it has to be finished before that one
        // starts.
        auto trial = std::make_shared<zor::MediaAssetWriter>(temp_video_path_, "mp4", zor::InputSettings{});
        trial->AddInput(input);
        trial->StartWriting();
        trial_frame = zor::NewAVFrame(width, height, AV_PIX_FMT_NV12, 32);
        if (trial_frame) {
          // A black picture: the encoder reads every byte.
          std::fill(trial_frame->data[0], trial_frame->data[0] + trial_frame->linesize[0] * height, 16);
          // NV12 keeps its interleaved chroma in half as many rows, rounded up: 1080 rows need 540
          // and 1081 need 541. The value 128 is colourless.
          std::fill(trial_frame->data[1], trial_frame->data[1] + trial_frame->linesize[1] * ((height + 1) / 2), 128);
          trial_frame->pts = 0;
        }
        bool fell_back = false;
        // AppendSample returns an error object on failure and null on success. A frame that could
        // not be allocated takes the fallback as well.
        if (!trial_frame || input->AppendSample(std::make_shared<zor::MediaSample>(trial_frame))) {
          LOG(1) << "Device doesn't support H265, switch to H264";
          settings[zor::kCodecID] = AV_CODEC_ID_H264;
          settings[zor::kEnableVideoHwaccel] = false;
          // The settings are handed over at construction, so the changed codec needs a new input.
          // Without a fallback, the input used in the trial goes on to the real writer.
          input = std::make_shared<zor::MediaAssetWriterFrameInput>(settings);
          fell_back = true;
        }
        auto trial_end = trial->FinishWriting();
        if (trial_end && fell_back) {
          // A trial whose encoder never opened has nothing to finish.
          LOG(1) << "temp_writer finishWriting fail, " << *trial_end;
          std::remove(temp_video_path_.c_str());
          // Cleared so that the check below does not end the phase over an error that the fallback
          // has already answered.
          trial_end.reset();
        }
        // Still set only when the trial's frame was accepted but its file could not be finished.
        if (auto err = trial_end) {
          LOG(1) << "temp_writer finishWriting fail, " << *err;
          note_no_space(err->code);
          delete_temp("Successfully deleting  unstarted temp stabilized video without audio file.",
                      "Error deleting unstarted temp stabilized video without audio file.");
          render.Deinit();
          return 3;
        }
      }
      writer->AddInput(input);
      if (auto err = writer->StartWriting()) {
        LOG(1) << "StartWriting fail, " << *err;
        note_no_space(err->code);
        if (auto finish = writer->FinishWriting()) LOG(1) << "writer finishWriting fail, " << *finish;
        delete_temp("Successfully deleting  unstarted temp stabilized video without audio file.",
                    "Error deleting unstarted temp stabilized video without audio file.");
        render.Deinit();
        return 3;
      }

      auto queue = std::make_unique<brenk::DispatchQueue>(5, "DispatchQueue");
      // Set by the queue's tasks and read by this thread, hence atomic. The tasks hold references
      // to these two and to dropping, so none may run once the variables are gone.
      std::atomic<bool> append_failed{false};
      std::atomic<int> append_code{0};
      LOG(1) << "Staring to adapt quat data to original video frame";
      const int32_t n = frame_count_;
      const uint32_t interval = slam_stabilizer::LogInterval(n);
      // One frame's duration in time base units: 30 fps in units of 1/90000 gives 3000, so frame 2
      // gets pts 6000; 30000/1001 fps in units of 1/30000 gives 1001.
      const int64_t step = av_rescale_q(1, av_inv_q(track->avgFrameRate), track->timeBase);

      enum class End { kNormal, kSuspend, kReadFailure, kFailure };
      End end = End::kNormal;
      // Every end drains the queue before the writer finishes; a stop drops the frames still
      // queued, stops the encoder in the frame it takes (the append fails at once) and gives
      // the file up without flushing the encoder.
      std::atomic<bool> dropping{false};
      auto finish = [&]() -> std::shared_ptr<zor::Error> {
        dropping = end == End::kSuspend;
        if (dropping) writer->CancelWriting();
        // The tasks append through the writer's input, so all of them have to be over before the
        // writer is finished or abandoned.
        queue->WaitForAllFinished();
        return dropping ? writer->AbandonWriting() : writer->FinishWriting();
      };
      std::shared_ptr<zor::Error> read_error;
      for (int32_t i = 0;; ++i) {
        const bool log = static_cast<uint32_t>(i) % interval == 0;
        if (log) LOG(1) << "Run Video Stabilize DUNA " << i << " / " << n;
        if (suspended_.load(std::memory_order_relaxed)) {
          end = End::kSuspend;
          break;
        }
        if (log) LOG(1) << "Starting read next sample and get frame " << i << " / " << n;
        std::shared_ptr<zor::MediaSample> sample;
        // The assignment is intended: the error outlives the loop and is logged in the switch
        // below.
        if ((read_error = output->NextSample(sample))) {
          end = End::kReadFailure;
          break;
        }
        // No error and no frame means that the track has ended, which leaves end at kNormal.
        if (!sample || !sample->GetFrame()) {
          LOG(1) << "video track eof";
          break;
        }
        const std::shared_ptr<AVFrame>& decoded = sample->GetFrame();
        // Done before the frame is presented; the properties copied to the rendered frame further
        // down then carry the range too.
        if (decoded->color_range == AVCOL_RANGE_UNSPECIFIED)
          decoded->color_range = static_cast<AVColorRange>(track->colorRange);
        auto group = std::make_shared<zor::VideoSampleGroup>();
        group->mainSamples.push_back(sample);
        source->PutSample(group);
        if (!source->PrepareAndCheckUpdate(nullptr)) {
          LOG(1) << "the frame source has no frame to present";
          end = End::kFailure;
          break;
        }
        source->Update();
        const auto frame_group = source->GetPresentingFrameGroup();
        if (!frame_group) {
          LOG(1) << "the frame source presents no frame group";
          end = End::kFailure;
          break;
        }
        render.UpdateFrameGroup(frame_group);
        if (log) LOG(1) << "Starting SetSphereRotation by quat data " << i << " / " << n;
        // Has to come before RenderToSample, which draws with this model. A frame past the last
        // row sets nothing, so the model is left with the rotation it was given last.
        if (static_cast<size_t>(i) < rotations.size()) model->SetSphereRotation(RotationMatrix(rotations[i]));
        if (log) LOG(1) << "Finishing SetSphereRotation by quat data " << i << " / " << n;
        // Counts the frames before this one, so frame 30 of 120 gives 25.
        if (n > 0) stab_percent_.store(static_cast<double>(i) / n * 100, std::memory_order_relaxed);
        // A new frame for each pass, because the queue may still be encoding the earlier ones.
        std::shared_ptr<AVFrame> frame = zor::NewAVFrame(width, height, AV_PIX_FMT_NV12, 32);
        auto rendered = frame ? std::make_shared<zor::MediaSample>(frame) : nullptr;
        if (!rendered || !render.RenderToSample(rendered, {})) {
          LOG(1) << "rendering the frame failed";
          end = End::kFailure;
          break;
        }
        av_frame_copy_props(frame.get(), decoded.get());
        // Follows av_frame_copy_props, which also copies the decoded frame's pts and would
        // overwrite this value. The output's timestamps thus start at 0 and are evenly spaced,
        // whatever the input's were.
        frame->pts = i * step;
        // A stop during the rendering does not wait for the encoder to take the frame.
        if (suspended_.load(std::memory_order_relaxed)) {
          end = End::kSuspend;
          break;
        }
        // input and rendered are captured by value, so the task keeps them alive after the loop
        // has moved on to the next frame.
        queue->AddAsyncTask([input, rendered, &append_failed, &append_code, &dropping] {
          if (dropping) return;
          // A stop fails the append in progress: that is no failure of the writing.
          const std::shared_ptr<zor::Error> appended = input->AppendSample(rendered);
          if (appended && !dropping) {
            LOG(1) << "AppendSample Failed!";
            // The code is stored before the flag, so whoever sees the flag set also finds the
            // code.
            append_code = appended->code;
            append_failed = true;
          }
        });
        if (log) LOG(1) << "Finishing append sample to output " << i << " / " << n;
        // The append runs on the queue, so a failure seen here may belong to an earlier frame.
        if (append_failed) {
          end = End::kFailure;
          break;
        }
        // With n = 100 the loop stops after i = 99 even if the input has more frames; n = 0 sets
        // no limit and the loop runs to the end of the track.
        if (n >= 1 && i + 1 >= n) {
          LOG(1) << "max output frames " << n << " reached";
          break;
        }
      }
      const std::shared_ptr<zor::Error> finished = finish();
      if (finished) LOG(1) << "writer finishWriting fail, " << *finished;
      // The last appends may fail after the loop's own check, while finish drains the queue. A
      // stop or another failure keeps its reason.
      if (end == End::kNormal && append_failed) end = End::kFailure;
      // After a stop, errors may come from the cancelling itself, so they are not taken as the
      // reason of a failed run.
      if (end != End::kSuspend) {
        note_no_space(append_code);
        if (finished) note_no_space(finished->code);
      }
      switch (end) {
        case End::kNormal:
          // A video whose end could not be written is no result: it is deleted and the phase
          // fails.
          if (!finished) {
            LOG(1) << "Finishing Run Video Stabilize DUNA";
            result = 0;
          } else {
            delete_temp("Successfully deleting existing temp stabilized video without audio file.",
                        "Error deleting existing temp stabilized video without audio file.");
            result = 3;
          }
          break;
        case End::kSuspend:
          LOG(1) << "Suspend!";
          // A result of 5 means that the temporary video is gone; if it cannot be deleted the
          // result is 3, as on the CPU path.
          result = delete_temp("Successfully deleting on-writing temp stabilized video without audio file for suspend.",
                               "Error deleting on-writing temp stabilized video without audio file for suspend.")
                       ? 5
                       : 3;
          break;
        case End::kReadFailure:
          LOG(1) << "nextsample fail, " << *read_error;
          delete_temp("Successfully deleting existing temp stabilized video without audio file.",
                      "Error deleting existing temp stabilized video without audio file.");
          result = 3;
          break;
        case End::kFailure:
          delete_temp("Successfully deleting existing temp stabilized video without audio file.",
                      "Error deleting existing temp stabilized video without audio file.");
          result = 3;
          break;
      }
      // The queue is declared before the atomics its tasks refer to and would outlive them at the
      // end of the scope; the reset ends it first.
      queue.reset();
    }
    render.Deinit();
  }
  // The model was initialised with the context that came from env, so it is released before env.
  model.reset();
  video_asset.reset();
  env.reset();
  return result;
}
