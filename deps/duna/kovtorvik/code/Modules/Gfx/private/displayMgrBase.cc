/*
 * Keeps the display state and tells subscribers when the framebuffer size changes. SetupDisplay
 * and DiscardDisplay must alternate, and the display must be discarded before destruction.
 * ProcessSystemEvents compares the current attributes with the size last seen.
 */
#include "Gfx/private/displayMgrBase.h"

#include "Core/Assertion.h"

namespace Torvik {
namespace _priv {

displayMgrBase::~displayMgrBase() { torvik_assert(!this->displayValid); }

void displayMgrBase::SetupDisplay(const GfxSetup& setup, const gfxPointers& ptrs) {
  torvik_assert(!this->displayValid);
  this->displayValid = true;
  this->gfxSetup = setup;
  this->displayAttrs = setup.GetDisplayAttrs();
  this->pointers = ptrs;
  // Starting from the current size means the first ProcessSystemEvents sends nothing unless the
  // size has changed since.
  this->curFramebufferWidth = this->displayAttrs.FramebufferWidth;
  this->curFramebufferHeight = this->displayAttrs.FramebufferHeight;
}

void displayMgrBase::DiscardDisplay() {
  torvik_assert(this->displayValid);
  this->displayValid = false;
  this->pointers = gfxPointers();
}

int32_t displayMgrBase::Subscribe(eventHandler handler) {
  // The counter only goes up, so an id is not handed out again after Unsubscribe.
  int32_t id = this->uniqueHandlerId++;
  this->handlers.Add(id, handler);
  return id;
}

void displayMgrBase::ProcessSystemEvents() {
  if (this->displayAttrs.FramebufferWidth == this->curFramebufferWidth &&
      this->displayAttrs.FramebufferHeight == this->curFramebufferHeight) {
    return;
  }
  // Stored before the handlers run, so one change is reported once.
  this->curFramebufferWidth = this->displayAttrs.FramebufferWidth;
  this->curFramebufferHeight = this->displayAttrs.FramebufferHeight;
  GfxEvent event;
  event.type = GfxEvent::DisplayModified;
  event.DisplayAttrs = this->displayAttrs;
  for (int32_t i = 0; i < this->handlers.Size(); i++) this->handlers.ValueAtIndex(i)(event);
}

}  // namespace _priv
}  // namespace Torvik
