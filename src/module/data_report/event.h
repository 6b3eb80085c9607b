// Usage events: a name, the caller's properties and the common properties,
// written as one compact JSON text.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "llog.h"

namespace repair {

// A JSON object filled one property at a time. A failed addition is logged and dropped, so a bad
// value costs that property, not the event.
class EventProperties {
 public:
  // Starts as JSON null, which becomes an object with the first key; that is why addProperty
  // accepts null as well as an object.
  EventProperties() : value_(std::make_shared<nlohmann::json>()) {}

  template <typename K, typename V>
  void addProperty(const K& key, const V& value) {
    try {
      if (!value_->is_null() && !value_->is_object()) throw std::runtime_error("not an object");
      // Converted before the key is touched: if the conversion throws, no null entry is left
      // behind.
      nlohmann::json converted = value;
      (*value_)[key] = std::move(converted);
    } catch (const std::exception&) {
      LOG(3) << "failed to add property: " << key;
    }
  }

  // Gives direct access to the JSON, past the object check in addProperty.
  std::shared_ptr<nlohmann::json>& value() { return value_; }

 private:
  std::shared_ptr<nlohmann::json> value_;
};

class TrackEventName {
 public:
  // Fixed type: a value outside the table is a valid value, named "unknown_event".
  enum EventName : int {
    // The numbers are indexes into kTexts in TrackEventName::text(), so both must keep the same
    // order.
    tool_open = 0,
    tool_close = 1,
    tool_button_click = 2,
    tool_import = 3,
    tool_remove = 4,
    tool_repair_start = 5,
    tool_repair_finish = 6,
    tool_save_start = 7,
    tool_save_finish = 8,
  };

  explicit TrackEventName(EventName name) : name_(name) {}
  virtual ~TrackEventName() = default;
  EventName name() const { return name_; }
  // "unknown_event" for a value outside the table.
  std::string text() const;

 private:
  EventName name_;
};

class AbstractEvent {
 public:
  AbstractEvent();
  virtual ~AbstractEvent() = default;
  virtual std::string serializeToJson() = 0;

 protected:
  std::shared_ptr<EventProperties> common_;
  std::shared_ptr<EventProperties> envelope_;
};

class TrackEvent : public AbstractEvent {
 public:
  TrackEvent();
  ~TrackEvent() override = default;
  std::string serializeToJson() override;

  void setEventName(std::shared_ptr<TrackEventName> name);
  void setEventProperties(std::shared_ptr<EventProperties> properties);
  static void mergeJsonObjects(std::shared_ptr<nlohmann::json>& target, std::shared_ptr<nlohmann::json>& source);

 private:
  // Shared with the caller, not copied: what is added before serializeToJson still appears in the
  // text.
  std::shared_ptr<EventProperties> properties_;
  std::shared_ptr<TrackEventName> name_;
};

class EventFactory {
 public:
  static std::shared_ptr<TrackEvent> createTrackEvent(TrackEventName::EventName name);
};

}  // namespace repair
