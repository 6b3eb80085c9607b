/*
 * Builds a usage event and turns it into JSON text. The constructors fill the common properties
 * and the envelope, the setters add the name and the caller's properties, and serializeToJson
 * nests them: the caller's under "properties" of the common object, and that object under "data"
 * of the envelope.
 */
#include "module/data_report/event.h"

#include "model/global_settings.h"
#include "util/path_util.h"
#include "util/useful_tool.h"

namespace repair {

std::string TrackEventName::text() const {
  static const char* const kTexts[] = {"tool_open",         "tool_close",        "tool_button_click",
                                       "tool_import",       "tool_remove",       "tool_repair_start",
                                       "tool_repair_finish", "tool_save_start",  "tool_save_finish"};
  const int value = static_cast<int>(name_);
  // 8 is the last index of kTexts: a new event needs its text there and this bound raised.
  if (value < 0 || value > 8) return "unknown_event";
  return kTexts[value];
}

AbstractEvent::AbstractEvent()
    : common_(std::make_shared<EventProperties>()), envelope_(std::make_shared<EventProperties>()) {
  common_->addProperty("#distinct_id", PathUtil::ToStdString(GlobalSettings::Singleton()->GetUserId()));
  // Id and time are taken at construction, so a text serialised later still carries the moment the
  // event was created.
  common_->addProperty("#uuid", PathUtil::ToStdString(UsefulTool::NewUuid()));
  common_->addProperty("#time", PathUtil::ToStdString(UsefulTool::GetCurrentDateTime()));
  envelope_->addProperty("appid", std::string(ZOR_ANALYTICS_PROJECT_ID));
}

TrackEvent::TrackEvent() { common_->addProperty("#type", std::string("track")); }

void TrackEvent::setEventName(std::shared_ptr<TrackEventName> name) {
  if (!name) return;
  name_ = std::move(name);
  common_->addProperty("#event_name", name_->text());
}

void TrackEvent::setEventProperties(std::shared_ptr<EventProperties> properties) {
  properties_ = std::move(properties);
}

// Copies top-level entries, replacing equal keys in target. Array elements are keyed by position:
// ["a","b"] gives "0":"a" and "1":"b".
void TrackEvent::mergeJsonObjects(std::shared_ptr<nlohmann::json>& target, std::shared_ptr<nlohmann::json>& source) {
  for (auto it = source->begin(); it != source->end(); ++it) {
    std::string key;
    if (source->is_object())
      key = it.key();
    else if (source->is_array())
      key = std::to_string(std::distance(source->begin(), it));
    (*target)[key] = it.value();
  }
}

std::string TrackEvent::serializeToJson() {
  try {
    auto merged = std::make_shared<nlohmann::json>();
    if (properties_) mergeJsonObjects(merged, properties_->value());
    (*common_->value())["properties"] = *merged;
    (*envelope_->value())["data"] = *common_->value();
    // dump() throws on text that is not valid UTF-8; the catch below turns that into an empty
    // string, a row that EventSender::filterRows later deletes from the queue.
    return envelope_->value()->dump();
  } catch (const std::exception& e) {
    LOG(3) << "failed to merge json objects: " << e.what();
    return std::string();
  }
}

std::shared_ptr<TrackEvent> EventFactory::createTrackEvent(TrackEventName::EventName name) {
  auto event = std::make_shared<TrackEvent>();
  event->setEventName(std::make_shared<TrackEventName>(name));
  return event;
}

}  // namespace repair
