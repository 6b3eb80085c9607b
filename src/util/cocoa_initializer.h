// Scope object of the update helper; nothing to set up on this platform.
#pragma once

class CocoaInitializer {
 public:
  CocoaInitializer() = default;
  ~CocoaInitializer() = default;
  CocoaInitializer(const CocoaInitializer&) = delete;
  CocoaInitializer& operator=(const CocoaInitializer&) = delete;
};
