// The filters by name: one factory per filter class, each registering its
// single static instance under the class name before main runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filter_object.h"

namespace kovrender {

class FilterObjectFactory {
 public:
  virtual std::shared_ptr<FilterObject> Create() = 0;
  virtual ~FilterObjectFactory() {}
};

// The registry's two containers (filled at start-up, read by nobody in the
// application itself).
std::map<std::string, FilterObjectFactory*>& FilterFactories();
std::vector<std::string>& FilterNames();
// Inserts or replaces the name's factory and appends the name.
void RegisterFilterFactory(const std::string& name, FilterObjectFactory* factory);

}  // namespace kovrender
