/*
 * Makes repeatable test media in memory and runs outside programs for their output. The frame
 * generators derive all content from their arguments, so a test can rebuild a source frame later
 * and compare. EncodeAac and EncodeVideo configure a context, open an Encoder on it, then
 * alternate between sending a generated frame and draining packets, and drain once more after the
 * end. The stream they return shares the encoder's context, so its extradata and settings outlive
 * the Encoder.
 */
#include "coding_helpers.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "av_toolbox/codec_context.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/frame_util.h"

extern char** environ;

namespace zor {
namespace test {

namespace {

// Advances the state in place and returns it; unsigned overflow wraps, as intended. The low bits
// of such a generator repeat quickly, so callers shift them out.
uint32_t Next(uint32_t* x) { return *x = *x * 1664525u + 1013904223u; }

// The stream is moved in and handed back, so packets pile up over repeated calls. Any negative
// result ends the loop.
EncodedStream Drain(Encoder& encoder, EncodedStream stream) {
  for (;;) {
    std::shared_ptr<KOVPacket> pkt;
    if (encoder.ReceivePacket(pkt) < 0) break;
    stream.packets.push_back(pkt);
  }
  return stream;
}

}  // namespace

std::shared_ptr<AVFrame> NoiseAudioFrame(AVSampleFormat format, int rate, int nb_samples, int64_t pts,
                                         uint32_t seed) {
  auto frame = NewAudioFrame(AV_CH_LAYOUT_STEREO, rate, nb_samples, format);
  if (!frame) return nullptr;
  frame->pts = pts;
  for (int i = 0; i < nb_samples; ++i) {
    for (int c = 0; c < 2; ++c) {
      // The sine runs on pts + i, so the tone continues across frames. With at most 0.3 from the
      // tone and 0.1 from the noise, samples stay within 0.4 and S16 values near 13107, far from
      // clipping.
      float v = 0.3f * std::sin(float(pts + i) * (c ? 0.031f : 0.057f)) +
                0.2f * (float(Next(&seed) >> 8) / float(1 << 24) - 0.5f);
      // FLTP has one plane per channel, while S16 interleaves both in one: frame 3 of channel 1 is
      // element 7. Other formats are left unfilled.
      if (format == AV_SAMPLE_FMT_FLTP)
        reinterpret_cast<float*>(frame->extended_data[c])[i] = v;
      else if (format == AV_SAMPLE_FMT_S16)
        reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = int16_t(v * 32767);
    }
  }
  return frame;
}

std::shared_ptr<AVFrame> TestVideoFrame(int width, int height, AVPixelFormat format, int index) {
  auto frame = NewAVFrame(width, height, format, 0);
  if (!frame) return nullptr;
  uint32_t seed = uint32_t(index) * 7919u + 1;
  for (int p = 0; p < 4 && frame->data[p]; ++p) {
    // Planes after the first get half the rows, rounded up, as 4:2:0 needs: 48 gives 24, 15 gives
    // 8.
    const int rows = p == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < frame->linesize[p]; ++x)
        frame->data[p][y * frame->linesize[p] + x] = uint8_t(x * 3 + y * 2 + index * 5 + (Next(&seed) >> 29));
  }
  frame->pts = index;
  return frame;
}

EncodedStream EncodeAac(int frames) {
  EncodedStream stream;
  stream.ctx = NewAVEncodeContextFromID(AV_CODEC_ID_AAC);
  EXPECT_NE(stream.ctx, nullptr);
  if (!stream.ctx) return stream;
  AVCodecContext* c = stream.ctx.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = 48000;
  av_channel_layout_from_mask(&c->ch_layout, AV_CH_LAYOUT_STEREO);
  c->time_base = AVRational{1, 48000};
  c->bit_rate = 96000;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Encoder encoder(stream.ctx);
  EXPECT_EQ(encoder.Open(), 0);
  for (int i = 0; i < frames; ++i) {
    EXPECT_EQ(encoder.SendFrame(NoiseAudioFrame(AV_SAMPLE_FMT_FLTP, 48000, 1024, int64_t(i) * 1024, uint32_t(i))), 0);
    stream = Drain(encoder, std::move(stream));
  }
  encoder.SendEOF();
  return Drain(encoder, std::move(stream));
}

EncodedStream EncodeVideo(const char* name, int frames, int width, int height) {
  EncodedStream stream;
  stream.ctx = NewAVEncodeContextFromName(name);
  EXPECT_NE(stream.ctx, nullptr) << name;
  if (!stream.ctx) return stream;
  AVCodecContext* c = stream.ctx.get();
  c->width = width;
  c->height = height;
  c->time_base = AVRational{1, 30};
  c->framerate = AVRational{30, 1};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const bool x264 = std::string(name) == "libx264";
  c->pix_fmt = x264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P;
  if (x264) {
    c->gop_size = 10;
    c->max_b_frames = 2;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "x264-params", "bframes=2:b-adapt=0:log=-1", 0);
  }
  Encoder encoder(stream.ctx);
  EXPECT_EQ(encoder.Open(), 0);
  for (int i = 0; i < frames; ++i) {
    // c stays valid although stream is moved on each turn, because the context it points to does
    // not move.
    EXPECT_EQ(encoder.SendFrame(TestVideoFrame(width, height, c->pix_fmt, i)), 0);
    stream = Drain(encoder, std::move(stream));
  }
  encoder.SendEOF();
  return Drain(encoder, std::move(stream));
}

std::string RunProgram(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The pointers borrow from argv, and the list must end in null. args[0] has to be a path, since
  // posix_spawn does not search PATH.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading; otherwise read would never see the end
  // of the output. Reading comes before waitpid because a child facing a full pipe would block.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  // A failed spawn skips waitpid, as there is no child. A signal or a nonzero exit status discards
  // whatever was read.
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return out;
}

}  // namespace test
}  // namespace zor
