// Enumerations shared by the model, the repair driver, saving and QML.
// Names and values are part of the contract with the user interface.
#pragma once

#include <QMetaType>
#include <QObject>

namespace repair {
Q_NAMESPACE

enum class SaveError : int32_t {
  NoError = 0,
  DirectoryIsReadOnly = 1,
  SourceFileExistError = 2,
  SourceFileOpenError = 3,
  TargetFileOpenError = 4,
  SaveProcessError = 5,
  Cancel = 6,
  DiskFull = 7,  // no space left on the target's device
};
Q_ENUM_NS(SaveError)

// Phases report their own codes added to the *Offset base of their group.
enum class RepairError : int32_t {
  NoError = 0,
  ReadExtraHeaderFail = 1,
  ReadExtraInfoFail = 2,
  WriteExtraInfoFail = 3,
  ManualInterrupt = 4,
  RealRepairFail = 5,
  FileExportErrorOffset = 100,
  FileExportCreateMetaFailed = 101,
  FileExportSettingInvalid = 102,
  FileExportWrexExportFailed = 103,
  FileExportCancelExport = 104,
  VSlamErrorOffset = 200,
  VSlamInputFilePathInvalid = 201,
  VSlamRunSlamFailed = 202,
  VSlamRunStabilizerFailed = 203,
  VSlamRunCombinationFailed = 204,
  VSlamSuspended = 205,
  VisionStabErrorOffset = 300,
  VisionStabInputFilePathInvalid = 301,
  VisionStabRunFailed = 302,
  VisionStabSuspended = 303,
  UnknownError = 900,
  RepairMp4Failed = 901,
  RepairStabFailed = 902,
  FileEmpty = 903,
  ReferFileEmpty = 904,
  RepairedMp4FileInvalid = 905,
  RepairDiskFull = 906,  // no space left for the rebuilt file on its disk
};
Q_ENUM_NS(RepairError)

enum class ImageAcceleration : int32_t {
  Cpu = 0,
  Auto = 1,
};
Q_ENUM_NS(ImageAcceleration)

enum class MediaType : int32_t {
  Photo = 0,
  Video = 1,
};

enum class FrameType : int32_t {
  Unknown = 0,
  Pano = 2,
  Fisheye = 3,
  Equirectangular = 4,
  WideAngle = 5,
  HalfSphere = 6,
};

// A phase's own code placed in its group; 0 stays NoError.
RepairError PhaseError(RepairError offset, int phaseCode);

}  // namespace repair
