// A description of the machine for crash reports; strings are UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace repair {

class SystemTool {
 public:
  std::string getOSName();
  std::string getOSVersion();  // "Unknown" when the system gives none
  // (vendor word, whole description) per graphics adapter, in system order.
  std::vector<std::pair<std::string, std::string>> getGraphicsCards();
  std::string getCPUModel();  // "Unknown" when it cannot be read
  // Parts between separators as repeated std::getline gives them.
  std::vector<std::string> SplitStdString(const std::string& text, char separator);

  // The same, reading the given files and folders (tests point them elsewhere).
  static std::string ReadOSField(const std::string& osRelease, const std::string& key);
  static std::string ReadCPUModel(const std::string& cpuinfo);
  static std::vector<std::pair<std::string, std::string>> ReadGraphicsCards(const std::string& drmFolder);
};

}  // namespace repair
