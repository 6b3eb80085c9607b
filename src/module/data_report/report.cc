/*
 * Turns each user action into a bag of named properties and passes it to the EventTracker under
 * that action's event name. Every reporting method asks Allowed first, so with collection switched
 * off no bag is built and the tracker is not created from here. MediaArray converts the fixed
 * media slots, and Send is the one way out.
 */
#include "module/data_report/report.h"

#include <memory>

#include "model/global_settings.h"
#include "module/data_report/event_tracker.h"
#include "util/path_util.h"

namespace repair {

namespace {

bool Allowed() { return GlobalSettings::Singleton()->EnableCollectUserData(); }

std::shared_ptr<EventProperties> NewBag() { return std::make_shared<EventProperties>(); }

// Appends one media object per slot; a bag without slots stays JSON null.
template <typename Media, size_t N>
std::shared_ptr<EventProperties> MediaArray(const Media (&records)[N]) {
  // The array length follows the slot count, not the files in use: an import of one file still
  // gives four objects, the unused ones with empty texts and "-1" for fps and bitrate.
  auto array = NewBag();
  // One object serves all slots. Each pass sets the same seven keys before the push; a key set for
  // only some slots could carry over into the next one.
  auto object = NewBag();
  for (const Media& media : records) {
    object->addProperty("current_file_type", media.current_file_type);
    object->addProperty("file_name", media.file_name);
    object->addProperty("file_type", media.file_type);
    object->addProperty("shoot_mode", media.shoot_mode);
    object->addProperty("old_resolution_ratio", media.resolution);
    object->addProperty("fps", media.fps);
    object->addProperty("bitrate", media.bitrate);
    array->value()->push_back(*object->value());
  }
  return array;
}

// The first event to arrive here creates the tracker and starts its thread, so the database path
// must be set before it.
void Send(const std::shared_ptr<EventProperties>& bag, TrackEventName::EventName name) {
  EventTracker::getInstance().reportEvent(bag, name);
}

}  // namespace

void Report::toolButton(const QString& value) {
  if (!Allowed()) return;
  auto bag = NewBag();
  bag->addProperty("button_name", PathUtil::ToStdString(value));
  Send(bag, TrackEventName::tool_button_click);
}

void Report::toolImport(ImportMedias import_media) {
  if (!Allowed()) return;
  auto bag = NewBag();
  // The temporary bag lives until the whole statement ends, so its value can be dereferenced for
  // the call.
  bag->addProperty("import_media", *MediaArray(import_media.media)->value());
  Send(bag, TrackEventName::tool_import);
}

void Report::toolRemove(bool is_remove_all, ImportMedias import_media) {
  if (!Allowed()) return;
  auto bag = NewBag();
  bag->addProperty("all_status", is_remove_all);
  bag->addProperty("import_media", *MediaArray(import_media.media)->value());
  Send(bag, TrackEventName::tool_remove);
}

void Report::toolRepairStart(bool is_repair_all, ImportMedias import_media) {
  if (!Allowed()) return;
  auto bag = NewBag();
  bag->addProperty("all_status", is_repair_all);
  bag->addProperty("import_media", *MediaArray(import_media.media)->value());
  Send(bag, TrackEventName::tool_repair_start);
}

void Report::toolRepairFinish(RepairedInfo repaired_info, ImportMedias import_media, RepairedMedias repaired_media) {
  if (!Allowed()) return;
  auto bag = NewBag();
  bag->addProperty("repair_status", repaired_info.status);
  bag->addProperty("reason_string", repaired_info.reason);
  bag->addProperty("repair_duration_mp4", repaired_info.repair_duration_mp4);
  bag->addProperty("repair_duration_eof", repaired_info.repair_duration_eof);
  bag->addProperty("repair_duration_export", repaired_info.repair_duration_export);
  bag->addProperty("repair_duration_stable", repaired_info.repair_duration_stable);
  bag->addProperty("repair_duration_total", repaired_info.repair_duration_total);
  bag->addProperty("recovered_share", repaired_info.recovered_share);
  bag->addProperty("import_media", *MediaArray(import_media.media)->value());
  // The key is sent either way: a failed repair reports null, whatever repaired_media holds, so it
  // cannot be taken for a result.
  if (repaired_info.status)
    bag->addProperty("repaired_media", *MediaArray(repaired_media.media)->value());
  else
    bag->addProperty("repaired_media", nullptr);
  Send(bag, TrackEventName::tool_repair_finish);
}

void Report::toolSaveStart(bool is_save_all, RepairedMedias repaired_media) {
  if (!Allowed()) return;
  auto bag = NewBag();
  bag->addProperty("all_status", is_save_all);
  bag->addProperty("repaired_media", *MediaArray(repaired_media.media)->value());
  Send(bag, TrackEventName::tool_save_start);
}

void Report::toolSaveFinish(bool is_save_status, const std::string& reason_string, std::string save_duration_total,
                            RepairedMedias repaired_media) {
  if (!Allowed()) return;
  auto bag = NewBag();
  bag->addProperty("save_status", is_save_status);
  bag->addProperty("reason_string", reason_string);
  bag->addProperty("save_duration_total", save_duration_total);
  // Unlike in toolRepairFinish, the media go out after a failed save too; save_status tells the
  // cases apart.
  bag->addProperty("repaired_media", *MediaArray(repaired_media.media)->value());
  Send(bag, TrackEventName::tool_save_finish);
}

}  // namespace repair
