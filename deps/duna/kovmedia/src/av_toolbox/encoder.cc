#include "av_toolbox/encoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "av_toolbox/av_error.h"
#include "av_toolbox/frame_util.h"
#include "llog.h"

// The platform layer's sessions of the VideoToolbox encoders.
extern "C" void zvt_compression_invalidate_sessions_of(const void* output_refcon);

namespace zor {

// The codec is only called on this thread; the caller waits for each call
// unless the encoder is abandoned. A send also takes the packets the codec
// has ready then, so that receiving them needs no call of its own.
struct EncoderWorker {
  ~EncoderWorker() { av_packet_free(&pkt); }

  std::shared_ptr<AVCodecContext> ctx;
  AVPacket* pkt = nullptr;
  std::mutex mutex;
  std::condition_variable cond;
  std::function<int(AVCodecContext*, AVPacket*)> job;
  uint64_t posted = 0;
  uint64_t finished = 0;
  int result = 0;
  // Packets taken by the last send, and how the taking ended (EAGAIN,
  // AVERROR_EOF or an error; 0: none taken, the codec is asked). The
  // worker's while a call runs, the caller's in between.
  std::deque<std::shared_ptr<KOVPacket>> ready;
  int drained = 0;
  bool abandoned = false;
  bool stop = false;
  std::thread thread;
  std::atomic<bool> exited{false};
};

namespace {

std::mutex g_hook_mutex;
std::function<void(const AVCodecContext&)> g_frame_hook;

std::mutex g_registry_mutex;
std::unordered_map<const AVCodecContext*, std::weak_ptr<EncoderWorker>>& Registry() {
  static auto* registry = new std::unordered_map<const AVCodecContext*, std::weak_ptr<EncoderWorker>>();
  return *registry;
}

// Set at exit: an abandoned worker no longer waits to be the codec's last owner.
std::atomic<bool> g_exiting{false};

// Threads of abandoned encoders; the finished ones are joined when another
// comes, the rest at exit.
class Reaper {
 public:
  ~Reaper() {
    g_exiting = true;
    JoinAll();
  }
  void Add(std::thread thread, const std::shared_ptr<EncoderWorker>& worker) {
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->second->exited.load()) {
          done.push_back(std::move(it->first));
          it = threads_.erase(it);
        } else {
          ++it;
        }
      }
      threads_.emplace_back(std::move(thread), worker);
    }
    for (auto& t : done) t.join();
  }
  void JoinAll() {
    std::vector<std::pair<std::thread, std::shared_ptr<EncoderWorker>>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(threads_);
    }
    for (auto& entry : all) entry.first.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::thread, std::shared_ptr<EncoderWorker>>> threads_;
};

Reaper& TheReaper() {
  static Reaper reaper;
  return reaper;
}

void WorkerLoop(const std::shared_ptr<EncoderWorker> w) {
  std::unique_lock<std::mutex> lock(w->mutex);
  for (;;) {
    w->cond.wait(lock, [&] { return w->job || w->stop; });
    if (!w->job) break;
    auto job = std::move(w->job);
    w->job = nullptr;
    if (w->abandoned) {
      // Its caller has gone: nothing more enters the codec.
      w->finished++;
      w->cond.notify_all();
      continue;
    }
    lock.unlock();
    const int result = job(w->ctx.get(), w->pkt);
    job = nullptr;
    lock.lock();
    w->result = result;
    w->finished++;
    w->cond.notify_all();
  }
  const bool abandoned = w->abandoned;
  lock.unlock();
  if (abandoned) {
    // Closing the codec waits for the frames still in it: that happens here,
    // once the encoder's owners have let go of the context. A VideoToolbox
    // encoder's close would encode the frames its session holds: the session
    // drops them instead.
    while (w->ctx.use_count() > 1 && !g_exiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (w->ctx) zvt_compression_invalidate_sessions_of(w->ctx.get());
    w->ctx.reset();
  }
  w->exited = true;
}

}  // namespace

Encoder::Encoder(const std::shared_ptr<AVCodecContext>& ctx) : enc_ctx_(ctx), worker_(std::make_shared<EncoderWorker>()) {
  worker_->ctx = ctx;
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  if (ctx) Registry()[ctx.get()] = worker_;
}

Encoder::~Encoder() {
  {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = Registry().find(enc_ctx_.get());
    if (it != Registry().end() && it->second.lock() == worker_) Registry().erase(it);
  }
  std::unique_lock<std::mutex> lock(worker_->mutex);
  worker_->stop = true;
  worker_->cond.notify_all();
  if (!worker_->thread.joinable()) return;
  std::thread thread = std::move(worker_->thread);
  const bool abandoned = worker_->abandoned;
  lock.unlock();
  if (abandoned)
    TheReaper().Add(std::move(thread), worker_);
  else
    thread.join();
}

void Encoder::Abandon(const AVCodecContext* ctx) {
  std::shared_ptr<EncoderWorker> worker;
  {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = Registry().find(ctx);
    if (it != Registry().end()) worker = it->second.lock();
  }
  if (!worker) return;
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->abandoned = true;
  worker->cond.notify_all();
}

void Encoder::JoinAbandoned() { TheReaper().JoinAll(); }

void Encoder::SetFrameHookForTest(std::function<void(const AVCodecContext&)> hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_frame_hook = std::move(hook);
}

int Encoder::Open() {
  // A failed open clears the context's codec.
  const AVCodec* codec = enc_ctx_->codec;
  int ret = avcodec_open2(enc_ctx_.get(), codec, nullptr);
  if (ret < 0) {
    const char* name = codec ? avcodec_get_name(codec->id) : nullptr;
    LOG(3) << "avcodec open encoder:" << (name ? name : "null") << " failed:" << FFmpegErrorToString(ret);
  }
  std::lock_guard<std::mutex> lock(worker_->mutex);
  if (!worker_->pkt) worker_->pkt = av_packet_alloc();
  CHECK(worker_->pkt != nullptr);
  return ret;
}

int Encoder::Run(std::function<int(AVCodecContext*, AVPacket*)> call) {
  EncoderWorker& w = *worker_;
  std::unique_lock<std::mutex> lock(w.mutex);
  if (w.abandoned) return AVERROR_EXIT;
  if (!w.thread.joinable()) {
    try {
      w.thread = std::thread(WorkerLoop, worker_);
    } catch (const std::system_error& e) {
      // No thread to be had (too many, or no memory for its stack): the call fails.
      LOG(3) << "no encoder thread: " << e.what();
      return AVERROR(ENOMEM);
    }
  }
  w.job = std::move(call);
  const uint64_t n = ++w.posted;
  w.cond.notify_all();
  w.cond.wait(lock, [&] { return w.finished == n || w.abandoned; });
  return w.abandoned ? AVERROR_EXIT : w.result;
}

namespace {

// On the worker: every packet the codec gives now, until it asks for input,
// ends, or fails.
int Drain(AVCodecContext* ctx, AVPacket* buffer, std::deque<std::shared_ptr<KOVPacket>>& ready) {
  for (;;) {
    const int ret = avcodec_receive_packet(ctx, buffer);
    if (ret < 0) return ret;
    auto pkt = NewPacket();
    av_packet_move_ref(pkt.get(), buffer);
    ready.push_back(std::move(pkt));
  }
}

}  // namespace

int Encoder::Send(const std::shared_ptr<AVFrame>& frame) {
  EncoderWorker* w = worker_.get();
  // The frame belongs to the call, which may outlive an abandoned encoder.
  return Run([w, frame](AVCodecContext* ctx, AVPacket* buffer) {
    w->drained = 0;
    if (frame) {
      std::function<void(const AVCodecContext&)> hook;
      {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        hook = g_frame_hook;
      }
      if (hook) hook(*ctx);
    }
    const int ret = avcodec_send_frame(ctx, frame.get());
    // A refused input leaves what is ready for the caller to receive.
    if (ret >= 0 && buffer) w->drained = Drain(ctx, buffer, w->ready);
    return ret;
  });
}

int Encoder::SendFrame(const std::shared_ptr<AVFrame>& in_frame) {
  CHECK(in_frame != nullptr);
  auto frame = CloneAVFrame(in_frame);
  if (!frame) return AVERROR(ENOMEM);
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  int ret = Send(frame);
  if (ret == AVERROR(EAGAIN))
    LOG(2) << "send frame err EAGAIN, you should receive pkt first";
  else if (ret == AVERROR_EXIT)
    LOG(1) << "send frame: encoder abandoned";
  else if (ret < 0)
    LOG(2) << "send frame err:" << FFmpegErrorToString(ret);
  return ret;
}

int Encoder::SendEOF() { return Send(nullptr); }

int Encoder::ReceivePacket(std::shared_ptr<KOVPacket>& out) {
  out = nullptr;
  if (!worker_->pkt) return AVERROR(EINVAL);
  {
    // What the last send took: the codec would give nothing more until the next input.
    EncoderWorker& w = *worker_;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.abandoned) return AVERROR_EXIT;
    if (!w.ready.empty()) {
      out = std::move(w.ready.front());
      w.ready.pop_front();
      return 0;
    }
    if (w.drained < 0) {
      if (w.drained != AVERROR(EAGAIN)) LOG(2) << "receive pkt warning:" << FFmpegErrorToString(w.drained);
      return w.drained;
    }
  }
  int ret = Run([](AVCodecContext* ctx, AVPacket* pkt) { return avcodec_receive_packet(ctx, pkt); });
  if (ret < 0) {
    if (ret != AVERROR(EAGAIN) && ret != AVERROR_EXIT) LOG(2) << "receive pkt warning:" << FFmpegErrorToString(ret);
    return ret;
  }
  // The worker is idle now: the buffer is the caller's until the next call.
  AVPacket* buffer = worker_->pkt;
  auto pkt = NewPacket();
  int ref = av_packet_ref(pkt.get(), buffer);
  av_packet_unref(buffer);
  if (ref < 0) return ref;
  out = pkt;
  return ret;
}

}  // namespace zor
