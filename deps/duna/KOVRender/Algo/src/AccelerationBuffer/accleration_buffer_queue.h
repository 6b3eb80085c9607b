// A fixed pool of exchange buffers, each with a GPU fence: a handle copies its
// input into every free buffer, fetches the oldest filled one once all are
// filled, lets the algorithm read it and releases it. With two buffers the
// algorithm works one frame behind the GPU copy.
#pragma once

#include <deque>
#include <memory>

#include "acceleration_buffer.h"
#include "buffer_padding.h"
#include "gpu_sync_event.h"

namespace kovrender {

class Graphics;

struct BufferItem {
  std::shared_ptr<AccelerationBuffer> buffer;
  // Signalled once the copy into buffer has been issued.
  std::shared_ptr<GPUSyncEvent> fence;
  double timestamp = 0.0;
};

class AcclerationBufferQueue {
 public:
  explicit AcclerationBufferQueue(int capacity);
  ~AcclerationBufferQueue();
  AcclerationBufferQueue(const AcclerationBufferQueue&) = delete;
  AcclerationBufferQueue& operator=(const AcclerationBufferQueue&) = delete;

  int FreeSize() const { return static_cast<int>(freeItems_.size()); }
  int Capacity() const { return capacity_; }

  // Adds capacity items of width x height (type 0 means CVPIXELBUFFER); stops
  // at the first buffer that fails and returns false.
  bool Init(int width, int height, unsigned usage, AccelerationBuffer::Type type, Torvik::AppContext* appContext,
            PaddingType padding);
  // The whole source onto the whole next free buffer.
  bool Blit(const Torvik::Id& texture, const Torvik::Id& pass, Torvik::Gfx& gfx, bool flipY, double timestamp);
  bool Blit(const Torvik::Id& texture, const Torvik::Id& pass, Torvik::Gfx& gfx, int srcX0, int srcY0, int srcX1,
            int srcY1, int dstX0, int dstY0, int dstX1, int dstY1);
  // The oldest filled item once capacity items are filled, after its fence; else null.
  std::shared_ptr<BufferItem> Fetch();
  void Release(const std::shared_ptr<BufferItem>& item);
  // Filled items become free again, without waiting (the frame stream restarts).
  void Clear();

 private:
  int capacity_;
  std::deque<std::shared_ptr<BufferItem>> freeItems_;
  std::deque<std::shared_ptr<BufferItem>> filledItems_;
  std::unique_ptr<Graphics> graphics_;
  PaddingType paddingType_ = PaddingType::NONE;
};

}  // namespace kovrender
