/*
 * Mirrors the progress of one FileRepair at a time and signals each value that changes.
 * SetFileRepair cuts the old run, sets the values to zero and connects the new one; when that run
 * finishes the connections go, but the last values stay.
 */
#include "view_model/file_repair_debug_info.h"

#include "module/file_repair/file_repair.h"

namespace repair {
namespace {

// NaN on either side counts as a change.
bool Differs(double a, double b) { return !(a == b); }

}  // namespace

void FileRepairDebugInfo::SetMp4Progress(double value) {
  if (!Differs(mp4_, value)) return;
  mp4_ = value;
  emit mp4ProgressChanged(value);
}

void FileRepairDebugInfo::SetExportProgress(double value) {
  if (!Differs(export_, value)) return;
  export_ = value;
  emit exportProgressChanged(value);
}

void FileRepairDebugInfo::SetStabProgress(double value) {
  if (!Differs(stab_, value)) return;
  stab_ = value;
  emit stabProgressChanged(value);
}

void FileRepairDebugInfo::Detach() {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  repair_ = nullptr;
}

void FileRepairDebugInfo::SetFileRepair(FileRepair* repair) {
  // Cut first, so that the old run cannot overwrite the zeros set below.
  Detach();
  repair_ = repair;
  SetMp4Progress(0);
  SetExportProgress(0);
  SetStabProgress(0);
  if (repair == nullptr) return;
  connections_.push_back(connect(repair, &FileRepair::mp4ProgressChanged, this, &FileRepairDebugInfo::SetMp4Progress));
  connections_.push_back(
      connect(repair, &FileRepair::exportProgressChanged, this, &FileRepairDebugInfo::SetExportProgress));
  connections_.push_back(connect(repair, &FileRepair::stabProgressChanged, this, &FileRepairDebugInfo::SetStabProgress));
  // Detach drops the pointer before it can dangle, as a finished run is deleted; Qt allows a slot
  // to cut its own connection.
  connections_.push_back(connect(repair, &FileRepair::repairFinished, this, [this] { Detach(); }));
}

}  // namespace repair
