// Key texts of the metadata map.
#pragma once

namespace extra_info {
namespace metadata {

// Each constant names one entry of the map, and the JSON and protobuf forms both refer to entries
// through it. The texts themselves are not written to those records: the JSON form has its own
// member names and the protobuf form goes by field names.
inline constexpr char kSerialNumber[] = "serial_number";
inline constexpr char kCameraType[] = "camera_type";
inline constexpr char kFwVersion[] = "fw_version";
inline constexpr char kFileType[] = "file_type";
inline constexpr char kOffset[] = "offset";
inline constexpr char kOriginalOffset[] = "original_offset";
inline constexpr char kIp[] = "ip";
// From JSON this is an 8-byte integer, as is export_time.
inline constexpr char kCreationTime[] = "creation_time";
inline constexpr char kExportTime[] = "export_time";
inline constexpr char kFileSize[] = "file_size";
inline constexpr char kTotalTime[] = "total_time";
// From JSON this is one MotionItem of 56 bytes. The protobuf form passes the bytes through
// unchanged.
inline constexpr char kGyro[] = "gyro";
// From JSON, three doubles in the order latitude, longitude, altitude: 24 bytes.
inline constexpr char kGps[] = "gps";
// From JSON, four doubles in the order x, y, z, w: 32 bytes.
inline constexpr char kOrientation[] = "orientation";
inline constexpr char kHdrState[] = "hdr_state";
inline constexpr char kHdrIdentifier[] = "hdr_identifier";
inline constexpr char kTriggerSource[] = "trigger_source";
// In the protobuf form, 4 bytes for each field of a sub-message. The same layout serves
// image_translate, window_crop_info, resolution_size and gyro_cfg_info.
inline constexpr char kDimension[] = "dimension";
inline constexpr char kImageTranslate[] = "image_translate";
inline constexpr char kFrameRate[] = "frame_rate";
inline constexpr char kGammaMode[] = "gamma_mode";
// Unlike the other sub-message keys, this one takes 8 bytes per field. Its protobuf field is
// called thumbnail_gyro_index.
inline constexpr char kThumbnailGyroInfo[] = "thumbnail_gyro_info";
inline constexpr char kFirstFrameTimestamp[] = "first_frame_timestamp";
inline constexpr char kFilter[] = "filter";
inline constexpr char kBeautifyFilter[] = "befilter";
// From JSON, three doubles in the order pitch, yaw, roll.
inline constexpr char kEuler[] = "euler";
inline constexpr char kRemovePurple[] = "rm_purple";
// Called "gyroEnabled" in the JSON form, where it is true or false.
inline constexpr char kGyroCalibrateMode[] = "gyro_calibrate_mode";
inline constexpr char kLogoType[] = "logo_type";
inline constexpr char kAdjustFilters[] = "adjust_filters";
inline constexpr char kLutFilter[] = "lut_filter";
inline constexpr char kOffsetConvertStates[] = "offset_convert_states";
inline constexpr char kWindowCropInfo[] = "window_crop_info";
// Kept in the protobuf field gyro_timestamp. Its getter also delivers sweep_time.
inline constexpr char kGyroDelayTime[] = "gyro_delay_time";
inline constexpr char kSweepTime[] = "sweep_time";
// The protobuf reader sets no entry when the field is 0.
inline constexpr char kTimelapseInterval[] = "timelapse_interval";
inline constexpr char kQuorStatusMode[] = "quor_status_mode";
inline constexpr char kQuorStatusId[] = "quor_status_id";
inline constexpr char kOriginalOffset3d[] = "original_offset_3d";
// The protobuf getter of this key reads all four file group keys.
inline constexpr char kFileSubMediaType[] = "sub_media_type";
inline constexpr char kFileGroupInfoIndex[] = "file_group_info_index";
inline constexpr char kFileGroupInfoIdentify[] = "file_group_info_identify";
inline constexpr char kFileGroupInfoTotal[] = "file_group_info_total";
inline constexpr char kGpsSources[] = "gps_sources";
inline constexpr char kFirstGpsTimestamp[] = "first_gps_timestamp";
inline constexpr char kTotalFrames[] = "total_frames";
inline constexpr char kIsSelfie[] = "is_selfie";
inline constexpr char kIsStillwakeOnline[] = "is_stillwake_online";
inline constexpr char kIsDewarp[] = "is_dewarp";
inline constexpr char kResolutionSize[] = "resolution_size";
inline constexpr char kBatteryType[] = "battery_type";
inline constexpr char kCameraPosture[] = "cam_posture";
inline constexpr char kFovType[] = "fov_type";
inline constexpr char kGyroFilterType[] = "gyro_filter_type";
inline constexpr char kGyroDeviceType[] = "gyro_type";
inline constexpr char kMediaDataRotateAngel[] = "media_data_rotate_angel";
inline constexpr char kOffsetV2[] = "offset_v2";
inline constexpr char kOffsetV3[] = "offset_v3";
inline constexpr char kOriginalOffsetV2[] = "original_offset_v2";
inline constexpr char kOriginalOffsetV3[] = "original_offset_v3";
inline constexpr char kFocusSensor[] = "focusSensor";
inline constexpr char kExpectOutputType[] = "expectOutputType";
// A list of 4 bytes per element, like gps_sources and offset_convert_states.
inline constexpr char kPhotoRot[] = "photo_rot";
inline constexpr char kAudioMode[] = "audio_mode";
inline constexpr char kIsRawGyro[] = "is_raw_gyro";
inline constexpr char kRawCaptureType[] = "raw_capture_type";
inline constexpr char kVideoPtsType[] = "pts_type";
inline constexpr char kGyroConfigInfo[] = "gyro_cfg_info";
inline constexpr char kOffsetState[] = "offset_states";

// Only the JSON form carries it; in the protobuf form the flag travels with kEuler.
inline constexpr char kEnableEuler[] = "euler_enable";

}  // namespace metadata
}  // namespace extra_info
