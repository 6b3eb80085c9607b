/*
 * Finds how many degrees, in quarter turns, a flat slow-motion video must be rotated, judged from
 * gravity in its motion data. The asset method checks the offset, the gyro buffer and its item
 * size, reads one sample from the middle, and has the stabiliser library turn it into an angle.
 * PlaneRotationDegree then sorts that angle into 0, 90, 180 or 270. Failed checks log a line and
 * give 0, so a caller cannot tell them from an upright video.
 */
#include <cmath>
#include <cstring>

#include "asset_util.h"
#include "gravity_direction.h"
#include "llog.h"
#include "offset_util.h"
#include "plane_rotation.h"
#include "raw_items.h"
#include "video_asset.h"

namespace kovrender {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr zor::Stabilizer::GYROTYPE kSlowMotionGyroType = zor::Stabilizer::GYROTYPE(7);
constexpr double kTiltThreshold = 0.8;

}  // namespace

int PlaneRotationDegree(double angle) {
  // A tilted camera gives +infinity, an offset without lenses NaN.
  if (!std::isfinite(angle)) {
    LOG(3) << "invalid radians:" << angle;
    return 0;
  }
  // Whole turns come off first: 5 * pi / 2 holds one turn, leaves pi / 2 and gives 90.
  const double r = angle - 2 * kPi * int32_t(angle / (2 * kPi));
  int degrees;
  if ((-kPi / 4 < r && r < kPi / 4) || (7 * kPi / 4 < r && r < 9 * kPi / 4))
    degrees = 0;
  else if (kPi / 4 < r && r < 3 * kPi / 4)
    degrees = 90;
  else if (3 * kPi / 4 < r && r < 5 * kPi / 4)
    degrees = 180;
  else if (5 * kPi / 4 < r && r < 7 * kPi / 4)
    degrees = 270;
  else {
    LOG(3) << "invalid radians:" << r;
    return 0;
  }
  LOG(1) << "Plane Video, rotation angle:" << r;
  return degrees;
}

int AssetUtil::ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree(const Asset* asset) {
  PerformanceTrackingObj timer("ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree");
  // A null asset also fails this cast and gives 0.
  if (!dynamic_cast<const VideoAsset*>(asset)) return 0;
  const std::string offset = asset->GetOffset();
  if (!OffsetUtil::IsValid(offset)) {
    LOG(3) << "Invalid Offset:" << offset;
    return 0;
  }
  auto gyro = std::dynamic_pointer_cast<FixGyroData>(asset->CopyGyroRawData(true));
  if (!gyro) {
    LOG(3) << "GyroRawData is not FixGyroData type!";
    return 0;
  }
  const auto& buffers = gyro->GetRawBuffer();
  const std::shared_ptr<RawDataBufferBase> buffer = buffers.empty() ? nullptr : buffers.front();
  if (!buffer) {
    LOG(3) << "RawGyroDataBuffer is nullptr!";
    return 0;
  }
  if (buffer->Count() == 0) {
    LOG(3) << "RawGyroDataBuffer size is 0!";
    return 0;
  }
  // Raw items hold angular rates only; there is no gravity to read.
  if (buffer->ElementSize() != kGyroItemSize) {
    LOG(3) << "RawGyroDataBuffer items of " << buffer->ElementSize() << " bytes carry no acceleration!";
    return 0;
  }
  // Count is at least 1 here, so the middle index is in range: 1 item gives 0, 5 items give 2.
  const size_t index = buffer->Count() / 2;
  uint8_t item[kGyroItemSize];
  if (!buffer->Read(item, index)) {
    LOG(3) << "RawGyroDataBuffer read index:" << index << " error!";
    return 0;
  }
  zor::Stabilizer::GyroData sample;
  // The item opens with its 8-byte stamp, then come three 8-byte accelerations and three rates.
  // Copying avoids reading through a misaligned pointer.
  std::memcpy(sample.acc.data(), item + 8, 24);
  std::memcpy(sample.gyro.data(), item + 32, 24);
  // A zero-filled item (never written) has no direction to turn by.
  const double accNorm = std::hypot(sample.acc[0], sample.acc[1], sample.acc[2]);
  // Written as a negation so that NaN is refused too.
  if (!(accNorm > 0) || !std::isfinite(accNorm)) {
    LOG(3) << "RawGyroDataBuffer item " << index << " carries no gravity!";
    return 0;
  }
  sample.timeS = double(ItemI64(item)) * double(0.001f);

  return PlaneRotationDegree(zor::getMainRotationAngle2D({sample}, offset, kSlowMotionGyroType, kTiltThreshold));
}

}  // namespace kovrender
