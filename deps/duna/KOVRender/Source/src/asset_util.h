// Sensor records of a recording written as several files (each segment's
// trailer read and the records joined into one), and the slow-motion picture
// turn of a video asset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BufferRef.h"
#include "asset/em_playlist.h"
#include "exposure_raw_data.h"
#include "gyro_raw_data.h"
#include "gyro_types.h"
#include "trailer/frame_type.h"

namespace kovrender {

class Asset;

class AssetUtil {
 public:
  // Quarter turn (0, 90, 180, 270) of a flat slow-motion VEKO video from the
  // gravity of its middle gyro item; 0 with an error line when it cannot be told.
  static int ResolveVEKOCameraSlowMotionVideoPlaneRotationDegree(const Asset* asset);
  static std::vector<double> ReadFirstFrameTimestampOffset(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                           const std::string& cacheDirectory);
  static std::shared_ptr<FixGyroData> ReadGyroData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                   zor::Stabilizer::GYROTYPE gyroType, bool rawGyro, bool stream,
                                                   extra_info::FrameType frameType, const std::string& cacheDirectory);
  static std::shared_ptr<FixedExposureRawData> ReadExposureData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                                extra_info::FrameType frameType,
                                                                const std::string& cacheDirectory, float timeScale);
  static brenk::WritableBufferRef ReadRawGyroData(const std::shared_ptr<zor::EmPlaylist>& playlist, bool rawGyro,
                                                  const std::string& cacheDirectory);
  static brenk::WritableBufferRef ReadRawGyroSecondaryData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                           bool rawGyro, const std::string& cacheDirectory);
  static brenk::WritableBufferRef ReadRawExposureData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                      const std::string& cacheDirectory);
  static brenk::WritableBufferRef ReadRawExposureSecondaryData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                               const std::string& cacheDirectory);
  static brenk::WritableBufferRef ReadRawThreeAData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                    const std::string& cacheDirectory);
  static brenk::WritableBufferRef ReadRawGpsData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                 const std::string& cacheDirectory);
  static brenk::WritableBufferRef ReadRawStarNumData(const std::shared_ptr<zor::EmPlaylist>& playlist,
                                                     const std::string& cacheDirectory);
};

}  // namespace kovrender
