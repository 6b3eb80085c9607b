// The report records of the file list, handed by value to the usage reporter.
#pragma once

#include <QMetaType>
#include <string>

namespace repair {

struct ImportMedia {
  std::string current_file_type;
  std::string file_name;
  std::string file_type;
  std::string shoot_mode;
  std::string resolution;
  std::string fps = "-1";
  std::string bitrate = "-1";
};

struct ImportMedias {
  ImportMedia media[4];
};

// The record of one repaired result: the fields of an input record.
struct RepairedMedia : ImportMedia {};

struct RepairedMedias {
  RepairedMedia media[2];
};

struct RepairedInfo {
  bool status = false;
  std::string reason;
  std::string repair_duration_mp4;
  std::string repair_duration_eof;
  std::string repair_duration_export;
  std::string repair_duration_stable;
  std::string repair_duration_total;
  // Share of the damaged media data that became samples, as a fraction with 3 decimals.
  std::string recovered_share;
};

}  // namespace repair

Q_DECLARE_METATYPE(repair::ImportMedias)
Q_DECLARE_METATYPE(repair::RepairedMedias)
Q_DECLARE_METATYPE(repair::RepairedInfo)
