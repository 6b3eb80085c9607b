/*
 * Buffers circulate between two first-in, first-out lists: Blit takes the front free item, records
 * a copy into it and appends it to the filled list, Fetch hands out the front filled item, and
 * Release returns it. Init must succeed first, because it creates the items and the Graphics
 * object that padded copies draw with. Nothing here takes a lock, so calls on one queue must not
 * overlap.
 */
#include "accleration_buffer_queue.h"

#include <cstdlib>

#include "graphics.h"
#include "llog.h"

namespace kovrender {

AcclerationBufferQueue::AcclerationBufferQueue(int capacity) : capacity_(capacity) {}

AcclerationBufferQueue::~AcclerationBufferQueue() = default;

bool AcclerationBufferQueue::Init(int width, int height, unsigned usage, AccelerationBuffer::Type type,
                                  Torvik::AppContext* appContext, PaddingType padding) {
  paddingType_ = padding;
  graphics_ = std::make_unique<Graphics>(appContext);
  if (static_cast<int>(type) == 0) type = AccelerationBuffer::Type::CVPIXELBUFFER;
  for (int i = 0; i < capacity_; ++i) {
    auto item = std::make_shared<BufferItem>();
    item->fence = std::make_shared<GPUSyncEvent>(false);
    item->buffer = std::make_shared<AccelerationBuffer>(width, height, usage, ColorFormat::RGBA, type);
    if (!item->buffer->Init(appContext)) {
      LOG(3) << "AccelerationBuffer init failed." << " BufferType:" << static_cast<int>(type);
      return false;
    }
    freeItems_.push_back(std::move(item));
  }
  return true;
}

bool AcclerationBufferQueue::Blit(const Torvik::Id& texture, const Torvik::Id& pass, Torvik::Gfx& gfx, bool flipY,
                                  double timestamp) {
  if (freeItems_.empty()) return false;
  BufferItem& front = *freeItems_.front();
  // The rectangle overload called below pops this same front item, so the timestamp stays with its
  // frame.
  front.timestamp = timestamp;
  const int dstWidth = front.buffer->GetWidth();
  const int dstHeight = front.buffer->GetHeight();
  const CopySource src = ResolveCopySource(gfx, texture, pass, dstWidth, dstHeight);
  int firstRow = 0, lastRow = dstHeight;
  if (flipY && gfx.Backend() == 0) std::swap(firstRow, lastRow);
  return Blit(texture, src.pass, gfx, 0, 0, src.width, src.height, 0, firstRow, dstWidth, lastRow);
}

bool AcclerationBufferQueue::Blit(const Torvik::Id& texture, const Torvik::Id& pass, Torvik::Gfx& gfx, int srcX0,
                                  int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1) {
  if (freeItems_.empty()) return false;
  std::shared_ptr<BufferItem> item = freeItems_.front();
  freeItems_.pop_front();
  if (paddingType_ == PaddingType::NONE) {
    item->buffer->CopyFromTexture(texture, pass, false, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1);
  } else {
    gfx.BeginPass(item->buffer->GetPassID());
    // Absolute differences keep the sizes positive when two coordinates are swapped: rows 720 to 0
    // still give a height of 720.
    const float imageSize[2] = {float(std::abs(srcX1 - srcX0)), float(std::abs(srcY1 - srcY0))};
    const float bufferSize[2] = {float(std::abs(dstX1 - dstX0)), float(std::abs(dstY1 - dstY0))};
    if (paddingType_ == PaddingType::REPEAT)
      graphics_->DrawQuadWithRepeatPadding(texture, Graphics::DrawOptions(), imageSize, bufferSize);
    else if (paddingType_ == PaddingType::MIRROR)
      graphics_->DrawQuadWithMirrorPadding(texture, Graphics::DrawOptions(), imageSize, bufferSize);
    gfx.EndPass();
  }
  // The copy was issued without waiting for the GPU, so Fetch relies on this fence before anyone
  // reads the buffer.
  item->fence->Singal(&gfx);
  filledItems_.push_back(std::move(item));
  return true;
}

std::shared_ptr<BufferItem> AcclerationBufferQueue::Fetch() {
  // With a capacity of 2, the first frame leaves one filled item and gives null; the second makes
  // it two and gives the first frame's item. Once that is released and refilled, the next call
  // gives the second frame.
  if (static_cast<int>(filledItems_.size()) != capacity_) return nullptr;
  std::shared_ptr<BufferItem> item = filledItems_.front();
  filledItems_.pop_front();
  item->fence->Wait(-1);
  return item;
}

// Each fetched item must come back exactly once: duplicates are not detected, and an item listed
// twice would be handed to two frames.
void AcclerationBufferQueue::Release(const std::shared_ptr<BufferItem>& item) { freeItems_.push_back(item); }

void AcclerationBufferQueue::Clear() {
  while (!filledItems_.empty()) {
    freeItems_.push_back(filledItems_.front());
    filledItems_.pop_front();
  }
}

}  // namespace kovrender
