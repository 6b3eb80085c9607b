// What every display manager shares: the setup, the display attributes, the
// display-event handlers and the framebuffer size last seen.
#pragma once

#include <cstdint>
#include <functional>

#include "Core/Containers/Map.h"
#include "Gfx/GfxAttrs.h"
#include "Gfx/GfxSetup.h"
#include "Gfx/private/gfxPointers.h"

namespace Torvik {

class AppContext;

struct GfxEvent {
  enum Type : int32_t { DisplayModified = 0 };
  Type type = DisplayModified;
  Torvik::DisplayAttrs DisplayAttrs;
};

namespace _priv {

class displayMgrBase {
 public:
  typedef std::function<void(const GfxEvent&)> eventHandler;

  displayMgrBase() = default;
  displayMgrBase(const displayMgrBase&) = delete;
  displayMgrBase& operator=(const displayMgrBase&) = delete;
  ~displayMgrBase();

  void SetAppContext(AppContext* context) { this->appContext = context; }
  void SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs);
  void DiscardDisplay();
  bool IsDisplayValid() const { return this->displayValid; }
  void ProcessSystemEvents();
  void Present() {}
  const Torvik::DisplayAttrs& GetDisplayAttrs() const { return this->displayAttrs; }

  // Display-event handlers, called by ProcessSystemEvents when the
  // framebuffer size changed. Returns the handler's id.
  int32_t Subscribe(eventHandler handler);
  void Unsubscribe(int32_t id) { this->handlers.Erase(id); }

 protected:
  GfxSetup gfxSetup;
  Torvik::DisplayAttrs displayAttrs;
  Map<int32_t, eventHandler> handlers;
  gfxPointers pointers;
  bool displayValid = false;
  int32_t curFramebufferWidth = 0;
  int32_t curFramebufferHeight = 0;
  AppContext* appContext = nullptr;
  int32_t uniqueHandlerId = 0;
};

}  // namespace _priv
}  // namespace Torvik
