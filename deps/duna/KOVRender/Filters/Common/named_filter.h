// Small pieces the filter families share: the name and nickname members of a
// filter class, and a base whose input goes into fragment slot 0.
#pragma once

#include <string>

#include "filter_object.h"

// Inside a filter class: its static strings and the queries returning them.
#define KOV_FILTER_NAMES                                          \
 public:                                                          \
  static const std::string name;                                  \
  static const std::string nickname;                              \
  const std::string& GetName() override { return name; }          \
  const std::string& GetNickname() override { return nickname; }

#define KOV_FILTER_NAMES_DEFINE(Class, Name, Nickname) \
  const std::string Class::name = Name;                \
  const std::string Class::nickname = Nickname;

namespace kovrender {

class InputSlotFilter : public FilterObject {
 public:
  void SetInputTexture(const Torvik::Id& texture) override { drawState_.FSTexture[0] = texture; }
};

}  // namespace kovrender
